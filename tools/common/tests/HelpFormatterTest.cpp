// Help as both commands print it: wrapped to the width it is shown at, without the parser's
// notes, each set of exclusive options said once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tools/common/HelpFormatter.h"

namespace tools {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The width of 24 decides each case by one word. "one two three four five" is 23 characters, and "
// six" would make 27, so it moves down. The text of "  --key TEXT   the key" starts at column 15,
// so its further lines are indented by 15 blanks, and "text that" then fills the 24 exactly. A
// usage line goes on under the first word after "Usage: ", at column 7.
TEST(HelpWrapping, LongLinesBreakAtBlanksAndGoOnAtTheirTextColumn) {
    const std::pair<std::string, std::string> cases[] = {
        {"short line\n", "short line\n"},
        {"one two three four five six", "one two three four five\nsix"},
        {"  --key TEXT   the key text that is long",
         "  --key TEXT   the key\n               text that\n               is long"},
        {"Usage: prog a b c d e f g h i j", "Usage: prog a b c d e f\n       g h i j"},
        {"unbreakable-word-longer-than-the-width", "unbreakable-word-longer-than-the-width"},
    };
    for (const auto& [text, wrapped] : cases) EXPECT_EQ(wrapLines(text, 24), wrapped) << text;
    EXPECT_EQ(wrapLines("a b c d e f", 0), "a b c d e f") << "0 keeps lines whole";
}

TEST(HelpFormatter, NamesOptionsWithoutTheParsersNotesAndSaysExclusionsOnce) {
    CLI::App app{"a program that does something", "prog"};
    const auto formatter = std::make_shared<HelpFormatter>();
    app.formatter(formatter);
    std::string a, b, c;
    bool g = false;
    int port = 0;
    unsigned jobs = 0;
    auto* first = app.add_option("--alpha", a, "the first way to say it")->type_name("TEXT");
    auto* second = app.add_option("--beta", b, "the second way")->type_name("PATH");
    auto* third = app.add_flag("--gamma", g, "the third way");
    // Together the two calls make every pair of the three options exclusive, so the help can state
    // them as one set.
    first->excludes(second, third);
    second->excludes(third);
    app.add_option("--port", port, "a port")->type_name("N")->check(CLI::Range(0, 65535));
    app.add_option("--jobs", jobs, "how many at once")->type_name("N")->check(CLI::PositiveNumber);
    app.add_option("FILE", c, "the file " + std::string(120, 'x').replace(60, 1, " "))->required();
    app.footer(
        "A footer paragraph that is long enough to need more than one line of sixty "
        "columns when it is wrapped.");
    // COLUMNS is set only around the one help() call, so other tests in this process don't inherit
    // the narrow width.
    setenv("COLUMNS", "60", 1);
    const std::string help = app.help();
    unsetenv("COLUMNS");

    for (const char* noise : {"Excludes", "INT in", "POSITIVE", "REQUIRED", "FILE TEXT"}) {
        EXPECT_THAT(help, Not(HasSubstr(noise))) << help;
    }
    // The blank after each type name matters: a range or check note stuck to the name would break
    // the match.
    for (const char* named : {"  --alpha TEXT ", "  --beta PATH ", "  --port N ", "  --jobs N "}) {
        EXPECT_THAT(help, HasSubstr(named)) << help;
    }
    EXPECT_THAT(help, HasSubstr("--alpha, --beta and --gamma exclude one another.\n"));
    // First and last place of the word agree when it occurs once, but also when it is absent; the
    // expectation before this one rules out the second case.
    EXPECT_EQ(help.find("exclude"), help.rfind("exclude")) << "said once";
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx") != line.npos) {
            continue;  // a word longer than the width stays whole
        }
        EXPECT_LE(line.size(), 60u) << line;
    }
}

}  // namespace
}  // namespace tools
