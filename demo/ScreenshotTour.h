#pragma once

#include <QString>

namespace platform {
class ErrorReporter;
}

namespace demo {

// Opens the main form and each of the forms it shows in turn, saves a PNG picture of each into
// the folder and returns the process's exit code: 0 when every picture was saved. The report
// window needs the error-report component; without it that picture is skipped, with a note.
int runScreenshotTour(platform::ErrorReporter& reporter, const QString& folder);

}  // namespace demo
