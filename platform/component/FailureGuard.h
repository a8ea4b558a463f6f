#pragma once

#include <exception>
#include <string_view>

#include "platform/component/ErrorReporter.h"

namespace platform {

// Made at the top of a procedure: when a failure leaves the procedure, records its location
// with the error-report component and lets the same failure go on to the caller.
class CallStackGuard {
public:
    // Guards the procedure of that module and name, reporting to reporter.
    CallStackGuard(ErrorReporter& reporter, std::u16string_view module,
                   std::u16string_view procedure)
        : reporter_(reporter),
          module_(module),
          procedure_(procedure),
          inFlight_(std::uncaught_exceptions()) {}
    CallStackGuard(const CallStackGuard&) = delete;
    CallStackGuard& operator=(const CallStackGuard&) = delete;
    ~CallStackGuard() {
        if (std::uncaught_exceptions() > inFlight_) reporter_.addToCallStack(module_, procedure_);
    }

private:
    ErrorReporter& reporter_;
    std::u16string_view module_;
    std::u16string_view procedure_;
    int inFlight_;
};

// For a handler at the top of a chain, which has no caller to pass a failure to: runs the body;
// on a failure records the handler's location, asks for one report and returns normally.
// Returns false when the body failed.
template <class Body>
bool reportFailures(ErrorReporter& reporter, std::u16string_view module,
                    std::u16string_view procedure, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        const Error failure = currentFailure(std::current_exception());
        reporter.addToCallStack(module, procedure);
        reporter.reportError(failure);
        return false;
    }
}

}  // namespace platform
