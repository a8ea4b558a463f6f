#include "tools/common/HelpFormatter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace tools {
namespace {

constexpr std::size_t kWidest = 100;
constexpr std::size_t kUsual = 80;

// "--key, --key-file, --key-env and --ask-key".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// The sets of options that exclude one another, once each, in the order the command declares
// them.
std::string exclusions(const CLI::App& app) {
    std::set<std::set<const CLI::Option*>> seen;
    std::string text;
    for (const CLI::Option* option : app.get_options()) {
        const auto excluded = option->get_excludes();  // a copy each time it is asked
        if (excluded.empty()) continue;
        std::set<const CLI::Option*> group(excluded.begin(), excluded.end());
        group.insert(option);
        if (!seen.insert(group).second) continue;
        std::vector<std::string> names;
        for (const CLI::Option* member : app.get_options()) {
            if (group.contains(member)) names.push_back(member->get_name());
        }
        text += listed(names) +
                (names.size() == 2 ? " exclude each other.\n" : " exclude one another.\n");
    }
    return text;
}

// Where the text of an indented line goes on: after the run of blanks that follows its first
// word (an option's description column), else at its indentation.
std::size_t continuation(std::string_view line) {
    constexpr std::string_view kUsage = "Usage: ";
    if (line.starts_with(kUsage)) return kUsage.size();
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == 0 || indent == std::string_view::npos) return 0;
    const std::size_t gap = line.find("  ", indent);
    if (gap != std::string_view::npos) {
        const std::size_t column = line.find_first_not_of(' ', gap);
        if (column != std::string_view::npos && column <= line.size() / 2 + indent) return column;
    }
    return indent;
}

// The line in pieces of at most `width` (a word longer than that alone on its piece), without
// its line break.
void wrapLine(std::string_view line, std::size_t width, std::string& out) {
    const std::size_t indent = std::min(continuation(line), width * 2 / 3);
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t lead = first ? 0 : indent;
        const std::size_t room = width - lead;
        if (line.size() - start <= room) {
            out.append(lead, ' ').append(line.substr(start));
            return;
        }
        // The last blank that leaves the piece within the room, past the line's own indentation.
        const std::size_t floor = first ? line.find_first_not_of(' ') : start;
        std::size_t cut = line.rfind(' ', start + room);
        if (cut == std::string_view::npos || cut <= floor) cut = line.find(' ', start + room);
        if (cut == std::string_view::npos) {
            out.append(lead, ' ').append(line.substr(start));
            return;
        }
        out.append(lead, ' ').append(line.substr(start, cut - start)).push_back('\n');
        start = line.find_first_not_of(' ', cut);
        if (start == std::string_view::npos) return;
    }
}

}  // namespace

std::string wrapLines(std::string_view text, std::size_t width) {
    if (width == 0) return std::string(text);
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.size() > width) {
            wrapLine(line, width, out);
        } else {
            out.append(line);
        }
        if (end != std::string_view::npos) out.push_back('\n');
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::size_t helpWidth() {
    winsize size{};
    if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return std::min<std::size_t>(size.ws_col, kWidest);
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const long given = std::strtol(columns, nullptr, 10);
        if (given > 20) return std::min<std::size_t>(static_cast<std::size_t>(given), kWidest);
    }
    return ::isatty(STDOUT_FILENO) == 1 ? kUsual : 0;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    return wrapLines(CLI::Formatter::make_help(app, std::move(name), mode), helpWidth());
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    const auto it = usages_.find(app);
    if (it == usages_.end()) return CLI::Formatter::make_usage(app, std::move(name));
    return "Usage: " + it->second + "\n";
}

// The option's names and the name of its value ("--jobs N", "--key-file PATH"), without the
// checks the parser adds to it ("N:POSITIVE", "INT:INT in [1 - 65535]"); a positional's name
// alone, since the usage line says what it takes.
std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
    std::string left = make_option_name(option, isPositional);
    if (!isPositional && option->get_type_size() != 0) {
        const std::string type = option->get_type_name();
        left += " " + type.substr(0, type.find(':'));
        if (option->get_expected_max() == CLI::detail::expected_max_vector_size) left += " ...";
    }
    std::stringstream out;
    CLI::detail::format_help(out, left, make_option_desc(option), column_width_);
    return out.str();
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string excluding = exclusions(*app);
    const std::string footer = CLI::Formatter::make_footer(app);
    if (excluding.empty()) return footer;
    return excluding + (footer.empty() ? "" : "\n" + footer);
}

}  // namespace tools
