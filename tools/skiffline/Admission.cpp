#include "tools/skiffline/Admission.h"

#include <charconv>
#include <climits>
#include <limits>

#include "platform/text/CodePage.h"
#include "platform/text/ControlEscape.h"
#include "platform/text/Unicode.h"
#include "skiffline/Controls.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/skiffline/Failure.h"

namespace skiffline::cli {
namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using platform::text::toUtf8;

std::string shown(const fs::path& path) {
    return tools::shownName(path.string());
}

fs::path folderOf(const _FileIN& receiver) {
    return fs::path(toUtf8(receiver.LocalFolder()));
}

// A decimal count of at most 19 digits, as the controls read one.
std::optional<std::uint64_t> parseCount(std::string_view digits) {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

platform::Error refused(std::u16string_view what, std::u16string_view name,
                        std::u16string_view reason) {
    return platform::Error(platform::kObjectErrorBase,
                           u"Refused " + std::u16string(what) + u" \"" +
                               platform::text::withControlsEscaped(name) + u"\": " +
                               std::u16string(reason),
                           std::u16string(kErrorSource));
}

}  // namespace

std::optional<Refusal> refusalOf(const _FileIN& receiver, std::u16string_view name,
                                 const AdmissionRules& rules) {
    const _FileIN::NameCheck check = receiver.checkName(std::u16string(name));
    if (check.refusal && check.components.empty())
        return Refusal{*check.refusal, toUtf8(*check.refusal)};
    const fs::path folder = folderOf(receiver);
    fs::path path = folder;
    for (const std::string& component : check.components) {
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
    if (check.refusal) return Refusal{*check.refusal, toUtf8(*check.refusal)};
    switch (check.occupant) {
        case _FileIN::Occupant::Folder:
            return Refusal{u"a folder of that name exists", shown(path) + " is a folder"};
        case _FileIN::Occupant::Other:
            if (rules.overwrite) return std::nullopt;
            return Refusal{std::u16string(_FileIN::kExistsReason),
                           shown(path) + " already exists; --overwrite replaces it"};
        case _FileIN::Occupant::Unknown:  // the control meets it again, and reports it
        case _FileIN::Occupant::Nothing:
            break;
    }
    return std::nullopt;
}

std::optional<Refusal> sizeRefusalOf(const _FileIN& receiver, std::uint64_t size,
                                     const AdmissionRules& rules) {
    const auto reason = receiver.sizeRefusal(size);
    if (!reason) return std::nullopt;
    const fs::path folder = folderOf(receiver);
    const auto amount = [](std::uint64_t bytes) {
        return tools::formatBytes(bytes) + " (" + std::to_string(bytes) + " bytes)";
    };
    const std::string detail = "it is " + amount(size) + ", " +
                               (rules.maxSize != 0 && size > rules.maxSize
                                    ? "more than --max-size " + amount(rules.maxSize)
                                    : "more than the free space of " + shown(folder) + " holds");
    return Refusal{*reason, detail};
}

fs::path destinationOf(const _FileIN& receiver, std::u16string_view name) {
    fs::path path = folderOf(receiver);
    for (const std::string& component : receiver.checkName(std::u16string(name)).components)
        path /= component;
    return path;
}

std::optional<std::string> sizeFault(std::u16string_view size) {
    const auto bytes = platform::text::toAnsi(size);
    const auto count =
        parseCount(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (count && *count <= kLargest) return std::nullopt;
    return "the announced size " + tools::formatText(size) + " is not a number of bytes";
}

platform::Error nameRefused(std::u16string_view name, std::u16string_view reason) {
    return refused(u"file name", name, reason);
}

platform::Error fileRefused(std::u16string_view name, std::u16string_view reason) {
    return refused(u"file", name, reason);
}

}  // namespace skiffline::cli
