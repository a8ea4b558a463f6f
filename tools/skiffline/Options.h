#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the two commands are asked on their command lines.
namespace skiffline::cli {

// --timeout: seconds without a message from the peer that moves the transfer on before the
// transfer is given up; 0 waits without limit. The controls count milliseconds in 32 bits.
inline constexpr double kDefaultTimeoutSeconds = 60;
inline constexpr double kLongestTimeoutSeconds = 2147483;

// Whether a --timeout is one: a number of seconds from 0 to the longest (not "nan").
inline bool isTimeout(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= kLongestTimeoutSeconds;
}

// The controls' TimeLimit for --timeout: 0 stays "no limit", and a limit under a millisecond is
// still a limit.
inline std::int32_t timeLimitMs(double seconds) {
    if (seconds <= 0) return 0;
    return static_cast<std::int32_t>(
        std::clamp(std::llround(seconds * 1000), 1LL, static_cast<long long>(INT32_MAX)));
}

// "60 s", "0.5 s": a --timeout as messages show it.
inline std::string shownSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

struct ReceiveOptions {
    std::string folder;
    int port = 0;
    std::string bind;
    std::vector<std::string> from;
    std::string allowFile;  // --allow: the senders' keys taken; empty: any
    bool requireEncryption = false;
    bool overwrite = false;
    bool allowHidden = false;
    bool keepPartial = false;
    std::string maxSizeText;  // --max-size as given; empty: no limit but the free space
    double timeoutSeconds = kDefaultTimeoutSeconds;
    bool events = false;
    std::string reportLog;
    bool keepListening = false;
};

struct SendOptions {
    int packetSize = 8192;
    std::string expect;  // --expect: the receiver's key's fingerprint; empty: known_receivers
    bool requireEncryption = false;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    bool events = false;
    std::string reportLog;
    std::string host;
    int port = 0;
    // LOCALFILE [REMOTEFILE], or the files and folders of a batch (Batch.h says which).
    std::vector<std::string> paths;
    bool batch = false;     // --batch: every path is one to send, even two files
    bool noResume = false;  // --no-resume: the whole file, whatever the receiver holds
};

}  // namespace skiffline::cli
