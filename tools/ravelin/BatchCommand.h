#pragma once

#include <string>

#include "tools/ravelin/CipherOperation.h"
#include "tools/ravelin/CipherRequest.h"

namespace ravelin::cli {

// `--output-dir DIR SOURCE...`: every SOURCE to DIR under its own name, in parallel. Each file
// is an operation of its own: replaced atomically, and when it fails, reported by name on
// standard error while the others go on. One progress display counts the bytes of the whole
// batch. Objects are used on the thread that made them, so each worker makes its own.
// Returns kExitSucceeded when every file succeeded, else kExitOperationFailed.
int runBatch(const CipherRequest& request, const std::string& progId, const KeySetting& key);

// The workers a batch starts when --jobs does not say: one for each core this process may use.
unsigned defaultJobs();

}  // namespace ravelin::cli
