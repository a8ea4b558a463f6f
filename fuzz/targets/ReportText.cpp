// The error-report component's text path, from the caller's texts to the terminal and the log.
// A report built from arbitrary bytes starts with its heading, has no control character but its
// own line breaks, is well-formed UTF-8, holds no second heading line, and its head (failure and
// call stack, escaped) comes first. An environment entry shows its value only under a harmless
// name, and a password planted in an address or an option of such a value never shows. A log
// fed arbitrary earlier content and reports under arbitrary limits holds exactly what a model of
// the trimming rule says (the newest whole reports that fit, or the head of a lone report cut at
// a line with the marker), keeps its mode, refuses a planted link without touching it, leaves no
// temporary behind; screenshots are new files, and the oldest go first when over the limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brevant/EnvironmentRule.h"
#include "brevant/LogFolder.h"
#include "brevant/ReportText.h"
#include "fuzz/Folder.h"
#include "fuzz/FuzzInput.h"
#include "platform/text/ControlEscape.h"

namespace {

namespace fs = std::filesystem;
using brevant::Report;
using brevant::ReportInput;

const std::string kBoundary = std::string("\n") + brevant::kReportHeading + "\n";
const std::string kSecret = "Secret-42Zq";

std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// A well-formed UTF-8 line without control characters escapes to itself.
bool printableLines(std::string_view s) {
    for (std::size_t start = 0; start < s.size();) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view line = s.substr(start, end - start);
        if (platform::text::withControlsEscaped(line) != line) return false;
        start = end + 1;
    }
    return true;
}

ReportInput inputFrom(fuzz::Input& input) {
    ReportInput in;
    const std::uint8_t flags = input.byte();
    in.failure.number = static_cast<std::int32_t>(input.dword());
    in.application = {text(input.shortPiece()), text(input.shortPiece()), text(input.shortPiece()),
                      text(input.shortPiece())};
    in.failure.description = text(input.shortPiece());
    in.failure.source = text(input.shortPiece());
    for (int frames = input.byte() % 8; frames > 0; --frames) {
        in.callStack.push_back({text(input.shortPiece()), text(input.shortPiece())});
    }
    in.customInfo = text(input.shortPiece());
    in.sections.callStack = flags & 1;
    in.sections.lineNumber = flags & 2;
    return in;
}

void checkReport(fuzz::Input& input) {
    const ReportInput in = inputFrom(input);
    const Report report = brevant::buildReport(in);
    const std::string& t = report.text;
    FUZZ_CHECK(t.starts_with(std::string(brevant::kReportHeading) + "\n"));
    FUZZ_CHECK(t.ends_with("\n"));
    FUZZ_CHECK(printableLines(t));
    FUZZ_CHECK(!contains(t, kBoundary));
    FUZZ_CHECK(report.headSize <= t.size() && t[report.headSize - 1] == '\n');
    const std::string head = t.substr(0, report.headSize);
    using platform::text::withControlsEscaped;
    FUZZ_CHECK(contains(head, "\nError:        " + std::to_string(in.failure.number) + "\n"));
    FUZZ_CHECK(contains(head, "\nDescription:  " + withControlsEscaped(in.failure.description) +
                                  "\nSource:       " + withControlsEscaped(in.failure.source) +
                                  "\n"));
    if (in.sections.callStack) {
        std::string frames = "\n[Call stack, innermost first]\n";
        for (const auto& l : in.callStack) {
            frames += "  " + withControlsEscaped(l.module + "." + l.procedure) + "\n";
        }
        if (in.callStack.empty()) frames += "  (not available)\n";
        FUZZ_CHECK(head.ends_with(frames));
    }
    FUZZ_CHECK(in.customInfo.empty() == !contains(t, "\n[Custom information]\n"));
}

void checkEnvironment(fuzz::Input& input) {
    namespace env = brevant::environment;
    const std::string entry = text(input.shortPiece());
    const std::string shown = env::shownEntry(entry);
    const std::size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
    FUZZ_CHECK(shown == name + "=" +
                            (env::isHarmless(name) ? env::withCredentialsMasked(value)
                                                   : std::string(env::kHidden)));

    // A password in an address or an option of a harmless value never shows.
    static const std::array<const char*, 4> kHarmless = {"PATH", "HOME", "LC_ALL",
                                                         "XDG_CONFIG_HOME"};
    const std::string harmless = kHarmless[input.byte() % kHarmless.size()];
    const auto plain = [&] {
        std::string s = text(input.shortPiece());
        std::erase_if(s, [](char c) {
            return c == '/' || c == '@' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                   c == '\v' || c == '\f';
        });
        return s;
    };
    const std::string before = text(input.shortPiece()), user = plain(), host = plain(),
                      after = text(input.shortPiece());
    if (contains(before + user + host + after, kSecret.substr(0, 3))) return;
    for (const std::string& planted : {before + "://" + user + ":" + kSecret + "@" + host + after,
                                       before + " --password=" + kSecret + " " + after,
                                       before + " --api-token " + kSecret + " " + after,
                                       before + " -p" + kSecret + " " + after}) {
        FUZZ_CHECK(env::isHarmless(harmless));
        FUZZ_CHECK(!contains(env::shownEntry(harmless + "=" + planted), kSecret));
    }
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// What the log must hold after one report under sizeMax: the model of the trimming rule.
// Returns false for a lone report over the limit, which is checked by its properties.
bool expectedLog(const std::string& before, const Report& report, std::int32_t sizeMax,
                 std::string& expected) {
    const std::string& r = report.text;
    const std::size_t limit = sizeMax > 0 ? std::size_t(sizeMax) - 1 : 0;
    if (sizeMax <= 0 || before.size() + r.size() <= limit) {
        expected = before + r;
        return true;
    }
    if (r.size() > limit) return false;
    const std::size_t from = before.size() - (limit - r.size());
    const std::size_t at = before.find(kBoundary, from - 1);
    expected = (at == std::string::npos ? "" : before.substr(at + 1)) + r;
    return true;
}

void checkLoneReport(const std::string& log, const Report& report, std::int32_t sizeMax) {
    const std::string& r = report.text;
    const std::size_t limit = std::size_t(sizeMax) - 1;
    if (report.headSize == r.size()) {
        FUZZ_CHECK(log == r);
        return;
    }
    const std::string marker =
        "[The rest of this report was cut: the log is kept under LogSizeMax, " +
        std::to_string(sizeMax) + " bytes]\n";
    FUZZ_CHECK(log.ends_with(marker));
    const std::string kept = log.substr(0, log.size() - marker.size());
    FUZZ_CHECK(kept.size() >= report.headSize && r.starts_with(kept) && kept.ends_with("\n"));
    if (kept.size() > report.headSize) FUZZ_CHECK(log.size() <= limit);
    // As many lines as fit: the next one would not.
    const std::size_t next = r.find('\n', kept.size()) + 1;
    FUZZ_CHECK(next + marker.size() > limit);
}

struct Shot {
    fs::path path;
    std::string content;
};

void checkLog(fuzz::Input& input) {
    fuzz::Folder folder;
    const fs::path log = folder.path() / brevant::kLogFileName;
    const fs::path outside = folder.path() / "outside";
    std::string model;
    mode_t mode = 0600;
    if (input.byte() & 1) {
        model = text(input.shortPiece());
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
        if (fd < 0 || ::write(fd, model.data(), model.size()) != ssize_t(model.size()))
            std::abort();
        ::close(fd);
        mode = modeOf(log);
    }
    brevant::LogFolder logFolder(folder.path());
    std::vector<Shot> shots;
    const auto taken = std::chrono::system_clock::time_point(std::chrono::hours(480000));
    for (int step = 0; step < 24 && !input.empty(); ++step) {
        const std::uint8_t op = input.byte();
        const std::uint16_t size = input.word();
        const std::int32_t sizeMax = (op & 0x80) ? 0 : (op & 0x40) ? -1 : size % 6000;
        switch (op % 8) {
            default: {
                ReportInput in;
                in.time = taken;
                in.failure = {step, text(input.shortPiece()), "fuzz"};
                for (int frames = input.byte() % 6; frames > 0; --frames) {
                    in.callStack.push_back({"Module", text(input.shortPiece())});
                }
                const std::string line = text(input.shortPiece());
                for (int lines = input.byte() % 64; lines > 0; --lines)
                    in.customInfo += line + "\n";
                in.sections.callStack = true;
                const Report report = brevant::buildReport(in);
                logFolder.appendReport(report, sizeMax);
                const std::string now = readFile(log);
                std::string expected;
                if (expectedLog(model, report, sizeMax, expected)) {
                    FUZZ_CHECK(now == expected);
                } else {
                    checkLoneReport(now, report, sizeMax);
                }
                FUZZ_CHECK(modeOf(log) == mode);
                model = now;
                break;
            }
            case 6: {
                const std::string png(std::size_t(input.byte()) * 8, 'p');
                const fs::path saved =
                    logFolder.saveScreenshot(png, sizeMax, taken + std::chrono::milliseconds(step));
                FUZZ_CHECK(saved.parent_path() == folder.path() && readFile(saved) == png);
                FUZZ_CHECK(modeOf(saved) == 0600);
                shots.push_back({saved, png});
                // What is left is the newest pictures, the one just saved always among them, and
                // together with the log they are under the limit unless only that one is left.
                std::size_t total = model.size(), kept = 0;
                bool gap = false;
                for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
                    const bool exists = fs::exists(fs::symlink_status(it->path));
                    FUZZ_CHECK(!(exists && gap));
                    gap |= !exists;
                    if (exists) total += it->content.size(), ++kept;
                }
                if (sizeMax > 0 && kept > 1) FUZZ_CHECK(total < std::size_t(sizeMax));
                break;
            }
            case 7: {
                // A link planted at the log's name is refused and left as it is.
                std::error_code ec;
                fs::remove(log, ec);
                std::ofstream(outside) << "outside\n";
                fs::create_symlink(outside, log);
                bool refused = false;
                try {
                    logFolder.appendReport(brevant::buildReport(ReportInput{}), sizeMax);
                } catch (const brevant::LogFolderError& e) {
                    refused = contains(e.what(), "symbolic link");
                }
                FUZZ_CHECK(refused && fs::is_symlink(log) && readFile(outside) == "outside\n");
                fs::remove(log);
                model.clear();
                mode = 0600;
                break;
            }
        }
        // Nothing but the log, the pictures and the target's own file.
        for (const auto& e : fs::directory_iterator(folder.path())) {
            const std::string name = e.path().filename().string();
            FUZZ_CHECK(name == brevant::kLogFileName || name == "outside" ||
                       (name.starts_with("screenshot-") && name.ends_with(".png")));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input input(bytes, size);
    checkReport(input);
    checkEnvironment(input);
    checkLog(input);
    return 0;
}
