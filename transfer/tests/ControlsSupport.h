#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing/Loopback.h"
#include "platform/testing/RawPeer.h"
#include "platform/text/Unicode.h"
#include "transfer/tests/TestSupport.h"

namespace skiffline::testing {

// The raw peer on plain sockets that the command tests use too; its waits run the event loop
// here (ensureApplication installs that), so that the controls in this process answer.
using platform::testing::bytesOf;
using platform::testing::contains;
using platform::testing::occurrences;
using platform::testing::RawListener;
using platform::testing::RawPeer;
using platform::testing::repeated;
using platform::testing::wire;

// What a control raised, one line per event.
struct EventLog {
    std::vector<std::string> entries;

    template <class Control>
    void attach(Control& control) {
        control.Connected.connect([this] { entries.push_back("Connected"); });
        control.FileComplete.connect([this] { entries.push_back("FileComplete"); });
        control.Canceled.connect([this] { entries.push_back("Canceled"); });
        control.SockError.connect([this](std::u16string& stats) {
            entries.push_back("SockError " + platform::text::toUtf8(stats));
        });
        control.Transfered.connect([this](std::int32_t& percent, std::u16string& bytes) {
            entries.push_back("Transfered " + std::to_string(percent) + " " +
                              platform::text::toUtf8(bytes));
        });
    }
    bool has(const std::string& entry) const { return count(entry) > 0; }
    std::size_t count(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
    }
    bool hasPrefix(const std::string& prefix) const {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
};

// A loopback port that refuses connections.
using platform::testing::RefusingPort;

}  // namespace skiffline::testing
