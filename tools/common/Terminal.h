#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace tools {

// What is drawn for people (progress, prompts) goes only to a terminal; pipes and logs get the
// plain results.
bool isTerminal(std::FILE* stream);
// Both streams are the one terminal, where what one writes runs into the other's line.
bool sameTerminal(std::FILE* a, std::FILE* b);

// One line typed on the controlling terminal with echo off, its line break dropped; nothing
// when the process has no terminal or the input ended.
std::optional<std::string> readHiddenLine(const char* prompt);

}  // namespace tools
