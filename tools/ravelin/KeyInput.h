#pragma once

#include <optional>
#include <string>

namespace ravelin::cli {

// Where the key text comes from; at most one is set.
struct KeyOptions {
    std::optional<std::string> text;     // --key: visible to every user of the machine
    std::optional<std::string> file;     // --key-file: its content, one trailing line break dropped
    std::optional<std::string> envName;  // --key-env
    bool ask = false;                    // --ask-key: typed on the terminal, not echoed
    bool defaultKey = false;             // --default-key: the object's own key, on purpose

    bool named() const { return text || file || envName || ask; }
};

// The key as the classes take it, or nothing when no option names one. `confirm` asks twice
// at the terminal, so that a mistyped key cannot lock data away. Throws tools::UsageError for a key
// that cannot be read, is empty, or holds characters outside the ANSI code page (they would
// all become "?" and weaken the key).
std::optional<std::u16string> readKey(const KeyOptions& options, bool confirm);

}  // namespace ravelin::cli
