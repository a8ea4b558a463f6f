#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/Fingerprint.h"

namespace skiffline {

// The two files that say whom a side trusts, both text of one entry per line in the manner of
// an authorized-keys file: '#' starts a comment line, blank lines are passed over, fields are
// separated by spaces or tabs, and what follows the last field is a label of the user's own.
// Both are bounded (kMaxTrustFile bytes, kMaxTrustLine bytes a line); a file with a bad line is
// refused whole, with every bad line named by its number ("allowed:3: ..."), since a list that
// is half read trusts either more or less than its owner meant.
inline constexpr std::size_t kMaxTrustFile = 1u << 20;
inline constexpr std::size_t kMaxTrustLine = 4096;

// The receiver's list of senders it takes (--allow FILE): a fingerprint and a label a line,
//   MFRG-GZDF-...-AAAA  laptop of ann
class AllowList {
public:
    struct Entry {
        Fingerprint fingerprint;
        std::string label;
    };

    // Throws FileTrouble naming the path, and the line numbers of bad lines.
    static AllowList load(const std::filesystem::path& path);
    // source names the text in errors.
    static AllowList parse(std::string_view text, const std::string& source);

    // The entry that lets this key in, or nothing.
    const Entry* find(const Fingerprint& key) const;
    const std::vector<Entry>& entries() const { return entries_; }
    // The file's path, or what the text was called.
    const std::string& source() const { return source_; }

private:
    std::vector<Entry> entries_;
    std::string source_;
};

// The sender's memory of receivers (known_receivers in the config folder): a receiver's
// HOST:PORT ([ADDRESS]:PORT for an IPv6 address, host names in lower case), its key's
// fingerprint, a label a line,
//   files.example:5001  MFRG-GZDF-...-AAAA  first seen 2027-01-03
// filled on first use. A receiver whose key differs from the one remembered is reported as
// changed, never taken silently. Writes go through a temporary and a rename, never through a
// link, and keep every other line as it was.
class KnownReceivers {
public:
    enum class Match { kUnknown, kKnown, kChanged };
    struct Lookup {
        Match match;
        std::optional<Fingerprint> remembered;  // for kChanged: the key it had
        std::size_t line = 0;                   // where the file remembers it
    };

    // $XDG_CONFIG_HOME/skiffline/known_receivers
    static std::filesystem::path defaultPath();
    // The file as it is now (none yet: nothing known). Throws FileTrouble.
    explicit KnownReceivers(std::filesystem::path path);

    // "host:port", the receiver's name in the file.
    static std::string receiverName(std::string_view host, int port);
    Lookup lookup(std::string_view host, int port, const Fingerprint& key) const;
    // Remembers the key for the receiver, in place of any it had: the file is read again and
    // written whole with this line at its end and every line of other receivers kept.
    void remember(std::string_view host, int port, const Fingerprint& key,
                  std::string_view label = {});
    const std::filesystem::path& path() const { return path_; }

private:
    struct Entry {
        std::string receiver;
        Fingerprint fingerprint;
        std::size_t line;
    };
    void read();

    std::filesystem::path path_;
    std::string text_;
    std::vector<Entry> entries_;
};

}  // namespace skiffline
