#include "brevant/EnvironmentRule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace brevant::environment {
namespace {

// Sorted, and kept in step with the list in demo/Brevant62.txt.
constexpr std::array<std::string_view, 25> kHarmlessNames = {
    "COLORTERM",
    "COLUMNS",
    "DISPLAY",
    "EDITOR",
    "HOME",
    "HOSTNAME",
    "LANG",
    "LANGUAGE",
    "LINES",
    "LOGNAME",
    "MANPATH",
    "OLDPWD",
    "PAGER",
    "PATH",
    "PWD",
    "SHELL",
    "SHLVL",
    "TERM",
    "TMPDIR",
    "TZ",
    "USER",
    "VISUAL",
    "WAYLAND_DISPLAY",
    "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_TYPE",
};
// Families of harmless names: the locale settings, and the XDG folders (XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR, XDG_DATA_DIRS, ...).
constexpr std::string_view kLocalePrefix = "LC_";
constexpr std::string_view kFolderPrefix = "XDG_";
constexpr std::array<std::string_view, 3> kFolderSuffixes = {"_HOME", "_DIR", "_DIRS"};

// Option names (lower case, part of the name) whose value is a credential.
constexpr std::array<std::string_view, 7> kSecretOptionMarks = {"pass", "pwd",  "secret", "token",
                                                                "key",  "auth", "cred"};

using Range = std::pair<std::size_t, std::size_t>;  // [first, last) of the value to hide

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool namesSecret(std::string_view optionName) {
    const std::string name = lowerCase(optionName);
    return std::any_of(kSecretOptionMarks.begin(), kSecretOptionMarks.end(),
                       [&](std::string_view mark) { return name.find(mark) != std::string::npos; });
}

// The credentials of every scheme://userinfo@host address. Each "://" starts an authority that
// runs to the next '/' or space; its userinfo ends at the authority's last '@'.
void addAddressCredentials(std::string_view value, std::vector<Range>& hidden) {
    for (std::size_t at = value.find("://"); at != std::string_view::npos;
         at = value.find("://", at + 1)) {
        const std::size_t start = at + 3;
        std::size_t end = start;
        while (end < value.size() && value[end] != '/' && !isSpace(value[end])) ++end;
        const std::size_t userEnd = value.substr(start, end - start).rfind('@');
        if (userEnd == std::string_view::npos || userEnd == 0) continue;
        const std::string_view user = value.substr(start, userEnd);
        const std::size_t colon = user.find(':');
        if (colon == std::string_view::npos) {
            hidden.emplace_back(start, start + userEnd);
        } else if (colon + 1 < user.size()) {
            hidden.emplace_back(start + colon + 1, start + userEnd);
        }
    }
}

// The values of --secret-option=value (also with one dash: -Dstore.password=value),
// --secret-option value and -pvalue, word by word.
void addOptionCredentials(std::string_view value, std::vector<Range>& hidden) {
    bool nextIsSecret = false;
    for (std::size_t pos = 0; pos < value.size();) {
        if (isSpace(value[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < value.size() && !isSpace(value[end])) ++end;
        const std::string_view word = value.substr(pos, end - pos);
        const bool isOption = word.size() > 1 && word[0] == '-';
        const bool wasSecret = std::exchange(nextIsSecret, false);
        if (!isOption) {
            if (wasSecret) hidden.emplace_back(pos, end);
        } else if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
            if (namesSecret(word.substr(0, eq))) hidden.emplace_back(pos + eq + 1, end);
        } else if (word.starts_with("--")) {
            nextIsSecret = namesSecret(word);
        } else if (word.size() > 2 && word[1] == 'p') {
            hidden.emplace_back(pos + 2, end);
        }
        pos = end;
    }
}

}  // namespace

bool isHarmless(std::string_view name) {
    if (std::find(kHarmlessNames.begin(), kHarmlessNames.end(), name) != kHarmlessNames.end()) {
        return true;
    }
    if (name.starts_with(kLocalePrefix)) return true;
    return name.starts_with(kFolderPrefix) &&
           std::any_of(kFolderSuffixes.begin(), kFolderSuffixes.end(),
                       [&](std::string_view suffix) { return name.ends_with(suffix); });
}

std::string withCredentialsMasked(std::string_view value) {
    std::vector<Range> hidden;
    addAddressCredentials(value, hidden);
    addOptionCredentials(value, hidden);
    std::sort(hidden.begin(), hidden.end());
    std::string out;
    std::size_t pos = 0;
    for (const auto& [first, last] : hidden) {
        if (first == last || last <= pos) continue;  // nothing, or inside a range already hidden
        const std::size_t from = std::max(first, pos);
        out.append(value.substr(pos, from - pos));
        if (from == first) out.append(kHidden);
        pos = last;
    }
    out.append(value.substr(pos));
    return out;
}

std::string shownEntry(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    std::string line(name);
    line += '=';
    line += isHarmless(name) ? withCredentialsMasked(value) : std::string(kHidden);
    return line;
}

}  // namespace brevant::environment
