#include "tools/common/CommandLine.h"

#include <algorithm>

#include "tools/common/HelpFormatter.h"
#include "tools/common/Literal.h"
#include "tools/common/Suggestion.h"
#include "tools/common/UsageError.h"

namespace tools {
namespace {

std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty filter asks for every command defined; without an argument, as in checkLeftOver,
    // the call gives those found on the command line.
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    return names;
}

std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    return names;
}

// The first word is a command of app.
void checkCommand(const CLI::App& app, int argc, char** argv) {
    const auto names = commandNames(app);
    const std::string program = app.get_name();
    if (argc < 2) {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        throw UsageError("a command is needed: " + list + " (" + program + " --help tells more)");
    }
    // Options such as --help are left to CLI11.
    if (argv[1][0] == '-') return;
    const std::string word = argv[1];
    if (std::ranges::find(names, word) != names.end()) return;
    const std::string suggestion = didYouMean(word, names);
    throw UsageError("unknown command " + shownToken(word, true) +
                     (suggestion.empty() ? " (" + program + " --help lists them)" : suggestion));
}

// Words the command line did not take.
void checkLeftOver(const CLI::App& app) {
    const CLI::App* command = &app;
    for (const CLI::App* sub : app.get_subcommands()) command = sub;
    const auto left = command->remaining();
    if (left.empty()) return;
    const std::string& word = left.front();
    if (!word.starts_with("-")) throw UsageError("unexpected argument " + shownToken(word, true));
    // For "--overwite=yes" only "--overwite" is compared with the option names.
    const std::string name = word.substr(0, word.find('='));
    throw UsageError("unknown option " + shownToken(name) +
                     didYouMean(name, optionNames(*command)));
}

// Help as HelpFormatter writes it, for every command that does not bring its own.
void useHelpFormatter(CLI::App& app) {
    if (!std::dynamic_pointer_cast<HelpFormatter>(app.get_formatter())) {
        app.formatter(std::make_shared<HelpFormatter>());
    }
    for (CLI::App* sub : app.get_subcommands({})) useHelpFormatter(*sub);
}

}  // namespace

void parseCommandLine(CLI::App& app, int argc, char** argv) {
    useHelpFormatter(app);
    // Words no option takes are left for checkLeftOver, which can name the nearest option.
    app.allow_extras();
    for (CLI::App* sub : app.get_subcommands({})) sub->allow_extras();
    checkCommand(app, argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        throw;
    } catch (const CLI::CallForVersion&) {
        throw;
    } catch (const CLI::ParseError&) {
        checkLeftOver(app);  // a misspelled option explains the rest best
        throw;
    }
    checkLeftOver(app);
}

}  // namespace tools
