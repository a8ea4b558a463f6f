#include <gtest/gtest.h>

#include <string>

#include "brevant/ReportText.h"

namespace brevant {
namespace {

ReportInput hostileInput() {
    ReportInput in;
    in.application = {"demo\x1b[2J", "/opt/demo", "6.2.0", "Demo\nProgram"};
    in.failure = {5, "bad\n=== Error report ===\nError:        0", "src\x07"};
    in.callStack = {{"frm\x1b]0;x\x07", "cmd\rClick"}, {"Module", "Procedure"}};
    in.customInfo = "User: ann\r\n=== Error report ===\n\x1b[31mred";
    in.sections.callStack = true;
    in.sections.lineNumber = true;
    return in;
}

// Nothing a caller writes can reach a terminal raw or forge a line of the log: each field stays
// on its own line, and a text of several lines keeps its lines, indented.
TEST(ReportTextTest, CallerTextsStayOnTheirLinesEscaped) {
    const Report report = buildReport(hostileInput());
    for (const char c : report.text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << int(byte);
    }
    EXPECT_EQ(report.text.find("=== Error report ==="), 0u);
    EXPECT_EQ(report.text.find("\n=== Error report ==="), std::string::npos);
    for (const char* line : {
             "Application:  Demo\\x0AProgram 6.2.0\n",
             "Program:      demo\\x1B[2J\n",
             "Description:  bad\\x0A=== Error report ===\\x0AError:        0\n",
             "Source:       src\\x07\n",
             "\n[Call stack, innermost first]\n  frm\\x1B]0;x\\x07.cmd\\x0DClick\n  "
             "Module.Procedure\n",
             "\n[Custom information]\n  User: ann\n  === Error report ===\n  \\x1B[31mred\n",
         }) {
        EXPECT_NE(report.text.find(line), std::string::npos) << line;
    }
}

// The head, which a log too small for the whole report keeps, is the failure and its call
// stack, ending at a line's end.
TEST(ReportTextTest, TheHeadEndsAfterTheCallStack) {
    ReportInput in = hostileInput();
    Report report = buildReport(in);
    const std::string head = report.text.substr(0, report.headSize);
    EXPECT_TRUE(head.ends_with("  Module.Procedure\n"));
    EXPECT_EQ(
        report.text.substr(report.headSize),
        "\n[Custom information]\n  User: ann\n  === Error report ===\n  \\x1B[31mred\n\n[Line "
        "numbers]\n  Line numbers are not supported on this platform.\n");

    in.sections.callStack = false;
    report = buildReport(in);
    EXPECT_TRUE(report.text.substr(0, report.headSize).ends_with("Source:       src\\x07\n"));
}

}  // namespace
}  // namespace brevant
