/*
 * Builds a dialog with a read-only text box above its buttons and lays them out again at each
 * resize. The constructor creates the controls from a layout table, finds them by name and sets
 * window size, font, scrolling and colours. On a resize the current pixel geometry is turned into
 * twips, passed through resizedViewer, which touches no widget, and turned back into pixels. Each
 * layout therefore starts from the previous one, and a size that was skipped carries over.
 */
#include "demo/ViewerForm.h"

#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPushButton>

#include "demo/ProgramIcon.h"

namespace demo {
namespace {

constexpr int kTextMarginRight = 375;  // the form's outer width less the text box's
constexpr int kButtonGap = 100;
constexpr int kTextGap = 200;
constexpr qreal kTextPoints = 9.6;

QRect twipsOf(const QWidget& w) {
    const QRect g = w.geometry();
    return {pixelsToTwips(g.x()), pixelsToTwips(g.y()), pixelsToTwips(g.width()),
            pixelsToTwips(g.height())};
}

}  // namespace

// The order matters: OK is placed from the bottom edge, the copy button from OK, and the text
// height from whichever is higher. With an outer width of 6375, an inner size of 6255 x 4000, OK
// 1200 x 400 and a copy button 400 high, the text is 6000 wide, OK goes to (2527, 3500), the copy
// button to 3000 and the text height becomes 2800.
ViewerGeometry resizedViewer(ViewerGeometry g, int outerWidth, int innerWidth, int innerHeight) {
    const auto setWidth = [](QRect& r, int width) {
        if (width >= 0) r.setWidth(width);
    };
    const auto setHeight = [](QRect& r, int height) {
        if (height >= 0) r.setHeight(height);
    };
    setWidth(g.text, outerWidth - kTextMarginRight);
    // Uses the text's width as it now stands, so when the step above was skipped the copy button
    // matches the width the text kept.
    if (g.copy) setWidth(*g.copy, g.text.width());
    g.ok.moveLeft((innerWidth - g.ok.width()) / 2);
    g.ok.moveTop(innerHeight - (g.ok.height() + kButtonGap));
    if (g.copy) g.copy->moveTop(g.ok.top() - (g.copy->height() + kButtonGap));
    setHeight(g.text, (g.copy ? g.copy->top() : g.ok.top()) - kTextGap);
    return g;
}

ViewerForm::ViewerForm(std::span<const ControlLayout> layout, QSize designSize,
                       const ViewerStyle& style, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint |
                          (style.minimisable ? Qt::WindowMinimizeButtonHint : Qt::WindowType(0))) {
    setFont(formFont());
    buildControls(*this, layout);
    // The pointers must be set before a resize event arrives, because resizeEvent uses the text
    // box and OK without a null check. The copy button is looked up with findChild instead, as its
    // absence is allowed.
    text1_ = &control<QPlainTextEdit>(*this, QStringLiteral("Text1"));
    cmdOK_ = &control<QPushButton>(*this, QStringLiteral("cmdOK"));
    cmdCopy_ = findChild<QPushButton*>(QStringLiteral("cmdCopy"));

    setWindowIcon(programIcon());
    resize(twipsToPixels(designSize.width()), twipsToPixels(designSize.height()));
    centreOnScreen(*this);

    text1_->setLineWrapMode(style.wrapLines ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    text1_->setHorizontalScrollBarPolicy(style.wrapLines ? Qt::ScrollBarAlwaysOff
                                                         : Qt::ScrollBarAlwaysOn);
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1_->setReadOnly(true);
    text1_->setFont(fixedPitchFont(kTextPoints));
    // The selection stays visible while the focus is elsewhere (on the buttons).
    QPalette palette = text1_->palette();
    if (style.whiteBackground) {
        palette.setColor(QPalette::Base, Qt::white);
        // Set along with the white base, so that a dark system theme doesn't leave light text on
        // white.
        palette.setColor(QPalette::Text, Qt::black);
    } else {
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    }
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    text1_->setPalette(palette);

    cmdOK_->setDefault(true);  // Enter; Esc closes the dialog as well
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
}

// Measures the font in use at the time of the call, so it has to run after the font is set and
// again if the font changes.
void ViewerForm::setTabStops() {
    text1_->setTabStopDistance(2 * QFontMetricsF(text1_->font()).averageCharWidth());
}

void ViewerForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const ViewerGeometry before{twipsOf(*text1_),
                                cmdCopy_ ? std::optional(twipsOf(*cmdCopy_)) : std::nullopt,
                                twipsOf(*cmdOK_)};
    const ViewerGeometry after = resizedViewer(before, pixelsToTwips(frameGeometry().width()),
                                               pixelsToTwips(width()), pixelsToTwips(height()));
    text1_->setGeometry(twipsToPixels(after.text));
    // The copy rectangle has a value exactly when the button exists: it was filled from the button
    // above, and resizedViewer neither adds nor removes it.
    if (cmdCopy_) cmdCopy_->setGeometry(twipsToPixels(*after.copy));
    cmdOK_->setGeometry(twipsToPixels(after.ok));
}

}  // namespace demo
