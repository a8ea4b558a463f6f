#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/skiffline/Options.h"

// Many files in one command: the sender's list of what to send (files, and every regular file
// beneath a folder), the tally of how each file ended, and the receiver's view of a sender's
// batch. Each file goes as one transfer on a connection of its own; the sender states "file i of
// n" in the announcement's field, so that a receiver of ours knows when the batch is over.
namespace skiffline::cli {

// Where a file stands in the batch its sender states: file `index` of `count`, from 1. {0, 0}:
// no batch (one file, or a sender that does not say).
struct BatchPosition {
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    bool last() const { return index == count; }
    friend bool operator==(const BatchPosition&, const BatchPosition&) = default;
};

// One file to send: where it is, the name it is announced under, and its size.
struct BatchFile {
    std::string localPath;
    std::u16string remoteName;
    std::uint64_t size = 0;
};

// What the sender's paths come to: the files, in the order they go; each thing passed over with
// why, on purpose (a link, a special file in a folder) or because it cannot go (a name that
// cannot travel or is taken, a folder that cannot be read); and what is wrong with a path named
// on the command line (no such file), which stops the command before it connects.
struct BatchList {
    struct Skipped {
        std::string name;     // as messages show it
        std::string why;      // "a symbolic link"
        bool failed = false;  // it should have gone and cannot
    };
    std::vector<BatchFile> files;
    std::vector<Skipped> skipped;
    std::vector<std::string> problems;  // "notes.txt: no such file"
};

// Whether `send HOST PORT PATH...` is the one-file form LOCALFILE [REMOTEFILE]: one path that is
// not a folder, or two paths whose first is not a folder (the second is then the remote name),
// unless the batch is asked for. Anything else is a batch.
bool isOneFileForm(const std::vector<std::string>& paths, bool batchAsked);

// The files beneath the paths: a file under its own name without its folders, a folder's regular
// files under their names relative to it ("2024/a.jpg"), each folder's in byte-wise order of
// their names. Symbolic links (given or found) and special files are skipped with a line, and so
// is a second file under a name already taken.
BatchList collectBatch(const std::vector<std::string>& paths);

// skiffline send with a batch: the files one after another, each on a connection of its own, a
// line for each that was skipped, refused or failed, one progress line for them all, and the
// summary. Returns the exit status (BatchTally's, or 128 + a signal's number).
int sendBatch(const SendOptions& options);

// How each file of a batch ended, and what that comes to.
class BatchTally final {
public:
    enum class Outcome { Arrived, Skipped, Refused, Failed };

    void add(Outcome outcome, std::string name);
    // How a file that reached its announcement travelled: inside TLS or in plain.
    void carried(bool encrypted, std::string name);
    // The transfer's exit status for a whole batch: 0 when every file arrived (what was skipped
    // on purpose aside), 2 when any failed, else 1 (refused or cancelled).
    int exitStatus() const;
    std::size_t count(Outcome outcome) const { return names_[index(outcome)].size(); }
    std::size_t transfers() const;
    // The lines that end a batch: "sent 3 of 5 files ..." (verb, and what follows it), then one
    // line per outcome that any file had, naming the files. When files went in plain, the first
    // line ends "; not encrypted", or, when others went inside TLS, a last line names them.
    std::vector<std::string> summary(const std::string& verb, const std::string& detail) const;

private:
    static std::size_t index(Outcome outcome) { return static_cast<std::size_t>(outcome); }
    std::vector<std::string> names_[4];
    std::vector<std::string> plain_;
    std::size_t encrypted_ = 0;
};

// What a receiver makes of the transfers that come: one file, or a sender's batch (file i of n,
// from one address, each i after the last), and with --keep-listening any number of either.
// A batch position is the peer's word, so it is bounded: n at most _FileOUT::kMaxBatchFiles,
// every connection of the batch counts towards n, and one that breaks the sequence ends the batch.
class ReceiveSession final {
public:
    explicit ReceiveSession(bool keepListening) : keepListening_(keepListening) {}

    // Whether a transfer that ended is all the command does, as a receiver of one file: no
    // --keep-listening, no batch under way and none announced.
    bool single(BatchPosition position) const;
    // Records a transfer's end (its exit status, the name as messages show it, where it stood
    // in its batch and who sent it); returns whether to listen for another. A line for the
    // user when the batch ends out of order goes into note.
    bool ended(int status, const std::string& name, BatchPosition position,
               const std::u16string& peer, std::string& note);
    // The sender did not connect again for the rest of its batch in time: those files failed.
    void senderGone();
    // The address the rest of a batch under way must come from.
    const std::optional<std::u16string>& batchPeer() const { return peer_; }
    // The file the next transfer of the batch is, "file 3 of 12", or empty.
    std::string expected() const;
    int exitStatus() const { return tally_.exitStatus(); }
    std::vector<std::string> summary() const;

private:
    void endBatch();

    bool keepListening_;
    BatchTally tally_;
    std::optional<std::u16string> peer_;
    std::uint32_t count_ = 0;      // of the batch under way; 0: none
    std::uint32_t lastIndex_ = 0;  // of its last file that stated one
    std::uint32_t taken_ = 0;      // its connections so far
};

}  // namespace skiffline::cli
