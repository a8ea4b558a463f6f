#include "transfer/DecimalText.h"

#include <QLocale>
#include <iterator>
#include <optional>

namespace skiffline {
namespace {

// unit is a power of two, fractionDigits 1 or 2: the exact quotient n / unit rounded half away
// from zero to that many digits, as a number pattern ("0.0", "0.00") shows it.
void appendQuotient(std::u16string& text, std::uint64_t n, std::uint64_t unit, int fractionDigits,
                    char16_t mark) {
    const std::uint64_t scale = fractionDigits == 1 ? 10 : 100;
    const std::uint64_t whole = n / unit;
    const std::uint64_t rest = n % unit;  // below 2^20, so rest * scale cannot overflow
    const std::uint64_t scaled = whole * scale + (rest * scale + unit / 2) / unit;
    appendDecimal(text, scaled / scale);
    text += mark;
    const std::uint64_t fraction = scaled % scale;
    if (fractionDigits == 2 && fraction < 10) text += u'0';
    appendDecimal(text, fraction);
}

char16_t markOf(const QLocale& locale) {
    const QString mark = locale.decimalPoint();
    return mark.isEmpty() ? u'.' : static_cast<char16_t>(mark.at(0).unicode());
}

}  // namespace

void appendDecimal(std::u16string& text, std::uint64_t n) {
    char16_t digits[20];
    std::size_t at = std::size(digits);
    do {
        digits[--at] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    text.append(digits + at, std::size(digits) - at);
}

std::u16string decimalText(std::uint64_t n) {
    std::u16string text;
    appendDecimal(text, n);
    return text;
}

char16_t decimalMark() {
    // Every chunk's Transfered text shows the mark, and asking the locale for it costs more than
    // the rest of that text (the system locale answers through a query and a string). It is
    // asked again only when the default locale is another than the one it came from.
    struct Taken {
        QLocale locale;
        char16_t mark;
    };
    thread_local std::optional<Taken> taken;
    const QLocale now;
    if (!taken || taken->locale != now) taken = Taken{now, markOf(now)};
    return taken->mark;
}

void appendByteCount(std::u16string& text, std::int64_t n, char16_t mark) {
    constexpr std::int64_t kKilo = 1024;
    constexpr std::int64_t kMega = 1048576;
    if (n < kKilo) {
        // The magnitude in unsigned arithmetic, so that the most negative count has one too.
        if (n < 0) text += u'-';
        appendDecimal(text,
                      n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
        text += u" b";
        return;
    }
    const auto u = static_cast<std::uint64_t>(n);
    if (n < kMega) {
        appendQuotient(text, u, kKilo, 1, mark);
        text += u" kb";
    } else {
        appendQuotient(text, u, kMega, 2, mark);
        text += u" mb";
    }
}

}  // namespace skiffline
