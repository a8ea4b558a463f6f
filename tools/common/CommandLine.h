#pragma once

#include <CLI/CLI.hpp>

// What both commands do with a command line CLI11 alone would answer badly: a missing or
// misspelled command, and words that no option took, with the nearest name as a suggestion
// ("unknown option --overwite; did you mean --overwrite?"). Each throws tools::UsageError.
// The commands and their subcommands allow extras, so that these checks see the words.
namespace tools {

// The first word is a command of app.
void checkCommand(const CLI::App& app, int argc, char** argv);
// Words the command line did not take.
void checkLeftOver(const CLI::App& app);

}  // namespace tools
