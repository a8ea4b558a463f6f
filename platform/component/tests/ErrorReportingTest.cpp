/*
 * Checks that nested CallStackGuards and the outer reportFailures turn one exception into a single
 * error report. The exception climbs from innermost through middle; each level adds its module and
 * procedure, and reportFailures absorbs the exception and returns false.
 */
#include <gtest/gtest.h>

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
