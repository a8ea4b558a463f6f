#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QRect>
#include <QSize>
#include <optional>
#include <span>

#include "demo/FormLayout.h"

class QPushButton;

namespace demo {

// Where a viewer's controls are, in twips.
struct ViewerGeometry {
    QRect text;                 // Text1
    std::optional<QRect> copy;  // cmdCopy, which only the code viewer has
    QRect ok;                   // cmdOK
    friend bool operator==(const ViewerGeometry&, const ViewerGeometry&) = default;
};

// The controls after one resize of the form, from its outer width and inner width and height
// (twips). Each step works on what the ones before it left; a step that would make a width or a
// height negative is skipped and that control keeps its size. There is no minimum form size.
ViewerGeometry resizedViewer(ViewerGeometry g, int outerWidth, int innerWidth, int innerHeight);

// How a viewer's window and text box differ from the other viewer's.
struct ViewerStyle {
    bool minimisable;
    bool wrapLines;        // long lines wrap, and there is no horizontal scroll bar
    bool whiteBackground;  // white, or else the button face
};

// What the code viewer and the text file viewer share: a read-only fixed-pitch text box above an
// OK button that closes the form, both following the form's size.
class ViewerForm : public QDialog {
    Q_OBJECT

public:
    QPlainTextEdit& text1() const { return *text1_; }
    QPushButton& cmdOK() const { return *cmdOK_; }

protected:
    // A sizable window, centred, with the text box read-only and scrolling vertically.
    ViewerForm(std::span<const ControlLayout> layout, QSize designSize, const ViewerStyle& style,
               QWidget* parent);

    // Tab stops every 8 dialog units, that is two average characters of the box's font.
    void setTabStops();

    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* text1_;
    QPushButton* cmdOK_;
    QPushButton* cmdCopy_;  // null in the text file viewer
};

}  // namespace demo
