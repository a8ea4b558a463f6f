#pragma once

#include <QString>

#include "demo/ViewerForm.h"

class QPushButton;

namespace demo {

// Shows a generated source text, read-only and fixed-pitch, and copies it to the clipboard.
class frmCodeViewer final : public ViewerForm {
    Q_OBJECT

public:
    explicit frmCodeViewer(QWidget* parent = nullptr);

    QString Text() const { return text_; }
    void setText(const QString& text) { text_ = text; }

    // The form's load step; showModal() runs it before showing the form.
    void load();
    int showModal();

    QPushButton& cmdCopy() const { return *cmdCopy_; }

private:
    void copyToClipboard();

    QString text_;
    QPushButton* cmdCopy_;
};

}  // namespace demo
