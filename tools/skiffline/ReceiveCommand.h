#pragma once

#include "tools/skiffline/Options.h"

namespace skiffline::cli {

// skiffline receive: checks the folder, listens, prints "listening on PORT" on standard output,
// and takes one file from the first sender that --from allows. Returns the exit status.
int receiveFile(const ReceiveOptions& options);

}  // namespace skiffline::cli
