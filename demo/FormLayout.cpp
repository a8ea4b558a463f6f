/*
 * Creates a form's widgets from a table measured in twips and supplies the grouping, centring and
 * fonts that go with them. buildControls gives each widget its table name as object name, and
 * later lookups, including those for containers and option groups, go by that name. Table order
 * therefore matters, and names should be unique within a form. Widgets and groups are owned by
 * their Qt parents, so callers hold plain references.
 */
#include "demo/FormLayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <cmath>

namespace demo {
namespace {

QWidget* makeControl(ControlKind kind, const QString& caption, QWidget* parent) {
    switch (kind) {
        case ControlKind::Frame:
            return new QGroupBox(caption, parent);
        case ControlKind::Container:
            return new QWidget(parent);
        case ControlKind::OptionButton:
            return new QRadioButton(caption, parent);
        case ControlKind::CheckBox:
            return new QCheckBox(caption, parent);
        case ControlKind::Label:
            return new QLabel(caption, parent);
        case ControlKind::TextBox:
            return new QLineEdit(caption, parent);
        case ControlKind::MultiLineTextBox:
            return new QPlainTextEdit(caption, parent);
        case ControlKind::Button:
            return new QPushButton(caption, parent);
        case ControlKind::Picture:
            return new QLabel(parent);
        case ControlKind::Line: {
            auto* line = new QWidget(parent);
            // A plain child QWidget shows its parent's background unless this is set; with it, the
            // rule is filled from its own palette.
            line->setAutoFillBackground(true);
            return line;
        }
    }
    // The switch has no default, so only a value outside the enum gets here.
    throw std::logic_error("unknown control kind");
}

}  // namespace

int twipsToPixels(int twips) {
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

QRect twipsToPixels(const QRect& twips) {
    // Widths come from the rounded edges, not from rounding the width. With x 20 and width 20, the
    // edges 20 and 40 become 1 and 3, giving 2 pixels. Rounding the width alone would give 1 and
    // leave a gap before a neighbour that starts at 40.
    const int left = twipsToPixels(twips.x());
    const int top = twipsToPixels(twips.y());
    return {left, top, twipsToPixels(twips.x() + twips.width()) - left,
            twipsToPixels(twips.y() + twips.height()) - top};
}

void buildControls(QWidget& client, std::span<const ControlLayout> layout) {
    for (const ControlLayout& row : layout) {
        QWidget* parent =
            row.container ? &control<QWidget>(client, QString::fromUtf8(row.container)) : &client;
        QWidget* made =
            makeControl(row.kind, QString::fromUtf8(row.caption ? row.caption : ""), parent);
        made->setObjectName(QString::fromUtf8(row.name));
        made->setGeometry(twipsToPixels(QRect(row.left, row.top, row.width, row.height)));
        if (row.toolTip) made->setToolTip(QString::fromUtf8(row.toolTip));
    }
}

QButtonGroup& optionGroup(QWidget& form, const QString& arrayName) {
    auto* group = new QButtonGroup(&form);
    group->setObjectName(arrayName);
    // Stops at the first missing index: with "opt(0)", "opt(1)" and "opt(3)" the group gets two
    // buttons.
    for (int index = 0;; ++index) {
        auto* button =
            form.findChild<QAbstractButton*>(QStringLiteral("%1(%2)").arg(arrayName).arg(index));
        if (!button) break;
        group->addButton(button, index);
    }
    return *group;
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    // The frame rectangle includes the title bar and borders, and move() also positions the frame,
    // so the whole window is centred. The available area leaves out space reserved by the desktop,
    // such as a taskbar.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

QFont formFont(qreal points) {
    const QString preferred = QStringLiteral("MS Sans Serif");
    QFont font;
    if (QFontDatabase::hasFamily(preferred)) {
        font = QFont(preferred);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStretch(QFont::SemiCondensed);
    }
    font.setPointSizeF(points);
    return font;
}

QFont fixedPitchFont(qreal points) {
    const QString preferred = QStringLiteral("Courier New");
    QFont font = QFontDatabase::hasFamily(preferred)
                     ? QFont(preferred)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

}  // namespace demo
