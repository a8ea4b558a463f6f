#pragma once

#include "tools/ravelin/CipherRequest.h"

namespace ravelin::cli {

// Runs the request (one SOURCE and DEST, or a batch) and returns the exit status. Throws
// UsageError for a command line that cannot run; the rest is reported on standard error.
int runCipher(const CipherRequest& request);

}  // namespace ravelin::cli
