/*
 * Field splitting and size formatting work on their arguments alone, while the file queries and
 * the set-up share the object errorReport() returns. Each query places a CallStackGuard on it
 * before touching the path. The set-up fills it in and lets no failure reach its caller.
 */
#include "transfer/Transfer.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/component/FailureGuard.h"
#include "platform/files/Files.h"
#include "platform/text/Unicode.h"
#include "transfer/DecimalText.h"
#include "transfer/ErrorReporting.h"

#ifndef SKIFFLINE_VERSION
#define SKIFFLINE_VERSION "0.0.0"
#endif

namespace skiffline {
namespace {

constexpr std::u16string_view kModule = u"Transfer";

// Only its address matters: dladdr() finds the loaded object that contains it, which is how the
// folder is learned.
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

// Runs of the separator count as one, and only its first character is used. For "  a b" with n =
// 2, field 1 spans 2 to 3, the next scan starts at 4, and "b" is returned.
std::u16string Word(std::u16string_view text, std::int32_t n, std::u16string_view separator) {
    if (n <= 0 || text.empty()) return {};
    // With nothing to split on, the whole text is field 1.
    if (separator.empty()) return n == 1 ? std::u16string(text) : std::u16string();
    const char16_t sep = separator.front();
    std::size_t i = 0;
    for (std::int32_t field = 1;; ++field) {
        while (i < text.size() && text[i] == sep) ++i;
        if (i == text.size()) return {};
        // The last field has no separator after it, so find() gives npos and min() cuts that to
        // the text's length.
        const std::size_t end = std::min(text.find(sep, i), text.size());
        if (field == n) return std::u16string(text.substr(i, end - i));
        i = end;
    }
}

std::u16string FormatBytes(std::int64_t n) {
    std::u16string text;
    appendByteCount(text, n, decimalMark());
    return text;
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
    // stat() succeeds on a folder too, but its st_size is no file length.
    if (S_ISDIR(st.st_mode)) throw platform::Error::standard(platform::errc::kPathFileAccess, path);
    return static_cast<std::int64_t>(st.st_size);
}

void SetupErrorReporting() noexcept {
    platform::ErrorReporter* report = nullptr;
    ignoringFailure([&] { report = &errorReport(); });
    if (!report) return;
    // These two share one guard: if describing the library throws, AppObject is not put.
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
