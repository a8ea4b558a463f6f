#include "transfer/OpenSsl.h"

#include <openssl/err.h>

namespace skiffline::openssl {

std::string lastError(const std::string& otherwise) {
    // The first error is the cause; those after it are the callers that passed it on.
    const unsigned long first = ERR_get_error();
    ERR_clear_error();
    if (first == 0) return otherwise;
    const char* reason = ERR_reason_error_string(first);
    return reason ? reason : otherwise;
}

}  // namespace skiffline::openssl
