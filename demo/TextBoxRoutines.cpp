/*
 * Keeps text boxes numeric, selects their text on focus, loads files into them and counts their
 * lines. Numeric input passes two stages: an event filter judges each key press before the box
 * sees it, and a textChanged handler judges the whole text after a change, however it came about.
 * The second stage stores each accepted text in a property on the box and goes back to it when a
 * change is refused. The line counts are worked out from the box's font, size and settings, so
 * they don't depend on its having been shown.
 */
#include "demo/TextBoxRoutines.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "demo/AppRoutines.h"
#include "demo/MouseRoutines.h"
#include "platform/files/Files.h"
#include "platform/text/CodePage.h"

namespace demo {
namespace {

// Set while FilterNumericChange puts the last accepted text back, so that it does not filter
// its own change.
thread_local bool filterGuard = false;

constexpr char kTagProperty[] = "Tag";

constexpr std::int16_t kCopy = 3;
constexpr std::int16_t kBackspace = 8;
constexpr std::int16_t kPaste = 22;
constexpr std::int16_t kCut = 24;

// ASCII digits only; QChar's own isDigit would also take digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Text files made here are UTF-8; older ones are in the ANSI code page.
QString decodeTextFile(const platform::files::Bytes& bytes) {
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held for a next call. A lone byte E9 before a plain letter, for instance, is not valid UTF-8
    // and sends the whole file to the ANSI route.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;
    return QString::fromStdU16String(platform::text::fromAnsi(bytes));
}

// The area the box draws its text in.
QSizeF formattingArea(const QPlainTextEdit& box) {
    // The contents rectangle already leaves out the frame. Scroll bars are taken off only when
    // their policy is always on, and by their size hint, which is available before the box is laid
    // out.
    QSizeF area = box.contentsRect().size();
    if (box.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) {
        area.rwidth() -= box.verticalScrollBar()->sizeHint().width();
    }
    if (box.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) {
        area.rheight() -= box.horizontalScrollBar()->sizeHint().height();
    }
    // The margin applies on both sides: a document margin of 4 takes 8 pixels off the width and
    // off the height. A box smaller than that gives 0, not a negative size.
    const qreal margin = 2 * box.document()->documentMargin();
    return {std::max<qreal>(0, area.width() - margin), std::max<qreal>(0, area.height() - margin)};
}

class SelectAllOnFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            if (auto* line = qobject_cast<QLineEdit*>(watched)) SelectAllText(*line);
            if (auto* multi = qobject_cast<QPlainTextEdit*>(watched)) SelectAllText(*multi);
        }
        // The event is never consumed, so the box still does its own focus handling.
        return false;
    }
};

class NumericKeyFilter final : public QObject {
public:
    // The box is also the parent and deletes the filter, so the reference stays good for the
    // filter's life. The options are copied because the caller's may not last as long.
    NumericKeyFilter(QLineEdit& box, const NumericOptions& options)
        : QObject(&box), box_(box), options_(options) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto key = keyAsciiOf(*static_cast<QKeyEvent*>(event));
        if (!key) return false;
        FilterNumericKey(box_, *key, options_);
        // A key set to 0 was refused, and returning true keeps it from the box. Keys without a
        // character left earlier and reach the box unjudged.
        return *key == 0;
    }

private:
    QLineEdit& box_;
    NumericOptions options_;
};

}  // namespace

void SelectAllText(QLineEdit& box) {
    if (IsMouseButtonDown(MouseButton::Left)) return;
    box.setSelection(0, static_cast<int>(box.text().size()));
}

void SelectAllText(QPlainTextEdit& box) {
    if (IsMouseButtonDown(MouseButton::Left)) return;
    box.selectAll();
}

bool IsNumericKeyAccepted(const QString& text, std::int16_t keyAscii, const NumericOptions& o) {
    // Looks only at whether the character is already there, not at where the new one would go.
    // With minus allowed, typing '-' after "12" passes here; it is IsNumericText that then refuses
    // "12-".
    const auto once = [&](bool allowed, QChar c) { return allowed && !text.contains(c); };
    switch (keyAscii) {
        // Editing keys pass whatever the options say; what a paste brings in is judged once the
        // text has changed.
        case kCopy:
        case kBackspace:
        case kPaste:
        case kCut:
            return true;
        case '$':
            return once(o.allowDollar, u'$');
        case '+':
            return once(o.allowPlus, u'+');
        case '-':
            return once(o.allowMinus, u'-');
        case '.':
            return once(o.allowDecimal, u'.');
        default:
            return keyAscii >= '0' && keyAscii <= '9';
    }
}

// Accepts the empty text and unfinished ones such as "-" or ".", since a user passes through them
// while typing. A sign or a dollar may stand first, or second after the other: with both allowed,
// "-$5" and "$-5" pass, but "--5" fails because its second '-' is at position 2 with no dollar
// seen.
bool IsNumericText(const QString& text, const NumericOptions& o) {
    bool signSeen = false;
    bool dollarSeen = false;
    bool pointSeen = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        const qsizetype position = at + 1;
        bool good = false;
        if (isDigit(c)) {
            good = true;
        } else if (c == u'.') {
            good = o.allowDecimal && !pointSeen;
            pointSeen = true;
        } else if (c == u'$') {
            good = o.allowDollar && (position == 1 || (signSeen && position == 2));
            dollarSeen = true;
        } else if (c == u'-' || c == u'+') {
            const bool allowed = c == u'-' ? o.allowMinus : o.allowPlus;
            good = allowed && (position == 1 || (dollarSeen && position == 2));
            signSeen = true;
        }
        if (!good) return false;
    }
    return true;
}

// The shortcuts are tested first, through the platform's own key bindings, so that other bindings
// for copy, cut and paste map to the same codes.
std::optional<std::int16_t> keyAsciiOf(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Copy)) return kCopy;
    if (event.matches(QKeySequence::Paste)) return kPaste;
    if (event.matches(QKeySequence::Cut)) return kCut;
    switch (event.key()) {
        case Qt::Key_Backspace:
            return kBackspace;
        // Several of these keys do carry text, such as a carriage return or a tab. Passed on as
        // characters they would be refused as non-numeric, and the user could not leave the box or
        // delete with them.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
            return std::nullopt;
        default:
            break;
    }
    const QString typed = event.text();
    if (typed.isEmpty()) return std::nullopt;
    // Characters beyond 16 bits' signed range come out negative, and no filter accepts them.
    return static_cast<std::int16_t>(typed.front().unicode());
}

// The 0 written here is the refusal signal that NumericKeyFilter reads; an accepted key is left
// unchanged.
void FilterNumericKey(const QLineEdit& box, std::int16_t& keyAscii, const NumericOptions& options) {
    if (IsNumericKeyAccepted(box.text(), keyAscii, options)) return;
    keyAscii = 0;
    Beep();
}

void FilterNumericChange(QLineEdit& box, const NumericOptions& options) {
    // The setText call below emits textChanged before it returns, which calls this function again;
    // the guard makes that inner call do nothing.
    if (filterGuard) return;
    const QString text = box.text();
    if (IsNumericText(text, options)) {
        setTag(box, text);
        return;
    }
    // Both must be read before setText, which moves the caret to the end. Example: "12.5" is
    // accepted and an 'a' typed after the 2 gives "12a.5", caret 3, length 5; the caret goes back
    // to 3 + 4 - 5 = 2.
    const auto caret = box.cursorPosition();
    const auto length = text.size();
    const QString accepted = tagOf(box);
    filterGuard = true;
    box.setText(accepted);
    filterGuard = false;
    // Back where it was, less what the rejected change added; never outside the text.
    const auto restored =
        std::clamp<qsizetype>(caret + accepted.size() - length, 0, accepted.size());
    box.setCursorPosition(static_cast<int>(restored));
    box.update();
    Beep();
}

// A box that has no tag yet gives an empty string, so a first change that is refused empties it.
QString tagOf(const QLineEdit& box) {
    return box.property(kTagProperty).toString();
}
void setTag(QLineEdit& box, const QString& tag) {
    box.setProperty(kTagProperty, tag);
}

void LoadTextFileInto(const QString& path, QPlainTextEdit& box) {
    const auto bytes =
        platform::files::readWholeFile(platform::files::toPath(path.toStdU16String()));
    // Reached only after the whole file has been read, so a failed read leaves the box's old text
    // in place.
    box.setPlainText(decodeTextFile(bytes));
}

int TextLineCount(const QPlainTextEdit& box) {
    const QTextDocument& document = *box.document();
    // Without wrapping each block is one line, and an empty document still has one block, so the
    // result is at least 1.
    if (box.lineWrapMode() == QPlainTextEdit::NoWrap) return document.blockCount();
    // Measured here rather than read from the box's own layout, which exists only once the box
    // has been shown at its size.
    const qreal width = formattingArea(box).width();
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), box.font());
        // Brings in the document's wrap mode and tab stops, which affect where lines break.
        layout.setTextOption(document.defaultTextOption());
        layout.beginLayout();
        // A line needs its width before the next is created, because the next starts where this
        // one ended. An empty block still yields one line.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

int VisibleLineCount(const QPlainTextEdit& box) {
    const qreal lineHeight = QFontMetricsF(box.font()).lineSpacing();
    // With a line spacing of 16, a height of 104 gives 6.5 and so 6 lines, while 120 gives 7.5 and
    // so 8.
    return static_cast<int>(std::nearbyint(formattingArea(box).height() / lineHeight));
}

void selectAllOnFocus(QLineEdit& box) {
    box.installEventFilter(new SelectAllOnFocus(&box));
}
void selectAllOnFocus(QPlainTextEdit& box) {
    box.installEventFilter(new SelectAllOnFocus(&box));
}

// Call it once per box: each call adds another filter and another connection. Text already in the
// box isn't checked until it next changes. The options are captured by value, as the handler
// outlives this call.
void keepNumeric(QLineEdit& box, const NumericOptions& options) {
    box.installEventFilter(new NumericKeyFilter(box, options));
    QObject::connect(&box, &QLineEdit::textChanged, &box,
                     [&box, options] { FilterNumericChange(box, options); });
}

}  // namespace demo
