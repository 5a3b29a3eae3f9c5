#include "engine/cpu/job_manager.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "core/object_factory.h"
#include "engine/context_fixture.h"
#include "engine/cpu/share_out.h"
#include "engine/operation_cases.h"

namespace Brackenwold::Testing {
namespace {

using Engine::JobManager;

class Jobs final : public Engine::IJobs {
public:
    explicit Jobs(std::function<bool(size_t)> job) : job_(std::move(job)) {}
    bool RunJob(size_t index) const override { return job_(index); }

    bool RunOn(JobManager& manager, size_t count) const { return manager.Run(*this, count, count - 1); }

private:
    std::function<bool(size_t)> job_;
};

bool Await(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return condition();
}

/// The output and gradients of four branches that are heavy enough to be spread over workers. With `broken`, some
/// branches fail and log, and the result is empty.
std::vector<float> RunBranches(bool broken = false) {
    std::mt19937 random(5);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    std::vector<int> inputs;
    const auto input = [&](int rows) {
        return inputs.emplace_back(context->MakeInput(&matrices.emplace_back(RandomMatrix({rows, 96}, random))));
    };
    const int x = input(64);
    std::vector<int> branches;
    for (int i = 0; i < 4; ++i) {
        branches.push_back(
            context->Function(ActivationType::Tanh, context->MatMul(x, input(broken && i % 2 ? 5 : 96))));
    }
    const int root = context->Concat(branches);

    IEngineContext::MatrixList results;
    std::vector<float> values;
    if (context->ExecuteGraphBackwards(root, 0, inputs, results)) {
        for (const FloatMatrix* result : {&context->GetExecutionResult(root), results.front(), results.back()}) {
            const std::vector<float> more = ValuesOf(*result);
            values.insert(values.end(), more.begin(), more.end());
        }
    }
    return values;
}

TEST(JobManager, WorkersFollowTheSettingAndEveryJobRunsOnce) {
    const auto manager = ObjectFactory::MakeObject<JobManager>();
    for (const auto& [setting, workers] : {std::pair{4, 4u}, {1, 0u}, {2, 2u}, {-3, 0u}, {6, 6u}}) {
        const ScopedThreadCount threads(setting);
        EXPECT_EQ(manager->GetWorkerCount(), workers);

        std::vector<int> runs(50);
        EXPECT_FALSE(Jobs([&](size_t index) { return ++runs[index], index != 1; }).RunOn(*manager, runs.size()));
        EXPECT_THAT(runs, testing::Each(1));

        std::atomic<size_t> arrived = 0;
        const size_t all = workers + 1;
        EXPECT_TRUE(
            Jobs([&](size_t) { return ++arrived, Await([&] { return arrived == all; }); }).RunOn(*manager, all));
    }
}

TEST(JobManager, ARunReturnsOnceItsHelpersAreDoneThoughItSleepsForThem) {
    const ScopedThreadCount threads(4);
    const auto manager = ObjectFactory::MakeObject<JobManager>();
    const std::thread::id caller = std::this_thread::get_id();
    // The calling thread's first job waits for a worker to start one, and a worker's jobs outlast the moment for which
    // the calling thread looks before it sleeps: the last helper to leave must wake it, with every job done.
    for (int run = 0; run < 20; ++run) {
        std::atomic<int> onWorkers = 0;
        std::atomic<int> done = 0;
        ASSERT_TRUE(Jobs([&](size_t index) {
                        if (std::this_thread::get_id() != caller) {
                            ++onWorkers;
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        } else if (index == 0 && !Await([&] { return onWorkers > 0; })) {
                            return false;
                        }
                        return ++done, true;
                    }).RunOn(*manager, 5));
        EXPECT_EQ(done, 5);
    }
}

TEST(JobManager, AChangeOfTheSettingWaitsForNoJob) {
    const auto manager = ObjectFactory::MakeObject<JobManager>();
    std::atomic<int> running = 0;
    std::atomic<bool> changed = false;
    std::thread host([&] {
        EXPECT_TRUE(Jobs([&](size_t) { return ++running, Await([&] { return changed.load(); }); }).RunOn(*manager, 5));
    });
    EXPECT_TRUE(Await([&] { return running == 5; }));
    const ScopedThreadCount threads(1);
    changed = true;
    host.join();
}

TEST(JobManager, IdleWorkersSleep) {
    const ScopedThreadCount threads(4);
    const auto manager = ObjectFactory::MakeObject<JobManager>();
    // A pass that outlasts the wait keeps them looking for a millisecond longer, not for as long as it lasts; and
    // runs with a place for one, which go to a worker that looks or are offered to all, keep the others looking only
    // until the runs stop.
    for (const std::string_view after : {"after a run", "in a pass", "after runs with a place for one"}) {
        std::optional<JobManager::Pass> pass;
        if (after == "in a pass") {
            pass.emplace(*manager);
        }
        if (after == "after runs with a place for one") {
            for (int run = 0; run < 500; ++run) {
                ASSERT_TRUE(Jobs([](size_t) { return true; }).RunOn(*manager, 2));
            }
        } else {
            std::atomic<size_t> arrived = 0;
            ASSERT_TRUE(
                Jobs([&](size_t) { return ++arrived, Await([&] { return arrived == 5; }); }).RunOn(*manager, 5));
        }

        // Workers that kept looking for jobs would spend about as much processor time as the four of them have. The
        // process holds only the test and the workers.
        const std::clock_t before = std::clock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_LT(std::clock() - before, CLOCKS_PER_SEC / 25) << after;
    }
}

TEST(JobManager, ALogHandlerRunsItsJobsItself) {
    static JobManager* manager;
    static bool ranHere;
    const auto owner = ObjectFactory::MakeObject<JobManager>();
    manager = owner.Get();
    ranHere = false;
    SetLogHandler([](int32_t, const char*) {
        const auto job = [caller = std::this_thread::get_id()](size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::this_thread::get_id() == caller;
        };
        ranHere = Jobs(job).RunOn(*manager, 8);
    });
    Log::Info() << "A line" << std::endl;
    SetLogHandler(nullptr);
    EXPECT_TRUE(ranHere);
}

TEST(CpuContexts, ShareOneJobManagerForAsLongAsAnyLives) {
    const size_t before = ObjectFactory::LiveObjectCount();
    ObjectPtr<IContext> first = CreateContext();
    const size_t withManager = ObjectFactory::LiveObjectCount() - before;
    ObjectPtr<IContext> second = CreateContext();
    EXPECT_EQ(ObjectFactory::LiveObjectCount() - before, 2 * withManager - 1);
    first.Reset();
    EXPECT_EQ(ObjectFactory::LiveObjectCount() - before, withManager);
}

TEST(CpuContexts, AgreeWithAndWithoutWorkersWhileTheSettingChanges) {
    LogCapture log;
    // The products are shared out too, inside the branches that are.
    const Engine::Eigen::ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const ScopedThreadCount threads(1);
    const std::vector<float> expected = RunBranches();
    ASSERT_FALSE(expected.empty());
    UpdateEngineSettings({.ThreadCount = 4});
    EXPECT_EQ(RunBranches(), expected);

    std::atomic<int> unfinished = 3;
    std::vector<std::thread> hosts;
    for (int i = unfinished; i > 0; --i) {
        hosts.emplace_back([&] {
            for (int run = 0; run < 8; ++run) {
                EXPECT_EQ(RunBranches(), expected);
                EXPECT_TRUE(RunBranches(true).empty());
            }
            --unfinished;
        });
    }
    for (int i = 0; unfinished > 0; ++i) {
        UpdateEngineSettings({.ThreadCount = i * 3 % 7});
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (std::thread& host : hosts) {
        host.join();
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
