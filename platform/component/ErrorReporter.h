#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/component/AppInfo.h"
#include "platform/component/ErrorRecord.h"
#include "platform/component/Export.h"
#include "platform/component/Variant.h"

namespace platform {

// A caller's one instance of an outside error-report component, created by its identifier on
// first use and kept. Nothing is ever read back from the component, and nothing it does can turn
// into a failure of the caller: every call here returns.
//
// A report is complete without more: unless the caller has given the component an AppObject and
// an ErrObject of its own, the first report hands it this reporter's application object and
// error record (the one reportError fills). An application object whose name and folder were
// left empty then describes the running program by its file.
class PLATFORM_EXPORT ErrorReporter {
public:
    // A reporter for the component of that identifier (brevant::kErrorReportProgId), created on
    // first use.
    explicit ErrorReporter(std::string progId);

    // False when the component cannot be created (it is tried again on the next use).
    bool available();

    // Writes a property: a value, or an object reference.
    void put(std::string_view property, Variant value);
    // Records one procedure a failure is leaving: its module or form, and its name.
    void addToCallStack(std::u16string_view module, std::u16string_view procedure);
    // Fills the error record from the failure in progress and asks for one report.
    void reportError(const Error& failure);

    // The application information handed to the component: a report names the program from it.
    AppInfo& appInfo() { return *appInfo_; }
    // The current-error record handed to the component: a report names the failure from it.
    ErrorRecord& errorRecord() { return *errorRecord_; }
    // The application information as the object put into the component's AppObject.
    const std::shared_ptr<AppInfo>& appInfoObject() const { return appInfo_; }
    // The error record as the object put into the component's ErrObject.
    const std::shared_ptr<ErrorRecord>& errorRecordObject() const { return errorRecord_; }

private:
    template <class F>
    void call(F&& f) noexcept;
    void handOverObjects(Dispatch& component);

    std::string progId_;
    ObjectRef component_;
    // Whether the component has an AppObject and an ErrObject, from the caller or from here.
    bool hasAppObject_ = false;
    bool hasErrObject_ = false;
    std::shared_ptr<AppInfo> appInfo_ = std::make_shared<AppInfo>();
    std::shared_ptr<ErrorRecord> errorRecord_ = std::make_shared<ErrorRecord>();
};

// The failure in flight as an Error: platform errors pass unchanged; anything else becomes the
// conventional error closest to it.
PLATFORM_EXPORT Error currentFailure(std::exception_ptr failure);

}  // namespace platform
