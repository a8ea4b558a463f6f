#pragma once

#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace skiffline::testing {

// The skiffline command of this build in a process of its own.
class CommandProcess : public platform::testing::ChildProcess {
public:
    // environment: NAME=VALUE entries that the command sees in place of the test's own.
    explicit CommandProcess(const std::vector<std::string>& args, Streams streams = Streams::Pipes,
                            const std::vector<std::string>& environment = {})
        : ChildProcess(SKIFFLINE_COMMAND, args, streams, environment) {}
};

}  // namespace skiffline::testing
