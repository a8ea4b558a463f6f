#pragma once

#include "tools/skiffline/Options.h"

namespace skiffline::cli {

// skiffline send: checks LOCALFILE and the name it goes under, connects and sends it. Returns
// the exit status.
int sendFile(const SendOptions& options);

}  // namespace skiffline::cli
