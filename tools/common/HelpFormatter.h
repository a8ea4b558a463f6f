#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Help as people read it, for both commands: lines wrapped to the width of the terminal it is
// shown on, option lines that name an option and its value without the parser's notes (value
// types, ranges, "Excludes: ..."), each set of options that exclude one another said once under
// the options, and usage lines as the command's documentation writes them where the generated ones
// would not say how the words go together.
namespace tools {

class HelpFormatter : public CLI::Formatter {
public:
    // The usage line(s) of a command, after "Usage: ".
    void setUsage(const CLI::App* app, std::string usage) { usages_[app] = std::move(usage); }

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_footer(const CLI::App* app) const override;

private:
    std::map<const CLI::App*, std::string> usages_;
};

// Each line of `text` longer than `width` broken at blanks; the pieces after the first start
// where the line's text column does (an option's description), or at its indentation. 0: as it
// is.
std::string wrapLines(std::string_view text, std::size_t width);

// The width help is wrapped to: the terminal's that standard output is, at most 100 columns, or
// $COLUMNS; a terminal that does not say gets 80, and a pipe (where a reader searches the text,
// or a pager wraps it) whole lines: 0.
std::size_t helpWidth();

}  // namespace tools
