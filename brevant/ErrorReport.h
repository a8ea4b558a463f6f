#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brevant/ReportText.h"
#include "platform/component/Dispatch.h"

namespace brevant {

class LogFolder;

// The error-report component: keeps every setting it is given and the locations of the failure
// in progress, and on ReportError builds one report, logs it under LogPath, shows it (a window
// in a Qt GUI program, standard error otherwise) unless SilentMode is on, and forgets the
// locations. Every call returns.
class ErrorReport final : public platform::Dispatch {
public:
    const platform::ClassInfo& classInfo() const override;

    void reportError();
    void addToCallStack(const std::u16string& module, const std::u16string& procedure);

    // The properties, each written and read back as given.
    void setAppObject(const platform::ObjectRef& v) { appObject_ = v; }
    platform::ObjectRef appObject() const { return appObject_; }
    void setErrObject(const platform::ObjectRef& v) { errObject_ = v; }
    platform::ObjectRef errObject() const { return errObject_; }
    void setCustomInfo(const std::u16string& v) { customInfo_ = v; }
    std::u16string customInfo() const { return customInfo_; }
    void setLogPath(const std::u16string& v) { logPath_ = v; }
    std::u16string logPath() const { return logPath_; }
    void setLogSizeMax(std::int32_t v) { logSizeMax_ = v; }
    std::int32_t logSizeMax() const { return logSizeMax_; }

    // The Boolean properties: the report's sections and how it is shown.
    enum Option : std::size_t {
        kCallStack,
        kDriveInfo,
        kEnvironmentInfo,
        kLineNumber,
        kLogFileMenu,
        kMemInfo,
        kOptionsMenu,
        kProcListInfo,
        kScreenshotPrint,
        kScreenshotSave,
        kSilentMode,
        kSysInfo,
        kOptionCount
    };
    template <Option O>
    void setOption(bool on) {
        options_[O] = on;
    }
    template <Option O>
    bool option() const {
        return options_[O];
    }

    // The report ReportError would make now.
    ReportInput gather() const;

private:
    // Each says what went wrong on standard error, and lets the report go on. The folder comes
    // back for the screenshot when it could be opened, even if the log could not be written.
    std::unique_ptr<LogFolder> logReport(const Report& report) const;
    void showInWindow(const Report& report, LogFolder* folder) const;

    platform::ObjectRef appObject_, errObject_;
    std::u16string customInfo_, logPath_;
    std::int32_t logSizeMax_ = 0;
    bool options_[kOptionCount] = {};
    std::vector<ReportInput::Location> callStack_;
};

}  // namespace brevant
