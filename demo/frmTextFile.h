#pragma once

#include <QString>

#include "demo/ViewerForm.h"

namespace platform {
class ErrorReporter;
}

namespace demo {

// Shows a text file read-only, maximised, with its path as the window title.
class frmTextFile final : public ViewerForm {
    Q_OBJECT

public:
    explicit frmTextFile(platform::ErrorReporter& reporter, QWidget* parent = nullptr);

    QString Pathname() const { return pathname_; }
    void setPathname(const QString& path) { pathname_ = path; }

    // The form's load step; a failure is reported through the component and the form keeps
    // what was done before it. showModal() runs it before showing the form.
    void load();
    int showModal();

private:
    platform::ErrorReporter& reporter_;
    QString pathname_;
};

}  // namespace demo
