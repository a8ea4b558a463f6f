#include "tools/skiffline/Admission.h"

#include <climits>
#include <limits>

#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "transfer/Destination.h"
#include "transfer/Protocol.h"

namespace skiffline::cli {
namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using platform::text::toUtf8;

std::string shown(const fs::path& path) {
    return tools::shownName(path.string());
}

}  // namespace

std::optional<Refusal> refusalOf(const fs::path& folder, std::u16string_view name,
                                 const AdmissionRules& rules) {
    std::vector<std::string> components;
    try {
        components = safeComponents(name);
    } catch (const NameRefused& refused) {
        return Refusal{refused.reason(), toUtf8(refused.reason())};
    }
    fs::path path = folder;
    for (const std::string& component : components) {
        path /= component;
        if (component.size() > NAME_MAX) {
            return Refusal{u"a part of it is longer than the receiver's file system allows",
                           "a part of it is longer than " + std::to_string(NAME_MAX) + " bytes"};
        }
        if (component.starts_with('.') && !rules.allowHidden) {
            return Refusal{
                u"it names a hidden file or folder, " + fromUtf8(component),
                tools::shownName(component) + " is hidden; --allow-hidden accepts hidden names"};
        }
    }
    Destination::Occupant occupant = Destination::Occupant::Nothing;
    try {
        occupant = Destination::occupantBeneath(folder, name);
    } catch (const NameRefused& refused) {
        return Refusal{refused.reason(), toUtf8(refused.reason())};
    } catch (const platform::Error&) {
        return std::nullopt;  // the control meets it again, and reports it
    }
    switch (occupant) {
        case Destination::Occupant::Folder:
            return Refusal{u"a folder of that name exists", shown(path) + " is a folder"};
        case Destination::Occupant::Other:
            if (rules.overwrite) return std::nullopt;
            return Refusal{std::u16string(kExistsReason),
                           shown(path) + " already exists; --overwrite replaces it"};
        case Destination::Occupant::Nothing:
            break;
    }
    return std::nullopt;
}

std::optional<Refusal> sizeRefusalOf(const fs::path& folder, std::uint64_t size,
                                     const AdmissionRules& rules) {
    const auto reason = sizeRefusal(folder, size, rules.maxSize);
    if (!reason) return std::nullopt;
    const auto amount = [](std::uint64_t bytes) {
        return tools::formatBytes(bytes) + " (" + std::to_string(bytes) + " bytes)";
    };
    const std::string detail = "it is " + amount(size) + ", " +
                               (rules.maxSize != 0 && size > rules.maxSize
                                    ? "more than --max-size " + amount(rules.maxSize)
                                    : "more than the free space of " + shown(folder) + " holds");
    return Refusal{*reason, detail};
}

fs::path destinationOf(const fs::path& folder, std::u16string_view name) {
    fs::path path = folder;
    for (const std::string& component : safeComponents(name)) path /= component;
    return path;
}

std::optional<std::string> sizeFault(std::u16string_view size) {
    const auto bytes = platform::text::toAnsi(size);
    const auto count = protocol::parseCount(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (count && *count <= kLargest) return std::nullopt;
    return "the announced size " + tools::formatText(size) + " is not a number of bytes";
}

}  // namespace skiffline::cli
