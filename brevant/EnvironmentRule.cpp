#include "brevant/EnvironmentRule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

namespace brevant::environment {
namespace {

// Sorted, and kept in step with the list in demo/Brevant62.txt. Whole names only: a family
// (LC_*, XDG_*_HOME) would also let through LC_PASSWORD or XDG_SECRET_HOME. The locale
// categories are the C library's; the XDG names are the base directories' and the session's.
constexpr std::array<std::string_view, 45> kHarmlessNames = {
    "COLORTERM",
    "COLUMNS",
    "DISPLAY",
    "EDITOR",
    "HOME",
    "HOSTNAME",
    "LANG",
    "LANGUAGE",
    "LC_ADDRESS",
    "LC_ALL",
    "LC_COLLATE",
    "LC_CTYPE",
    "LC_IDENTIFICATION",
    "LC_MEASUREMENT",
    "LC_MESSAGES",
    "LC_MONETARY",
    "LC_NAME",
    "LC_NUMERIC",
    "LC_PAPER",
    "LC_TELEPHONE",
    "LC_TIME",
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
    "XDG_CACHE_HOME",
    "XDG_CONFIG_DIRS",
    "XDG_CONFIG_HOME",
    "XDG_CURRENT_DESKTOP",
    "XDG_DATA_DIRS",
    "XDG_DATA_HOME",
    "XDG_RUNTIME_DIR",
    "XDG_SESSION_TYPE",
    "XDG_STATE_HOME",
};

// The prefixes that services give their tokens (GitHub, GitLab, Slack, AWS access keys, API
// keys of the usual vendors, Google, npm, PyPI, Hugging Face, JSON web tokens): a word that
// starts with one is a credential whatever follows.
constexpr std::array<std::string_view, 30> kTokenPrefixes = {
    "ghp_",  "gho_",   "ghu_",  "ghs_",     "ghr_",     "github_pat_", "glpat-", "gldt-",
    "glrt-", "gloas-", "xoxb-", "xoxp-",    "xoxa-",    "xoxr-",       "xoxs-",  "xapp-",
    "AKIA",  "ASIA",   "sk-",   "sk_live_", "sk_test_", "rk_live_",    "AIza",   "ya29.",
    "npm_",  "pypi-",  "hf_",   "dop_v1_",  "shpat_",   "eyJ",
};
// A generated secret: a word at least this long whose characters are varied and change kind
// (digit, upper or lower case letter) from one to the next as often as random ones do. Names
// that people make (java-17-openjdk-amd64, RelWithDebInfo, org.freedesktop.Notifications2)
// change kind rarely: letters run on in words, digits in numbers. Random hexadecimal changes
// between digit and letter at about 0.47 of its characters, mixed-case base64 changes kind at
// about 0.6.
constexpr std::size_t kSecretLength = 20;
constexpr double kSecretEntropy = 3.0;  // bits a character
constexpr double kDigitLetterChanges = 0.15;
constexpr double kKindChanges = 0.3;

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
        } else if (word == "-p") {
            nextIsSecret = true;
        } else if (word.size() > 2 && word[1] == 'p') {
            hidden.emplace_back(pos + 2, end);
        }
        pos = end;
    }
}

// What a token or a generated secret is made of; anything else ends a word (a space, a path
// separator ':', an '=' or '@', quotes and brackets).
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == '+' || c == '/' || c == '~';
}

double entropyPerCharacter(std::string_view word) {
    std::array<int, 256> counts{};
    for (const char c : word) ++counts[static_cast<unsigned char>(c)];
    double bits = 0;
    for (const int n : counts) {
        if (n == 0) continue;
        const double p = static_cast<double>(n) / static_cast<double>(word.size());
        bits -= p * std::log2(p);
    }
    return bits;
}

enum class CharacterKind { Other, Digit, Upper, Lower };

CharacterKind kindOf(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) return CharacterKind::Digit;
    if (std::isupper(u)) return CharacterKind::Upper;
    if (std::islower(u)) return CharacterKind::Lower;
    return CharacterKind::Other;
}

bool hasTokenPrefix(std::string_view word) {
    return std::any_of(kTokenPrefixes.begin(), kTokenPrefixes.end(), [&](std::string_view prefix) {
        return word.size() > prefix.size() && word.starts_with(prefix);
    });
}

bool looksGenerated(std::string_view word) {
    // A path is a path, however long and varied its names.
    if (word.size() < kSecretLength || word[0] == '/' || word[0] == '~' || word[0] == '.') {
        return false;
    }
    std::size_t digitLetter = 0, kind = 0;
    for (std::size_t i = 1; i < word.size(); ++i) {
        const CharacterKind a = kindOf(word[i - 1]), b = kindOf(word[i]);
        if (a == CharacterKind::Other || b == CharacterKind::Other || a == b) continue;
        ++kind;
        if (a == CharacterKind::Digit || b == CharacterKind::Digit) ++digitLetter;
    }
    const auto rate = [&](std::size_t n) {
        return static_cast<double>(n) / static_cast<double>(word.size());
    };
    return (rate(digitLetter) >= kDigitLetterChanges || rate(kind) >= kKindChanges) &&
           entropyPerCharacter(word) >= kSecretEntropy;
}

// Every word that reads as a token or a generated secret.
void addSecretWords(std::string_view value, std::vector<Range>& hidden) {
    for (std::size_t pos = 0; pos < value.size();) {
        if (!isWordCharacter(value[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < value.size() && isWordCharacter(value[end])) ++end;
        const std::string_view word = value.substr(pos, end - pos);
        if (hasTokenPrefix(word) || looksGenerated(word)) hidden.emplace_back(pos, end);
        pos = end;
    }
}

}  // namespace

bool isHarmless(std::string_view name) {
    return std::binary_search(kHarmlessNames.begin(), kHarmlessNames.end(), name);
}

std::string withCredentialsMasked(std::string_view value) {
    std::vector<Range> hidden;
    addAddressCredentials(value, hidden);
    addOptionCredentials(value, hidden);
    addSecretWords(value, hidden);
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
