/*
 * Runs four threads of 100 rounds each against state that they share: the log and its handler, the
 * settings listeners and the random engine. The outcome is checked in the rounds or after all
 * threads have ended, and the handler and the settings are put back.
 */
#include <gmock/gmock.h>

#include <thread>

#include "brackenwold/c_api.h"
#include "core/engine_settings.h"
#include "core/object_factory.h"
#include "core/random.h"
#include "core/report.h"

namespace Brackenwold::Testing {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 100;

template <class Round>
void OnSeveralThreads(Round round) {
    // Each `jthread` joins when the vector is destroyed, so all rounds are over when this returns.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([=] {
            for (int i = 0; i < kRounds; ++i) {
                round(thread, i);
            }
        });
    }
}

class LogsWhenDestroyed final : public Implements<LogsWhenDestroyed, Object> {
public:
    ~LogsWhenDestroyed() override {
        Report(LogLevel::Info) << "one "
                               << "whole "
                               << "line";
    }
};

TEST(RuntimeThreads, LinesArriveWholeAndAHandlerMayCallTheLibrary) {
    // Static, since a lambda that becomes a plain function pointer cannot capture. Nothing locks
    // it here, so the handler's calls for info lines must come one at a time.
    static std::vector<std::string> lines;
    SetLogHandler([](int32_t level, const char* text) {
        Object_Release(Matrix_CreateInstance(1, 1));
        if (level == BRACKENWOLD_LOG_INFO) {
            lines.emplace_back(text);
            // An error is not an info line, so the handler cannot set itself off without end.
            Matrix_RowCount(nullptr);  // Logs an error from inside the handler.
        }
    });
    testing::internal::CaptureStdout();
    OnSeveralThreads([](int, int) {
        Log::Info() << "one " << std::flush << "whole "
                    << "line" << std::endl;
        ObjectFactory::MakeObject<LogsWhenDestroyed>();
    });
    testing::internal::GetCapturedStdout();
    SetLogHandler(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>(2 * kThreads * kRounds, "one whole line\n"));
}

TEST(RuntimeThreads, ARemovedSettingsListenerNeverRunsAgain) {
    const EngineSettings before = GetEngineSettings();
    OnSeveralThreads([](int thread, int round) {
        // Freed at the end of the round: a call after the removal would write through a dangling
        // pointer.
        auto calls = std::make_unique<int>();
        const auto count = [counter = calls.get()](EngineSettingType) { ++*counter; };
        const uint32_t id = GetEngineSettingsObject()->AddListener(EngineSettingType::All, count);
        // Each round sets a number of its own, such as 205 for thread 2 in round 5, so the record
        // changes and the round's listener hears of it.
        UpdateEngineSettings({1, thread * kRounds + round});
        EXPECT_EQ(GetEngineSettingsObject()->RemoveListener(EngineSettingType::All, id), 1U);
        EXPECT_GT(*calls, 0);
    });
    UpdateEngineSettings(before);
}

TEST(RuntimeThreads, ConcurrentDrawsShareOneSequence) {
    std::uniform_int_distribution<int> distribution;
    SeedRandomEngine(1);
    OnSeveralThreads([=](int, int) {
        auto own = distribution;
        GetRandom(own);
    });
    std::mt19937 reference(1);
    for (int i = 0; i < kThreads * kRounds; ++i) {
        distribution(reference);
    }
    // Which thread drew what is open, but 400 draws have moved both engines equally far, so the
    // next values agree.
    EXPECT_EQ(GetRandom(distribution), distribution(reference));
}

}  // namespace
}  // namespace Brackenwold::Testing
