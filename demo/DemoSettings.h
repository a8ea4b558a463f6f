#pragma once

#include <QString>
#include <cstdint>

namespace platform {
class ErrorReporter;
}

namespace demo {

// The main form's choices for the error-report component: a box checked is a switch on, a text
// left empty leaves the component's value as it was.
struct DemoSettings {
    bool callStack = false;
    bool driveInfo = false;
    bool environmentInfo = false;
    bool lineNumber = false;
    bool logFileMenu = false;
    bool memInfo = false;
    bool optionsMenu = false;
    bool procListInfo = false;
    bool screenshotPrint = false;
    bool screenshotSave = false;
    bool silentMode = false;
    bool sysInfo = false;
    QString customInfo;
    QString logPath;
    QString logSizeMax;
};

// The source of a setup procedure that configures the component as the settings say; every line
// ends in CR LF and the texts go in as typed.
QString SetupText(const DemoSettings& settings);

// Writes the settings into the component, with the program's application object and error record
// first. The first failure (no component, a size that does not fit 32 bits) stops the sequence
// and is raised.
void ApplySettings(platform::ErrorReporter& reporter, const DemoSettings& settings);

// A number text as a 32-bit integer: error 13 when it is no number, 6 when it does not fit.
std::int32_t toLong(const QString& text);

}  // namespace demo
