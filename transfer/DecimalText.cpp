#include "transfer/DecimalText.h"

#include <QLocale>
#include <iterator>

namespace skiffline {

std::u16string decimalText(std::uint64_t n) {
    char16_t digits[20];
    std::size_t at = std::size(digits);
    do {
        digits[--at] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    return std::u16string(digits + at, std::size(digits) - at);
}

char16_t decimalMark() {
    const QString mark = QLocale().decimalPoint();
    return mark.isEmpty() ? u'.' : static_cast<char16_t>(mark.at(0).unicode());
}

}  // namespace skiffline
