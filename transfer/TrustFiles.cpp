/*
 * Parses two line-based text lists of key fingerprints, one of accepted keys and one that ties
 * receiver names to keys, and rewrites the second. Both loaders pass the text through one line
 * walker, which hands each entry to a callback that cuts fields off its front. Bad lines gather in
 * a collector while parsing goes on, and it throws at the end, so a loader returns normally only
 * when no line was bad. Remembering a key reads the file again, builds the new text in memory,
 * writes it and reads it back.
 */
#include "transfer/TrustFiles.h"

#include <algorithm>
#include <functional>

#include "transfer/PrivateFiles.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;

// Enough bad lines to fix a file by; the count of the rest.
constexpr std::size_t kProblemsShown = 10;

constexpr std::string_view kBlanks = " \t";

// The result is a view into the caller's text, so it lives only as long as that text. Input of
// nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The first field of s; s keeps the rest.
std::string_view takeField(std::string_view& s) {
    s = trimmed(s);
    // Without a blank the search gives npos, which the minimum turns into the whole remaining
    // length.
    const auto end = std::min(s.find_first_of(kBlanks), s.size());
    const std::string_view field = s.substr(0, end);
    s = trimmed(s.substr(end));
    return field;
}

// Gathers the bad lines of a file and refuses it when there were any.
class Problems {
public:
    explicit Problems(std::string source) : source_(std::move(source)) {}
    void add(std::size_t line, const std::string& reason) {
        // The count rises for every bad line, but only the first ten add text: with 13 bad lines,
        // ten are listed and throwIfAny adds "(and 3 more bad lines)".
        if (count_++ < kProblemsShown) {
            if (!text_.empty()) text_ += '\n';
            text_ += source_ + ":" + std::to_string(line) + ": " + reason;
        }
    }
    void throwIfAny() const {
        if (count_ == 0) return;
        std::string all = text_;
        if (count_ > kProblemsShown) {
            all += "\n(and " + std::to_string(count_ - kProblemsShown) + " more bad lines)";
        }
        throw FileTrouble(all);
    }

private:
    std::string source_;
    std::string text_;
    std::size_t count_ = 0;
};

// Calls entry(number, line) for every line that is neither blank nor a comment; a line too
// long is a problem of its own.
void forEachEntry(std::string_view text, Problems& problems,
                  const std::function<void(std::size_t, std::string_view)>& entry) {
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end equal to the size, so end + 1 would step past the
        // text; the minimum stops at its end.
        text.remove_prefix(std::min(end + 1, text.size()));
        // The length is measured before the carriage return and blanks go, and before comments are
        // skipped, so an overlong comment line is a problem too.
        if (line.size() > kMaxTrustLine) {
            problems.add(number,
                         "the line is longer than " + std::to_string(kMaxTrustLine) + " bytes");
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimmed(line);
        // Only a '#' that opens the line makes a comment; one further on stays part of the entry,
        // such as in a label.
        if (line.empty() || line.front() == '#') continue;
        entry(number, line);
    }
}

// A field quoted in an error: printable ASCII as it is, anything else as '?', and cut short.
std::string shown(std::string_view field) {
    std::string out = "'";
    for (const char c : field.substr(0, 80)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + (field.size() > 80 ? "...'" : "'");
}

// Reports a bad field itself and returns nothing, so callers just skip the entry.
std::optional<Fingerprint> fingerprintField(std::string_view field, std::size_t line,
                                            Problems& problems) {
    auto fingerprint = Fingerprint::parse(field);
    if (!fingerprint) {
        problems.add(line, shown(field) +
                               " is no key fingerprint (52 letters A-Z and digits 2-7, in "
                               "groups of four joined by '-')");
    }
    return fingerprint;
}

// At most five digits keeps the sum at 99999 or less, so the int cannot overflow. A leading zero
// is refused ("05000"), which leaves each port one spelling; names are compared as text.
bool validPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 && text.front() != '0';
}

// HOST:PORT or [ADDRESS]:PORT, with a host of letters, digits, '.', '-' and '_'.
bool validReceiver(std::string_view name) {
    // The last colon splits off the port, so "[::1]:5000" gives host "[::1]" and port "5000".
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos || !validPort(name.substr(colon + 1))) return false;
    std::string_view host = name.substr(0, colon);
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    return std::all_of(host.begin(), host.end(), [&](char c) {
        // A colon passes only inside brackets, so "::1:5000" is refused. Outside them capitals
        // fail as well, in keeping with the lower-case names receiverName builds.
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || (bracketed && (c == ':' || (c >= 'A' && c <= 'F')));
    });
}

}  // namespace

AllowList AllowList::load(const fs::path& path) {
    return parse(readNamedFile(path, kMaxTrustFile), path.string());
}

AllowList AllowList::parse(std::string_view text, const std::string& source) {
    AllowList list;
    list.source_ = source;
    Problems problems(source);
    forEachEntry(text, problems, [&](std::size_t number, std::string_view line) {
        const std::string_view field = takeField(line);
        if (auto fingerprint = fingerprintField(field, number, problems)) {
            // By now takeField has left only the label in line, which may be empty.
            list.entries_.push_back({*fingerprint, std::string(line)});
        }
    });
    problems.throwIfAny();
    return list;
}

// The pointer aims into this list's own entries and must not outlive them. When a key is listed
// twice, the first line's entry is returned.
const AllowList::Entry* AllowList::find(const Fingerprint& key) const {
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.fingerprint == key; });
    return at == entries_.end() ? nullptr : &*at;
}

fs::path KnownReceivers::defaultPath() {
    return configFolder() / "known_receivers";
}

KnownReceivers::KnownReceivers(fs::path path) : path_(std::move(path)) {
    read();
}

void KnownReceivers::read() {
    text_ = readPrivateFile(path_, kMaxTrustFile).value_or(std::string());
    entries_.clear();
    Problems problems(path_.string());
    forEachEntry(text_, problems, [&](std::size_t number, std::string_view line) {
        const std::string_view receiver = takeField(line);
        if (!validReceiver(receiver)) {
            problems.add(number, shown(receiver) + " is no receiver (HOST:PORT)");
            return;
        }
        // The label left in line is not stored in the entry; remember copies raw lines out of
        // text_, so it survives a rewrite.
        if (auto fingerprint = fingerprintField(takeField(line), number, problems)) {
            entries_.push_back({std::string(receiver), *fingerprint, number});
        }
    });
    problems.throwIfAny();
}

// Builds the one spelling that lookup and remember compare with: "Files.Example" and 5001 give
// "files.example:5001", "::1" and 5000 give "[::1]:5000".
std::string KnownReceivers::receiverName(std::string_view host, int port) {
    std::string name;
    for (const char c : host) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    return name + ":" + std::to_string(port);
}

KnownReceivers::Lookup KnownReceivers::lookup(std::string_view host, int port,
                                              const Fingerprint& key) const {
    const std::string name = receiverName(host, port);
    Lookup result{Match::kUnknown, std::nullopt};
    for (const Entry& e : entries_) {
        if (e.receiver != name) continue;
        if (e.fingerprint == key) return {Match::kKnown, e.fingerprint, e.line};
        result = {Match::kChanged, e.fingerprint, e.line};
    }
    return result;
}

void KnownReceivers::remember(std::string_view host, int port, const Fingerprint& key,
                              std::string_view label) {
    const std::string name = receiverName(host, port);
    // A name that read would reject must not reach the file, because one bad line makes the whole
    // file refused.
    if (!validReceiver(name)) {
        throw FileTrouble(path_.string() + ": " + shown(name) + " is no receiver to remember");
    }
    read();  // what another sender wrote meanwhile stays
    std::string kept;
    // This views text_, which must stay unchanged until the loop ends; the new text grows in a
    // separate string.
    std::string_view rest = text_;
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::string_view fields = line;
        // Drops every line of this receiver, duplicates and their labels included. Comments and
        // blank lines stay, since a valid name is neither empty nor starts with '#'.
        if (takeField(fields) == name) continue;
        kept.append(line);
        kept += '\n';
    }
    std::string line = name + " " + key.text();
    const std::string_view cleanLabel = trimmed(label);
    // A newline inside the label would begin another entry, so such a label is left out whole and
    // the key is still remembered.
    if (!cleanLabel.empty() && cleanLabel.find('\n') == std::string_view::npos) {
        line += " ";
        line += cleanLabel;
    }
    kept += line + "\n";
    // Checked before writing, so the file on disk stays as it was and never outgrows what read
    // accepts.
    if (kept.size() > kMaxTrustFile) {
        throw FileTrouble(path_.string() + ": it would grow beyond " +
                          std::to_string(kMaxTrustFile) + " bytes");
    }
    writePrivateFile(path_, kept, true);
    // Reading back brings text_, the entries and their line numbers in step with the rewritten
    // file.
    read();
}

}  // namespace skiffline
