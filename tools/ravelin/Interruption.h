#pragma once

namespace ravelin::cli {

// An interrupted command leaves no temporary of its own behind: on SIGINT, SIGTERM, SIGHUP and
// SIGXFSZ the temporaries that replacements hold at that moment are removed, and the process then
// ends by the same signal, so that the shell sees 130, 143, 129 or 153 and knows why. A signal
// the command was started with ignored (a background job's SIGINT, a caller's SIGXFSZ) stays
// ignored.
void removeTemporariesOnSignals();

}  // namespace ravelin::cli
