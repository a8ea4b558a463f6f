#include "tools/ravelin/Interruption.h"

#include <csignal>

#include "platform/files/Files.h"

namespace ravelin::cli {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

void removeTemporariesAndEnd(int signal) {
    platform::files::removeTemporariesNow();
    // The handler is reset and the signal not blocked (SA_RESETHAND, SA_NODEFER): raised again,
    // it ends the process as it would have without us.
    ::raise(signal);
}

}  // namespace

void removeTemporariesOnSignals() {
    for (const int signal : kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace ravelin::cli
