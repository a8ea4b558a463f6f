#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/Bytes.h"

// The known-answer files of the tests, in the suite's tests/data folder: one vector a line,
// fields separated by blanks, a first field in double quotes when it is a text that may hold
// blanks; blank lines and lines starting with '#' (which say where the rows come from) are
// skipped.
namespace platform::testing {

struct VectorRow {
    std::string file;
    std::size_t line = 0;
    std::vector<std::string> fields;

    ByteArray bytes(std::size_t i) const { return hex(fields.at(i)); }
    // "name.txt line 12", for SCOPED_TRACE.
    std::string where() const { return file + " line " + std::to_string(line); }
};

// The rows of TEST_DATA_DIR/name; a row of another field count than fieldCount (when given)
// fails the test and is left out, and so does a file without rows.
inline std::vector<VectorRow> readVectorFile(const std::string& name, std::size_t fieldCount = 0) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in) << "cannot open " << name;
    std::vector<VectorRow> rows;
    std::string text;
    for (std::size_t line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        VectorRow row{name, line, {}};
        std::size_t restAt = 0;
        if (text[0] == '"') {
            restAt = text.find('"', 1);
            row.fields.push_back(text.substr(1, restAt - 1));
            ++restAt;
        }
        std::istringstream words(text.substr(restAt));
        for (std::string w; words >> w;) row.fields.push_back(w);
        if (row.fields.empty()) continue;
        if (fieldCount != 0 && row.fields.size() != fieldCount) {
            ADD_FAILURE() << row.where() << ": " << row.fields.size() << " fields, expected "
                          << fieldCount;
            continue;
        }
        rows.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.empty()) << name << " has no rows";
    return rows;
}

}  // namespace platform::testing
