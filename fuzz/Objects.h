#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/library/ClassTable.h"
#include "cipher/testing/ClassFacts.h"
#include "fuzz/FuzzInput.h"
#include "platform/component/Dispatch.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"

// The cipher objects as a late-bound host sees them: created by identifier, called by member
// name with variants, their events recorded, their errors checked against the documented ones.
//
// A cipher target is generic: the class comes in by FUZZ_PROGID, and the target says with
// FUZZ_SERVES(test) which classes of the class table it serves, by asking each class's type
// information. `replay --classes FAMILY SUFFIX` and FUZZ_LIST_CLASSES=1 (for a fuzzing program)
// list them, as lines "FAMILY_SHORTSUFFIX PROGID KIND" (decrypt_string_ds2_raw Ravelin.clsDS2
// ds2, the kind of the facts table), which the build turns into replay tests, fuzz/run into runs
// and fuzz/make-seeds into seed folders.
namespace fuzz {

using ravelin::testing::ClassFacts;
using ravelin::testing::Kind;

inline platform::ObjectRef makeObject(std::string_view progId) {
    static const bool registered = [] {
        for (const auto& c : ravelin::classTable()) {
            platform::registerInProcess(std::string(c.progId), c.create);
        }
        return true;
    }();
    (void)registered;
    return platform::createObject(progId);
}

// The facts of the class the target works on.
inline const ClassFacts& facts() {
    static const ClassFacts* const f = [] {
        const auto* row = ravelin::testing::factsOf(progId());
        if (!row) violated("FUZZ_PROGID names no documented class", __FILE__, __LINE__);
        return row;
    }();
    return *f;
}

// "tea" of Ravelin.clsTEA: how targets, corpora and tests name a class.
inline std::string shortName(std::string_view progId) {
    std::string name(progId.substr(progId.find('.') + 1));
    if (name.rfind("cls", 0) == 0) name.erase(0, 3);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

using ClassTest = bool (*)(const platform::ClassInfo&);

inline int listClasses(const char* family, const char* suffix, ClassTest serves) {
    for (const auto& c : ravelin::classTable()) {
        const std::unique_ptr<platform::Dispatch> object(c.create());
        const auto* row = ravelin::testing::factsOf(c.progId);
        if (!row || !serves(object->classInfo())) continue;
        std::printf("%s_%s%s %s %s\n", family, shortName(c.progId).c_str(), suffix,
                    std::string(c.progId).c_str(), std::string(kindName(row->kind)).c_str());
    }
    return 0;
}

inline bool hasMethod(const platform::ClassInfo& info, std::string_view name) {
    return info.findByName(name, platform::MemberKind::Method) != nullptr;
}

inline platform::Variant call(platform::Dispatch& object, std::string_view member,
                              std::vector<platform::Variant>& args) {
    return object.invoke(member, platform::MemberKind::Method, args);
}

inline void putKey(platform::Dispatch& object, std::vector<platform::Variant> args) {
    object.invoke("Key", platform::MemberKind::PropertyPut, args);
}

inline const platform::MemberInfo* member(
    platform::Dispatch& object, std::string_view name,
    platform::MemberKind kind = platform::MemberKind::Method) {
    return object.classInfo().findByName(name, kind);
}

// Every Progress value an object raises, in order.
class ProgressLog {
public:
    explicit ProgressLog(platform::Dispatch& object) {
        object.eventSource().connect(
            [this](platform::DispId id, std::span<platform::Variant> args) {
                FUZZ_CHECK(id == 1 && args.size() == 1);
                values.push_back(args[0].toI32());
            });
    }
    void clear() { values.clear(); }
    // The schedule of a pass that completed: non-decreasing percents within 0..100, closing 100.
    bool completedPass() const {
        if (values.empty() || values.back() != 100) return false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] < 0 || values[i] > 100) return false;
            if (i > 0 && values[i] < values[i - 1]) return false;
        }
        return true;
    }

    std::vector<std::int32_t> values;
};

}  // namespace fuzz

#ifndef FUZZ_FAMILY
#define FUZZ_FAMILY ""
#define FUZZ_SUFFIX ""
#endif
#define FUZZ_SERVES(test)                                                    \
    extern "C" int fuzzListClasses(const char* family, const char* suffix) { \
        return ::fuzz::listClasses(family, suffix, test);                    \
    }                                                                        \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                     \
        if (std::getenv("FUZZ_LIST_CLASSES"))                                \
            std::exit(fuzzListClasses(FUZZ_FAMILY, FUZZ_SUFFIX));            \
        return 0;                                                            \
    }
