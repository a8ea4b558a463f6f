#include "brevant/ErrorReport.h"

#include <QApplication>

#include <cstdio>
#include <memory>

#include "brevant/LogFolder.h"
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

// The report's own troubles go to standard error, one line each; what they quote is escaped.
void tell(const std::string& line) {
    std::fputs(("error report: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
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
    in.sections = {option<kCallStack>(), option<kSysInfo>(),         option<kMemInfo>(),
                   option<kDriveInfo>(), option<kEnvironmentInfo>(), option<kProcListInfo>(),
                   option<kLineNumber>()};
    return in;
}

void ErrorReport::addToCallStack(const std::u16string& module, const std::u16string& procedure) {
    callStack_.push_back({toUtf8(module), toUtf8(procedure)});
}

std::unique_ptr<LogFolder> ErrorReport::logReport(const Report& report) const {
    if (logPath_.empty()) return nullptr;
    std::unique_ptr<LogFolder> folder;
    try {
        folder = std::make_unique<LogFolder>(platform::files::toPath(logPath_));
        folder->appendReport(report, logSizeMax_);
    } catch (const LogFolderError& e) {
        tell(e.what());
    }
    return folder;
}

void ErrorReport::showInWindow(const Report& report, LogFolder* folder) const {
    const bool save = option<kScreenshotSave>() && folder;
    if (save || option<kScreenshotPrint>()) {
        const QImage picture = ReportWindow::pictureOfWindows();
        if (!picture.isNull()) {
            if (save) {
                try {
                    const QByteArray png = ReportWindow::pngOf(picture);
                    folder->saveScreenshot(std::string_view(png.constData(), png.size()),
                                           logSizeMax_, std::chrono::system_clock::now());
                } catch (const LogFolderError& e) {
                    tell(e.what());
                }
            }
            if (option<kScreenshotPrint>()) ReportWindow::offerToPrinter(picture);
        }
    }
    if (option<kSilentMode>()) return;
    ReportWindow::Options options;
    options.optionsMenu = option<kOptionsMenu>();
    options.logFileMenu = option<kLogFileMenu>();
    options.folder = platform::files::toPath(logPath_);
    ReportWindow::showModal(report.text, options);
}

void ErrorReport::reportError() {
    try {
        const Report report = buildReport(gather());
        const auto folder = logReport(report);
        if (runsQtGui()) {
            showInWindow(report, folder.get());
        } else if (!option<kSilentMode>()) {
            std::fputs(report.text.c_str(), stderr);
            std::fflush(stderr);
        }
    } catch (...) {
        // A report that cannot be made must not become the caller's failure.
    }
    callStack_.clear();
}

namespace {

using E = ErrorReport;

// A property whose name is written once: its writing member, then its reading one.
template <auto Put, auto Get>
void property(platform::ClassBuilder& b, const char* name) {
    b.propertyPut<Put>(name, {"Value"}).template propertyGet<Get>(name);
}
template <auto PutRef, auto Get>
void objectProperty(platform::ClassBuilder& b, const char* name) {
    b.propertyPutRef<PutRef>(name, {"Value"}).template propertyGet<Get>(name);
}
template <E::Option O>
void optionProperty(platform::ClassBuilder& b, const char* name) {
    property<&E::setOption<O>, &E::option<O>>(b, name);
}

}  // namespace

const platform::ClassInfo& ErrorReport::classInfo() const {
    static const platform::ClassInfo info = [] {
        platform::ClassBuilder b("Brevant", "ErrorReport");
        objectProperty<&E::setAppObject, &E::appObject>(b, "AppObject");
        optionProperty<kCallStack>(b, "CallStack");
        property<&E::setCustomInfo, &E::customInfo>(b, "CustomInfo");
        optionProperty<kDriveInfo>(b, "DriveInfo");
        optionProperty<kEnvironmentInfo>(b, "EnvironmentInfo");
        objectProperty<&E::setErrObject, &E::errObject>(b, "ErrObject");
        optionProperty<kLineNumber>(b, "LineNumber");
        optionProperty<kLogFileMenu>(b, "LogFileMenu");
        property<&E::setLogPath, &E::logPath>(b, "LogPath");
        property<&E::setLogSizeMax, &E::logSizeMax>(b, "LogSizeMax");
        optionProperty<kMemInfo>(b, "MemInfo");
        optionProperty<kOptionsMenu>(b, "OptionsMenu");
        optionProperty<kProcListInfo>(b, "ProcListInfo");
        optionProperty<kScreenshotPrint>(b, "ScreenshotPrint");
        optionProperty<kScreenshotSave>(b, "ScreenshotSave");
        optionProperty<kSilentMode>(b, "SilentMode");
        optionProperty<kSysInfo>(b, "SysInfo");
        b.method<&E::reportError>("ReportError");
        b.method<&E::addToCallStack>("AddToCallStack", {"Module", "Procedure"});
        return b.build();
    }();
    return info;
}

}  // namespace brevant
