/*
 * Checks what reaches the log: the class and function names in front of a report, how streamed
 * text is split into lines and cut, and what the exception barriers log and return. Each test
 * holds a `LogCapture`, which keeps the lines until `TakeError` takes them away.
 */
#include <gmock/gmock.h>

#include <stdexcept>

#include "core/exception_barrier.h"
#include "core/matrix.h"
#include "core/report.h"
#include "support/log_capture.h"

namespace Brackenwold::Testing {

struct Reporter {
    virtual ~Reporter() = default;
    // The `%s` has to come out as it stands, so this text must not be used as a format.
    void Complain() const { ReportError(this) << "100%s of " << MatrixShape{2, 3}; }

    template <class T>
    static int ComplainStatically() {
        // The comma operator sends the report first and then yields the number of the same source
        // line, which the test looks for in the text.
        return ReportWarning<Reporter>() << "no", __LINE__;
    }
};

struct DerivedReporter final : Reporter {};

namespace {

TEST(Reports, NameTheClassTheFunctionAndTheRealLine) {
    LogCapture log;
    DerivedReporter().Complain();
    EXPECT_TRUE(log.TakeError("class Brackenwold::Testing::DerivedReporter::Complain(#) - 100%s of [2 x 3]\n"));

    const std::string line = std::to_string(Reporter::ComplainStatically<int>());
    EXPECT_EQ(log.Lines().at(0).Text, "class Brackenwold::Testing::Reporter::ComplainStatically(" + line + ") - no\n");

    ReportError("Tag") << static_cast<const char*>(nullptr) << "text";
    EXPECT_EQ(log.Lines().at(1).Text, "Tag(" + std::to_string(__LINE__ - 1) + ") - text\n");
}

TEST(Log, CollectsAndCutsLinesAndAlwaysEchoesThem) {
    const LogCapture log;
    testing::internal::CaptureStdout();
    Log::Info() << "a" << std::flush << "b" << std::endl;
    Log::Warning() << "first\nsecond" << std::endl;
    // The cut to 1023 characters takes the newline at the end with it.
    Log::Error() << std::string(2000, 'x') << std::endl;

    const std::string cut(1023, 'x');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Info] ab\n[Warning] first\n[Error] " + cut);
    using testing::FieldsAre;
    EXPECT_THAT(log.Lines(),
                testing::ElementsAre(FieldsAre(LogLevel::Info, "ab\n"), FieldsAre(LogLevel::Warning, "first\n"),
                                     FieldsAre(LogLevel::Error, cut)));
}

TEST(ExceptionBarrier, LogsAndGivesTheFailureValue) {
    LogCapture log;
    EXPECT_EQ(GuardOr(-1, []() -> int { throw std::runtime_error("boom"); }), -1);
    EXPECT_TRUE(log.TakeError("boom"));
    // An `int` is no `std::exception`, so there is no message to look for.
    EXPECT_FALSE(Guard([]() -> bool { throw 7; }));
    EXPECT_TRUE(log.TakeError());
}

}  // namespace
}  // namespace Brackenwold::Testing
