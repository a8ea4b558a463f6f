#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace demo {

// Which characters besides digits a numeric text box takes, once each.
struct NumericOptions {
    bool allowDecimal = false;
    bool allowDollar = false;
    bool allowMinus = false;
    bool allowPlus = false;
};

// Selects the whole text, unless the primary mouse button is down: then a click is giving the
// focus and places the caret itself.
void SelectAllText(QLineEdit& box);
void SelectAllText(QPlainTextEdit& box);

// Sets keyAscii to 0 (and beeps) when the typed character may not go into the box.
void FilterNumericKey(const QLineEdit& box, std::int16_t& keyAscii, const NumericOptions& options);
// After any change of the text: keeps it when it is numeric, otherwise puts back the last
// accepted text (kept in the box's tag), with the caret where it was, and beeps.
void FilterNumericChange(QLineEdit& box, const NumericOptions& options);

// The rules of the two filters, on the text alone.
bool IsNumericKeyAccepted(const QString& text, std::int16_t keyAscii,
                          const NumericOptions& options);
bool IsNumericText(const QString& text, const NumericOptions& options);

// The character a key press types, as the filters see it: copy, cut and paste are 3, 24 and 22,
// backspace 8; keys that type nothing (arrows, Delete, Enter, Esc, Tab) give nothing.
std::optional<std::int16_t> keyAsciiOf(const QKeyEvent& event);

// The box's last accepted text.
QString tagOf(const QLineEdit& box);
void setTag(QLineEdit& box, const QString& tag);

// Makes the box's whole text its content, read from the file; fails with the file error.
void LoadTextFileInto(const QString& path, QPlainTextEdit& box);
// Lines of the text as the box wraps it.
int TextLineCount(const QPlainTextEdit& box);
// Lines of the box's font that fit in its text area (rounded to the nearest, halves to even).
int VisibleLineCount(const QPlainTextEdit& box);

// Wiring used by the forms: select-all when the box gains the focus, and both numeric filters.
void selectAllOnFocus(QLineEdit& box);
void selectAllOnFocus(QPlainTextEdit& box);
void keepNumeric(QLineEdit& box, const NumericOptions& options);

}  // namespace demo
