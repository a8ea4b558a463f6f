#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Hosts speak UTF-8 at their edge; published texts are UTF-16. Ill-formed input becomes U+FFFD
// rather than failing, since both directions are used on outside data.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace platform::text
