#pragma once

#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace skiffline::testing {

// The skiffline command of this build in a process of its own.
class CommandProcess : public platform::testing::ChildProcess {
public:
    explicit CommandProcess(const std::vector<std::string>& args, Streams streams = Streams::Pipes)
        : ChildProcess(SKIFFLINE_COMMAND, args, streams) {}
};

}  // namespace skiffline::testing
