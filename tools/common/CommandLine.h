#pragma once

#include <CLI/CLI.hpp>

// What both commands do with a command line CLI11 alone would answer badly: a missing or
// misspelled command, and words that no option took, with the nearest name as a suggestion
// ("unknown option --overwite; did you mean --overwrite?"), as tools::UsageError.
namespace tools {

// Parses argv into app and its commands: the first word must be one of its commands, and no
// word may be left over. Help comes from HelpFormatter, for the commands that set none of their
// own. Throws UsageError for those, CLI::ParseError for the rest (help,
// version, a missing argument), which app.exit() prints.
void parseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace tools
