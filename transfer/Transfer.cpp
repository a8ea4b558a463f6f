#include "transfer/Transfer.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QLocale>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "brevant/ErrorReportId.h"
#include "platform/component/FailureGuard.h"
#include "platform/component/Registry.h"
#include "platform/files/Files.h"
#include "platform/text/Unicode.h"

#ifndef SKIFFLINE_VERSION
#define SKIFFLINE_VERSION "0.0.0"
#endif

namespace skiffline {
namespace {

constexpr std::u16string_view kModule = u"Transfer";

// unit is a power of two, fractionDigits 1 or 2: the exact quotient n / unit rounded half away
// from zero to that many digits, as a number pattern ("0.0", "0.00") shows it.
std::u16string formatQuotient(std::uint64_t n, std::uint64_t unit, int fractionDigits) {
    const std::uint64_t scale = fractionDigits == 1 ? 10 : 100;
    const std::uint64_t whole = n / unit;
    const std::uint64_t rest = n % unit;  // below 2^20, so rest * scale cannot overflow
    const std::uint64_t scaled = whole * scale + (rest * scale + unit / 2) / unit;
    std::u16string fraction = decimalText(scaled % scale);
    fraction.insert(0, static_cast<std::size_t>(fractionDigits) - fraction.size(), u'0');
    return decimalText(scaled / scale) + decimalMark() + fraction;
}

int anchorInLibrary;

// The name, folder, version and title of the loaded library, as the dynamic loader knows it.
void describeLibrary(platform::AppInfo& info) {
    info.setName(u"Skiffline");
    info.setTitle(u"Skiffline");
    info.setVersion(platform::text::fromUtf8(SKIFFLINE_VERSION));
    Dl_info loaded{};
    if (dladdr(&anchorInLibrary, &loaded) && loaded.dli_fname) {
        std::error_code ec;
        const auto file = std::filesystem::canonical(loaded.dli_fname, ec);
        if (!ec) info.setPath(platform::text::fromUtf8(file.parent_path().string()));
    }
}

}  // namespace

char16_t decimalMark() {
    const QString mark = QLocale().decimalPoint();
    return mark.isEmpty() ? u'.' : static_cast<char16_t>(mark.at(0).unicode());
}

std::u16string Word(std::u16string_view text, std::int32_t n, std::u16string_view separator) {
    if (n <= 0 || text.empty()) return {};
    if (separator.empty()) return n == 1 ? std::u16string(text) : std::u16string();
    const char16_t sep = separator.front();
    std::size_t i = 0;
    for (std::int32_t field = 1;; ++field) {
        while (i < text.size() && text[i] == sep) ++i;
        if (i == text.size()) return {};
        const std::size_t end = std::min(text.find(sep, i), text.size());
        if (field == n) return std::u16string(text.substr(i, end - i));
        i = end;
    }
}

std::u16string FormatBytes(std::int64_t n) {
    constexpr std::int64_t kKilo = 1024;
    constexpr std::int64_t kMega = 1048576;
    if (n < kKilo) {
        const bool negative = n < 0;
        // The magnitude in unsigned arithmetic, so that the most negative count has one too.
        const std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        return (negative ? u"-" : u"") + decimalText(magnitude) + u" b";
    }
    const auto u = static_cast<std::uint64_t>(n);
    if (n < kMega) return formatQuotient(u, kKilo, 1) + u" kb";
    return formatQuotient(u, kMega, 2) + u" mb";
}

std::u16string decimalText(std::uint64_t n) {
    char16_t digits[20];
    std::size_t at = std::size(digits);
    do {
        digits[--at] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    return std::u16string(digits + at, std::size(digits) - at);
}

std::int32_t takeCount(std::uint64_t& counter) {
    const std::uint64_t count = std::exchange(counter, 0);
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::u16string errorStats(std::int32_t number, std::u16string_view description) {
    const bool negative = number < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(number))
                 : static_cast<std::uint64_t>(number);
    return (negative ? u"-" : u"") + decimalText(magnitude) + u" : " + std::u16string(description);
}

std::u16string closedByPeerStats() {
    // 10053 is the socket layer's number for a connection the remote host closed.
    return errorStats(10053,
                      u"The remote host closed the connection before the transfer was complete");
}

std::u16string timeLimitStats(std::int32_t ms, std::u16string_view peer,
                              std::u16string_view awaited, bool bytesCame) {
    const std::u16string limit = ms % 1000 == 0
                                     ? decimalText(static_cast<std::uint64_t>(ms / 1000)) + u" s"
                                     : decimalText(static_cast<std::uint64_t>(ms)) + u" ms";
    const std::u16string what =
        bytesCame ? u"nothing from " + std::u16string(peer) + u" moved the transfer on"
                  : u"no byte came from " + std::u16string(peer);
    return errorStats(kTimeLimitError, u"The time limit of " + limit + u" ran out: " + what +
                                           u" while waiting for " + std::u16string(awaited));
}

std::int32_t checkedTimeLimit(std::int32_t ms) {
    if (ms < 0)
        throw platform::Error::standard(platform::errc::kInvalidCall, std::u16string(kErrorSource));
    return ms;
}

std::int32_t percentOf(std::uint64_t done, std::uint64_t total) {
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

std::u16string progressText(std::uint64_t done, std::uint64_t total) {
    return FormatBytes(static_cast<std::int64_t>(done)) + u" / " +
           FormatBytes(static_cast<std::int64_t>(total));
}

bool isValidFile(const std::u16string& path) {
    platform::CallStackGuard guard(errorReport(), kModule, u"isValidFile");
    return platform::files::isRegularFile(platform::files::toPath(path));
}

std::int64_t GetFileSize(const std::u16string& path) {
    platform::CallStackGuard guard(errorReport(), kModule, u"GetFileSize");
    const auto native = platform::files::toPath(path);
    struct stat st {};
    if (native.empty()) throw platform::Error::standard(platform::errc::kFileNotFound, path);
    if (::stat(native.c_str(), &st) != 0) throw platform::Error::fromErrno(errno, path);
    if (S_ISDIR(st.st_mode)) throw platform::Error::standard(platform::errc::kPathFileAccess, path);
    return static_cast<std::int64_t>(st.st_size);
}

platform::ErrorReporter& errorReport() {
    // The registry's per-thread state is touched first so that it is made before, and therefore
    // torn down after, the component it creates for this reporter.
    thread_local const std::size_t registryReady = platform::loadedLibraryCount();
    thread_local platform::ErrorReporter reporter{std::string(brevant::kErrorReportProgId)};
    (void)registryReady;
    return reporter;
}

void SetupErrorReporting() noexcept {
    platform::ErrorReporter* report = nullptr;
    ignoringFailure([&] { report = &errorReport(); });
    if (!report) return;
    ignoringFailure([&] {
        describeLibrary(report->appInfo());
        report->put("AppObject", platform::Variant(platform::ObjectRef(report->appInfoObject())));
    });
    ignoringFailure([&] {
        report->put("ErrObject",
                    platform::Variant(platform::ObjectRef(report->errorRecordObject())));
    });
    for (const char* flag : {"CallStack", "MemInfo", "OptionsMenu", "SysInfo"}) {
        ignoringFailure([&] { report->put(flag, platform::Variant(true)); });
    }
}

}  // namespace skiffline
