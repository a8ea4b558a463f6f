#include "platform/component/Utf8.h"

#include "platform/component/Error.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"

namespace platform {

std::u16string utf16(std::string_view utf8) {
    return text::fromUtf8(utf8);
}

std::string utf8(std::u16string_view text) {
    return text::toUtf8(text);
}

bool fitsCodePage(std::u16string_view text) {
    return text::fitsAnsi(text);
}

void checkKeyFitsCodePage(std::u16string_view key, std::u16string_view source) {
    if (fitsCodePage(key)) return;
    throw Error::standard(
        errc::kInvalidCall, std::u16string(source),
        u"the key holds characters outside the Windows-1252 code page the classes use");
}

}  // namespace platform
