#include "brevant/ErrorReport.h"

#include <QApplication>

#include <cstdio>

#include "brevant/ReportLog.h"
#include "brevant/ReportWindow.h"
#include "platform/component/ClassBuilder.h"
#include "platform/files/Files.h"
#include "platform/text/Unicode.h"

namespace brevant {
namespace {

using platform::text::toUtf8;

// A property of a caller's object read by name; whatever goes wrong reads as empty.
std::string readText(const platform::ObjectRef& object, std::string_view property) {
    if (!object) return {};
    try {
        return toUtf8(object->invoke(property, platform::MemberKind::PropertyGet, {}).toText());
    } catch (...) {
        return {};
    }
}

std::int32_t readNumber(const platform::ObjectRef& object, std::string_view property) {
    if (!object) return 0;
    try {
        return object->invoke(property, platform::MemberKind::PropertyGet, {}).toI32();
    } catch (...) {
        return 0;
    }
}

bool runsQtGui() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

ReportInput ErrorReport::gather() const {
    ReportInput in;
    in.application = {readText(appObject_, "Name"), readText(appObject_, "Path"),
                      readText(appObject_, "Version"), readText(appObject_, "Title")};
    in.time = std::chrono::system_clock::now();
    in.failure = {readNumber(errObject_, "Number"), readText(errObject_, "Description"),
                  readText(errObject_, "Source")};
    in.callStack = callStack_;
    in.customInfo = toUtf8(customInfo_);
    in.sections = {switches_[kCallStack], switches_[kSysInfo],         switches_[kMemInfo],
                   switches_[kDriveInfo], switches_[kEnvironmentInfo], switches_[kProcListInfo],
                   switches_[kLineNumber]};
    return in;
}

void ErrorReport::AddToCallStack(const std::u16string& module, const std::u16string& procedure) {
    callStack_.push_back({toUtf8(module), toUtf8(procedure)});
}

void ErrorReport::ReportError() {
    try {
        const std::string report = buildReport(gather());
        const auto folder = platform::files::toPath(logPath_);
        if (!logPath_.empty()) {
            try {
                appendToLog(folder, report, logSizeMax_);
            } catch (...) {
                std::fputs("error report: the log could not be written\n", stderr);
            }
        }
        if (runsQtGui()) {
            ReportWindow::Options options;
            options.optionsMenu = switches_[kOptionsMenu];
            options.logFileMenu = switches_[kLogFileMenu];
            options.screenshotSave = switches_[kScreenshotSave];
            options.screenshotPrint = switches_[kScreenshotPrint];
            options.folder = folder;
            ReportWindow::captureAndOffer(options);
            if (!switches_[kSilentMode]) ReportWindow::showModal(report, options);
        } else if (!switches_[kSilentMode]) {
            std::fputs(report.c_str(), stderr);
            std::fflush(stderr);
        }
    } catch (...) {
        // A report that cannot be made must not become the caller's failure.
    }
    callStack_.clear();
}

const platform::ClassInfo& ErrorReport::classInfo() const {
    using platform::ClassBuilder;
    using E = ErrorReport;
    static const platform::ClassInfo info =
        ClassBuilder("Brevant", "ErrorReport")
            .propertyPutRef<&E::setAppObject>("AppObject", {"Value"})
            .propertyGet<&E::appObject>("AppObject")
            .propertyPut<&E::setSwitch<kCallStack>>("CallStack", {"Value"})
            .propertyGet<&E::getSwitch<kCallStack>>("CallStack")
            .propertyPut<&E::setCustomInfo>("CustomInfo", {"Value"})
            .propertyGet<&E::customInfo>("CustomInfo")
            .propertyPut<&E::setSwitch<kDriveInfo>>("DriveInfo", {"Value"})
            .propertyGet<&E::getSwitch<kDriveInfo>>("DriveInfo")
            .propertyPut<&E::setSwitch<kEnvironmentInfo>>("EnvironmentInfo", {"Value"})
            .propertyGet<&E::getSwitch<kEnvironmentInfo>>("EnvironmentInfo")
            .propertyPutRef<&E::setErrObject>("ErrObject", {"Value"})
            .propertyGet<&E::errObject>("ErrObject")
            .propertyPut<&E::setSwitch<kLineNumber>>("LineNumber", {"Value"})
            .propertyGet<&E::getSwitch<kLineNumber>>("LineNumber")
            .propertyPut<&E::setSwitch<kLogFileMenu>>("LogFileMenu", {"Value"})
            .propertyGet<&E::getSwitch<kLogFileMenu>>("LogFileMenu")
            .propertyPut<&E::setLogPath>("LogPath", {"Value"})
            .propertyGet<&E::logPath>("LogPath")
            .propertyPut<&E::setLogSizeMax>("LogSizeMax", {"Value"})
            .propertyGet<&E::logSizeMax>("LogSizeMax")
            .propertyPut<&E::setSwitch<kMemInfo>>("MemInfo", {"Value"})
            .propertyGet<&E::getSwitch<kMemInfo>>("MemInfo")
            .propertyPut<&E::setSwitch<kOptionsMenu>>("OptionsMenu", {"Value"})
            .propertyGet<&E::getSwitch<kOptionsMenu>>("OptionsMenu")
            .propertyPut<&E::setSwitch<kProcListInfo>>("ProcListInfo", {"Value"})
            .propertyGet<&E::getSwitch<kProcListInfo>>("ProcListInfo")
            .propertyPut<&E::setSwitch<kScreenshotPrint>>("ScreenshotPrint", {"Value"})
            .propertyGet<&E::getSwitch<kScreenshotPrint>>("ScreenshotPrint")
            .propertyPut<&E::setSwitch<kScreenshotSave>>("ScreenshotSave", {"Value"})
            .propertyGet<&E::getSwitch<kScreenshotSave>>("ScreenshotSave")
            .propertyPut<&E::setSwitch<kSilentMode>>("SilentMode", {"Value"})
            .propertyGet<&E::getSwitch<kSilentMode>>("SilentMode")
            .propertyPut<&E::setSwitch<kSysInfo>>("SysInfo", {"Value"})
            .propertyGet<&E::getSwitch<kSysInfo>>("SysInfo")
            .method<&E::ReportError>("ReportError")
            .method<&E::AddToCallStack>("AddToCallStack", {"Module", "Procedure"})
            .build();
    return info;
}

}  // namespace brevant
