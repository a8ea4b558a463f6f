#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/skiffline/Options.h"

namespace skiffline::cli {

class TransferRun;

// skiffline send: checks LOCALFILE and the name it goes under, connects and sends it, or sends
// the batch that its paths come to. Returns the exit status.
int sendFile(const SendOptions& options);

// What keeps a name from travelling in an announcement, or nothing.
std::optional<std::string> remoteNameProblem(const std::u16string& name);

// One file of a batch, as sendOne() sends it.
struct BatchSlot {
    std::uint32_t index = 0;  // from 1
    std::uint32_t count = 0;
    std::uint64_t bytesBefore = 0;  // of the files before it, for the one progress line
    bool plainSaid = false;         // an earlier file went in plain, and the user was told
};

// How one file of a batch ended: its exit status, whether the receiver cannot be reached at all
// (nothing listens there any more, no such host), so that the rest need not be tried, and
// whether it reached its announcement, inside TLS or not.
struct SentFile {
    int status = 0;
    bool receiverGone = false;
    bool connected = false;
    bool encrypted = false;
};

// Sends one file of a batch within the batch's run (its progress line, its signals). A
// connection refused is tried again for a file after the first, for up to 10 s (--timeout when
// shorter): the receiver listens again once it has taken the file before.
SentFile sendOne(const SendOptions& options, const std::string& localFile,
                 const std::u16string& remote, std::uint64_t size, TransferRun& run,
                 const BatchSlot& slot);

}  // namespace skiffline::cli
