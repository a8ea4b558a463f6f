#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brevant/ReportText.h"
#include "platform/component/Dispatch.h"

namespace brevant {

// The error-report component: keeps every setting it is given and the locations of the failure
// in progress, and on ReportError builds one report, logs it under LogPath, shows it (a window
// in a Qt GUI program, standard error otherwise) unless SilentMode is on, and forgets the
// locations. Every call returns.
class ErrorReport final : public platform::Dispatch {
public:
    const platform::ClassInfo& classInfo() const override;

    void ReportError();
    void AddToCallStack(const std::u16string& module, const std::u16string& procedure);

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

    enum Switch : std::size_t {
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
        kSwitchCount
    };
    template <Switch S>
    void setSwitch(bool on) {
        switches_[S] = on;
    }
    template <Switch S>
    bool getSwitch() const {
        return switches_[S];
    }

    // The report ReportError would make now (for the window and for tests).
    ReportInput gather() const;

private:
    platform::ObjectRef appObject_, errObject_;
    std::u16string customInfo_, logPath_;
    std::int32_t logSizeMax_ = 0;
    bool switches_[kSwitchCount] = {};
    std::vector<ReportInput::Location> callStack_;
};

}  // namespace brevant
