#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/component/FailureGuard.h"
#include "platform/testing/RecordingErrorReport.h"

namespace platform {
namespace {

using testing::RecordingErrorReport;
using Location = RecordingErrorReport::Location;

constexpr char kId[] = "Test.ErrorReport";

void innermost(ErrorReporter& r) {
    // Must exist before the throw, since its location is recorded while the stack unwinds.
    CallStackGuard guard(r, u"Transfer", u"GetFileSize");
    throw Error::standard(errc::kFileNotFound, u"Transfer");
}
void middle(ErrorReporter& r) {
    CallStackGuard guard(r, u"FileOUT", u"SendFileStats");
    innermost(r);
}

TEST(FailureGuards, RecordEachProcedureInnermostFirstAndReportOnce) {
    auto journal = RecordingErrorReport::install(kId);
    ErrorReporter reporter(kId);
    reporter.put("ErrObject", Variant(ObjectRef(reporter.errorRecordObject())));
    const bool ok =
        reportFailures(reporter, u"FileOUT", u"Socket_DataArrival", [&] { middle(reporter); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(journal->reports.size(), 1u);
    const auto& report = journal->reports[0];
    // Unwinding destroys the inner guard first, which fixes this order; the last entry is the one
    // named to reportFailures.
    EXPECT_EQ(report.callStack, (std::vector<Location>{{u"Transfer", u"GetFileSize"},
                                                       {u"FileOUT", u"SendFileStats"},
                                                       {u"FileOUT", u"Socket_DataArrival"}}));
    EXPECT_EQ(report.number, 53);
    EXPECT_EQ(report.description, u"File not found");
    unregisterInProcess(kId);
}

// A caller that only reports still gets a report with the failure and the program in it: the
// reporter hands over its own objects at the first report, each unless the caller gave one.
TEST(FailureGuards, TheFirstReportHandsOverWhatTheCallerDidNotGive) {
    struct Case {
        const char* given;
        bool givesAppObject;
        std::vector<std::string> writes;
    };
    const Case kCases[] = {
        {"nothing", false, {"ErrObject", "AppObject"}},
        {"its own AppObject", true, {"AppObject", "ErrObject"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.given);
        auto journal = RecordingErrorReport::install(kId);
        ErrorReporter reporter(kId);
        const auto own = std::make_shared<AppInfo>(u"host", u"/opt/host", u"2.0", u"Host");
        if (c.givesAppObject) reporter.put("appobject", Variant(ObjectRef(own)));
        EXPECT_FALSE(reportFailures(reporter, u"Main", u"Run", [&] { middle(reporter); }));
        reportFailures(reporter, u"Main", u"Again", [] { throw Error::standard(errc::kOverflow); });
        EXPECT_EQ(journal->writes, c.writes) << "handed over once";
        ASSERT_EQ(journal->reports.size(), 2u);
        EXPECT_EQ(journal->reports[0].number, 53);
        EXPECT_EQ(journal->reports[0].description, u"File not found");
        EXPECT_EQ(journal->reports[0].source, u"Transfer");
        EXPECT_EQ(journal->reports[1].number, 6);
        const auto app =
            std::dynamic_pointer_cast<AppInfo>(journal->properties["AppObject"].toObject());
        ASSERT_NE(app, nullptr);
        if (c.givesAppObject) {
            EXPECT_EQ(app, own);
            EXPECT_EQ(app->name(), u"host");
        } else {
            EXPECT_EQ(app, reporter.appInfoObject());
            EXPECT_EQ(app->name(), u"platform_component_tests") << "the running program";
            EXPECT_FALSE(app->path().empty());
        }
        unregisterInProcess(kId);
    }
}

TEST(FailureGuards, SuccessRecordsNothing) {
    auto journal = RecordingErrorReport::install(kId);
    ErrorReporter reporter(kId);
    // The guard here is left normally, so nothing may be recorded.
    EXPECT_TRUE(
        reportFailures(reporter, u"M", u"P", [&] { CallStackGuard g(reporter, u"M", u"Q"); }));
    EXPECT_TRUE(journal->reports.empty());
    EXPECT_TRUE(journal->pending.empty());
    unregisterInProcess(kId);
}

TEST(FailureGuards, NoComponentStillReturns) {
    ErrorReporter reporter("Nobody.Here");
    EXPECT_FALSE(reporter.available());
    // With nobody to report to, the exception still must not escape.
    EXPECT_FALSE(reportFailures(reporter, u"M", u"P", [] { throw std::runtime_error("x"); }));
}

}  // namespace
}  // namespace platform
