/*
 * Turns the class name a user types into an identifier from the class table. resolveProgId tries
 * the full identifier first and the short name second, and hands an unmatched name back as typed;
 * when the object then cannot be created, noClassMessage words the error and suggests a near name.
 * Both search servedClasses, so a class without a create function is neither found nor suggested.
 */
#include "tools/ravelin/ClassNames.h"

#include <algorithm>
#include <cctype>

#include "cipher/library/ClassTable.h"
#include "tools/common/Literal.h"
#include "tools/common/Suggestion.h"

namespace ravelin::cli {
namespace {

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Ravelin.clsBlowfish -> blowfish: the identifier without its library and the class prefix.
std::string shortName(std::string_view progId) {
    const auto dot = progId.rfind('.');
    std::string_view name = dot == std::string_view::npos ? progId : progId.substr(dot + 1);
    // A name that is just "cls" keeps it, as nothing would be left.
    if (folded(name.substr(0, 3)) == "cls" && name.size() > 3) name.remove_prefix(3);
    return folded(name);
}

}  // namespace

std::vector<platform::ClassEntry> servedClasses() {
    std::vector<platform::ClassEntry> served;
    for (const auto& entry : classTable()) {
        if (entry.create) served.push_back(entry);
    }
    std::ranges::sort(served, {}, &platform::ClassEntry::progId);
    return served;
}

void serveClassesInProcess() {
    // Static, so the module is built once and lasts as long as the process in which its classes
    // are registered.
    static const platform::ServerModule module(classTable(), nullptr);
    module.registerInProcess();
}

std::string resolveProgId(std::string_view given) {
    const std::string wanted = folded(given);
    for (const auto& entry : servedClasses()) {
        if (folded(entry.progId) == wanted) return std::string(entry.progId);
    }
    // A name with a library part may be another library's class.
    if (given.find('.') != std::string_view::npos) return std::string(given);
    for (const auto& entry : servedClasses()) {
        // Both sides are shortened, so clsBlowfish and BLOWFISH find the same class. If two
        // classes share a short name, the first in the sorted order wins.
        if (shortName(entry.progId) == shortName(given)) return std::string(entry.progId);
    }
    return std::string(given);
}

std::string noClassMessage(std::string_view given) {
    std::vector<std::string> names, progIds;
    for (const auto& entry : servedClasses()) {
        // The two lists run in step, with two entries for each class: the third class has indexes
        // 4 and 5, and both lead to its full identifier, whether the long or the short name was
        // nearest.
        progIds.emplace_back(entry.progId);
        names.emplace_back(entry.progId);
        progIds.emplace_back(entry.progId);
        names.push_back(shortName(entry.progId));
    }
    const auto nearest = tools::nearest(given, names);
    return "no class " + tools::shownToken(given) +
           (nearest ? "; did you mean " + progIds[*nearest] + "?"
                    : " (ravelin list shows the classes)");
}

}  // namespace ravelin::cli
