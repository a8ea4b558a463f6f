#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/Hex.h"

// The known-answer files of the cipher tests: one vector a line, fields separated by blanks,
// '#' lines and blank lines skipped.
namespace ravelin::test {

struct VectorRow {
    std::size_t line = 0;  // for failure messages
    std::vector<std::string> fields;

    std::vector<std::uint8_t> bytes(std::size_t i) const {
        std::vector<std::uint8_t> out;
        if (!platform::text::fromHex(fields.at(i), out)) {
            throw std::runtime_error("line " + std::to_string(line) + ": bad hex");
        }
        return out;
    }
};

inline std::vector<VectorRow> readVectorFile(const std::string& path, std::size_t fieldCount) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<VectorRow> rows;
    std::string text;
    for (std::size_t line = 1; std::getline(in, text); ++line) {
        std::istringstream words(text);
        VectorRow row{line, {}};
        for (std::string w; words >> w;) row.fields.push_back(w);
        if (row.fields.empty() || row.fields[0][0] == '#') continue;
        if (row.fields.size() != fieldCount) {
            throw std::runtime_error(path + ":" + std::to_string(line) + ": expected " +
                                     std::to_string(fieldCount) + " fields");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace ravelin::test
