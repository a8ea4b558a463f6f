#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <span>
#include <stdexcept>

class QButtonGroup;
class QFont;

namespace demo {

// Forms are designed in twips, 1440 per inch: 15 twips per pixel at the usual screen density.
inline constexpr int kTwipsPerPixel = 15;

int twipsToPixels(int twips);
int pixelsToTwips(int pixels);
// Each edge rounded on its own, so that controls that touch at design time touch on screen.
QRect twipsToPixels(const QRect& twips);

enum class ControlKind {
    Frame,      // a captioned group
    Container,  // a borderless group
    OptionButton,
    CheckBox,
    Label,
    TextBox,  // one line
    MultiLineTextBox,
    Button,
    Picture,
    Line,  // a solid rule; the form gives its colour
};

// One row of a form's layout table. Names of control arrays carry their index: "optProcedure(2)".
struct ControlLayout {
    const char* name;  // the published control name, which becomes the object name
    ControlKind kind;
    const char* container;         // the frame that holds the control, or nullptr for the form
    int left, top, width, height;  // twips, relative to the container
    const char* caption = nullptr;
    const char* toolTip = nullptr;
};

// Makes the table's controls on the form's client area, in table order: a container comes before
// what it holds.
void buildControls(QWidget& client, std::span<const ControlLayout> layout);

// A control made from a table, by its published name.
template <class W>
W& control(const QWidget& form, const QString& name) {
    W* const found = form.findChild<W*>(name);
    if (!found) throw std::logic_error("no control " + name.toStdString());
    return *found;
}

// The buttons "name(0)", "name(1)", ... of a control array as one group, each with its index as id.
QButtonGroup& optionGroup(QWidget& form, const QString& arrayName);

// Places the window in the middle of the screen it is on.
void centreOnScreen(QWidget& window);

// The forms' own font: "MS Sans Serif" where the system has it, otherwise its general font a
// little condensed, since the controls were sized for that narrow face.
QFont formFont(qreal points = 8);

// "Courier New" where the system has it, otherwise the system's fixed-pitch font.
QFont fixedPitchFont(qreal points);

}  // namespace demo
