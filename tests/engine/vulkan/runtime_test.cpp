/*
 * Exercises what lies beneath the GPU's operations: recording and submitting commands, reuse of
 * memory and descriptor sets, and recovery from failed Vulkan calls and lost devices. Most tests
 * run a small graph whose exact results the host can work out, change its input in place, and run
 * it again. VulkanSpy counts the driver calls made meanwhile or makes chosen ones fail, and the
 * log shows how the engine reacted. Several tests depend on the order of their runs, because a
 * fault in cached state appears only in the run after the one that caused it.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "brackenwold/settings.h"
#include "core/scope_guard.h"
#include "engine/static_object.h"
#include "engine/vulkan/device.h"
#include "engine/vulkan/gpu_test.h"
#include "engine/vulkan/vulkan_api.h"
#include "graph/nodes/last_read_check.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

// Counts from start - 11 to start + 11 row by row and then begins again. The period of 23 shares
// no factor with the padding to 8, so rows that end up in the wrong place rarely hold the right
// numbers.
FloatMatrix Ramp(int rows, int columns, float start = 0) {
    FloatMatrix matrix(rows, columns, NAN);
    for (int i = 0; i < rows * columns; ++i) {
        matrix(i / columns, i % columns) = start + static_cast<float>(i % 23 - 11);
    }
    return matrix;
}

/// y = (x + bias)^2 for a bias of one row, with small whole numbers so that every result is exact. The bias's gradient
/// is a reduction over the rows.
class BiasedSquare {
public:
    static constexpr int kColumns = 3;

    // The inputs keep the addresses of X and Bias, so an object must stay where it was made while
    // its graph is in use. Adding 10 offsets the ramp's -11: a bias of 1 gives the row 0, 1, 2.
    // `y_` uses `targets_` and therefore has to be declared after it.
    explicit BiasedSquare(IEngineContext& context, float bias = 1)
        : Bias(Ramp(1, kColumns, bias + 10)),
          context_(context),
          targets_{context.MakeInput(&X), context.MakeInput(&Bias)},
          y_(context.Square(context.Add(targets_[0], targets_[1]))) {}

    // Works the squares out anew from the present X and Bias, so a test can change X and simply
    // ask again. With the default values the first element is (-11 + 0)^2 = 121.
    testing::AssertionResult IsRightForward() {
        FloatMatrix expected(X.Shape());
        ForEachSum([&](int row, int column, float sum) { expected(row, column) = sum * sum; });
        return Equal(context_.ExecuteGraph(y_), expected);
    }

    // The derivative is 2 * (x + bias) for each element, and the bias collects it over all rows.
    // For the default X the first column holds -11, -8, -5 and -2, so a bias of 0 gets 2 * -26 =
    // -52.
    testing::AssertionResult IsRightBackward() {
        FloatMatrix xGradient(X.Shape());
        FloatMatrix biasGradient(1, kColumns, 0);
        ForEachSum([&](int row, int column, float sum) {
            xGradient(row, column) = 2 * sum;
            biasGradient(0, column) += 2 * sum;
        });
        // After a failed run `gradients_` may still hold an earlier run's matrices, so it is not
        // looked at.
        if (!RunBackward()) {
            return testing::AssertionFailure() << "the run failed";
        }
        const testing::AssertionResult first = Equal(*gradients_[0], xGradient);
        return first ? Equal(*gradients_[1], biasGradient) : first;
    }

    bool RunForward() { return !context_.ExecuteGraph(y_).IsEmpty(); }
    bool RunBackward() { return context_.ExecuteGraphBackwards(y_, 0, targets_, gradients_); }
    // Reads the result that is already there without running the graph.
    const FloatMatrix& LastOutput() { return context_.GetExecutionResult(y_); }

    FloatMatrix X = Ramp(4, kColumns);
    FloatMatrix Bias;

private:
    template <class Visitor>
    void ForEachSum(Visitor visit) const {
        // Walks X with kColumns columns to a row. A test that gives X another width can only use
        // RunForward and RunBackward.
        for (int i = 0; i < X.Rows() * kColumns; ++i) {
            visit(i / kColumns, i % kColumns, X(i / kColumns, i % kColumns) + Bias(0, i % kColumns));
        }
    }

    static testing::AssertionResult Equal(const FloatMatrix& actual, const FloatMatrix& expected) {
        // Compares exactly, which the small whole numbers permit. A NaN equals nothing and so
        // counts as a mismatch.
        if (actual.Shape() == expected.Shape() && ValuesOf(actual) == ValuesOf(expected)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << actual.Shape() << testing::PrintToString(ValuesOf(actual)) << " is not "
                                           << expected.Shape() << testing::PrintToString(ValuesOf(expected));
    }

    IEngineContext& context_;
    const std::vector<int> targets_;
    const int y_;
    IEngineContext::MatrixList gradients_;
};

/// The calls of some Vulkan functions since this was made.
class CallCounter {
public:
    // Total() reads `functions_`, so that member has to stay declared ahead of `start_`.
    CallCounter(std::initializer_list<std::string> functions) : functions_(functions), start_(Total()) {}
    int Count() const { return Total() - start_; }

private:
    int Total() const {
        int total = 0;
        for (const std::string& function : functions_) {
            total += VulkanSpy::CallCount(function);
        }
        return total;
    }

    std::vector<std::string> functions_;
    int start_;
};

// The settings are shared by all contexts. The caller must keep the returned guard in a variable;
// dropped at once, it would restore the old limit before anything ran.
auto ScopedWorkLimit(int64_t limit) {
    const EngineSettings before = GetEngineSettings();
    UpdateEngineSettings({before.ThreadCount, limit});
    return ScopeGuard([before] { UpdateEngineSettings(before); });
}

// Counts without taking, so the lines are still there for later checks.
int LinesWith(const LogCapture& log, std::string_view text) {
    return static_cast<int>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](const LogCapture::Line& line) {
        return line.Text.find(text) != std::string::npos;
    }));
}

using GpuRuntime = GpuTest;

TEST_F(GpuRuntime, TheValidationLayerSeesAMissingBarrier) {
    BiasedSquare graph(*gpu);
    // Lets one barrier through and swallows the next one. If the layer did not report that, the
    // quiet logs elsewhere would say nothing about synchronization.
    VulkanSpy::Fail("vkCmdPipelineBarrier", VK_SUCCESS, 1);
    graph.RunForward();
    EXPECT_THAT(VulkanSpy::TakeMessages(), testing::Contains(testing::HasSubstr("SYNC-HAZARD")));
}

TEST_F(GpuRuntime, ABufferInputShowsWhatTheLastRunRead) {
    ExpectBufferInputsShowWhatTheLastRunRead(gpu.Get());
    EXPECT_TRUE(log.IsQuiet());
}

TEST_F(GpuRuntime, OneCachedGraphFollowsItsShapes) {
    // The default limit and 0, which splits the recording as finely as it goes.
    for (const int64_t limit : {EngineSettings().CommandBufferWorkLimit, int64_t{0}}) {
        const auto restore = ScopedWorkLimit(limit);
        BiasedSquare graph(*gpu);
        constexpr int kFailing = 0;
        // Extents are padded to multiples of 8, so some steps change the padded size and some,
        // such as 16 after 9 would, do not. The 20 right after the failure repeats the refused
        // input's row count, so an update that compared only with the last rows seen would miss
        // the change.
        for (const int rows : {1, 4, 17, 8, kFailing, 20, 1, 16, 8, 9, 65, 64, 2}) {
            SCOPED_TRACE(testing::Message() << rows << " rows, work limit " << limit);
            if (rows == kFailing) {
                // The input grows before the addition refuses it, and the next run must still make up for that.
                graph.X = Ramp(20, 4);
                EXPECT_FALSE(graph.RunForward());
                EXPECT_TRUE(log.TakeError("Add(#) - Invalid shapes [20 x 4] and [1 x 3]"));
                EXPECT_FALSE(graph.RunBackward());
                EXPECT_TRUE(log.TakeError("Engine::Vulkan::AddKernelInstance::Update(#) - Failed to update shape"));
                continue;
            }
            // The start value differs from step to step, so results left over from another row
            // count cannot pass.
            graph.X = Ramp(rows, BiasedSquare::kColumns, static_cast<float>(rows));
            EXPECT_TRUE(graph.IsRightForward());
            EXPECT_TRUE(graph.IsRightBackward());
        }
        // The inputs point into `graph`, which ends with this iteration, so the operations are
        // dropped first.
        gpu->Clear();
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST_F(GpuRuntime, ChangesNoticedByAFailedUpdateStayPending) {
    FloatMatrix early = Ramp(16, 1);
    FloatMatrix late = Ramp(1, 1);
    const std::vector<int> roots = {gpu->Negate(gpu->MakeInput(&early)), gpu->Negate(gpu->MakeInput(&late))};
    IEngineContext::MatrixList results;
    ASSERT_TRUE(gpu->ExecuteGraph(roots, results));
    // Shrinks to one work group of rows, so that the step back to 16 is a change that the recorded
    // commands do not cover yet.
    early = Ramp(8, 1);
    ASSERT_TRUE(gpu->ExecuteGraph(roots, results));

    early = Ramp(16, 1, 100);
    // The first root's growth is noticed before the second root's empty input makes the run fail.
    late = FloatMatrix(0, 3);
    EXPECT_FALSE(gpu->ExecuteGraph(roots, results));
    EXPECT_TRUE(log.TakeError("Update(#) - Invalid output shape [0 x 3]"));
    late = Ramp(1, 1);
    ASSERT_TRUE(gpu->ExecuteGraph(roots, results));
    // Had the failed run counted the growth as dealt with, the commands would still cover eight
    // rows, and the other eight would be wrong.
    EXPECT_EQ(ValuesOf(*results[0]), ValuesOf(early * -1.0F));
}

TEST_F(GpuRuntime, UnchangedPaddedShapesRecordAndAllocateNothing) {
    BiasedSquare graph(*gpu);
    graph.X = Ramp(9, BiasedSquare::kColumns);
    ASSERT_TRUE(graph.RunForward() && graph.RunBackward());

    // Made after the first forward and backward runs, which do the recording and allocating.
    const CallCounter setUp = {"vkBeginCommandBuffer", "vkCreateBuffer", "vkAllocateMemory", "vkMapMemory",
                               "vkAllocateDescriptorSets"};
    const CallCounter submits = {"vkQueueSubmit"};
    // All three pad to 16 rows, the size already recorded for 9, so only the contents of the
    // buffers change.
    for (const int rows : {9, 16, 12}) {
        graph.X = Ramp(rows, BiasedSquare::kColumns, static_cast<float>(rows));
        EXPECT_TRUE(graph.IsRightForward());
        EXPECT_TRUE(graph.IsRightBackward());
    }
    EXPECT_EQ(setUp.Count(), 0);
    // One forward and one backward submission for each of the three row counts.
    EXPECT_EQ(submits.Count(), 6);
}

TEST_F(GpuRuntime, TheWorkLimitSplitsARecordingFromTheNextRunOn) {
    BiasedSquare graph(*gpu);  // Two dispatches of one work group each.
    // The shape stays the same throughout, so a changed count shows that a new limit alone leads
    // to a new recording. Limit 2 holds both dispatches in one buffer, 1 puts them in two, and 0
    // makes three buffers.
    for (const auto& [limit, buffers] : {std::pair(2, 1), std::pair(1, 2), std::pair(0, 3), std::pair(100, 1)}) {
        const auto restore = ScopedWorkLimit(limit);
        const CallCounter submits = {"vkQueueSubmit"};
        EXPECT_TRUE(graph.IsRightForward());
        EXPECT_EQ(submits.Count(), buffers) << "limit " << limit;
    }
}

TEST_F(GpuRuntime, GraphsAndContextsThatShareMemoryAlternate) {
    BiasedSquare first(*gpu, 1);
    BiasedSquare second(*gpu, 2);
    {
        const ObjectPtr<IEngineContext> other = CreateContext(DeviceType::Gpu);
        ASSERT_EQ(other->GetDeviceType(), DeviceType::Gpu);
        // The second context takes over the device already in use instead of opening another.
        EXPECT_EQ(LinesWith(log, "Using Vulkan device"), 0);
        BiasedSquare third(*other, 3);
        third.X = Ramp(300, BiasedSquare::kColumns);
        // Each graph runs right after one of another size or context, so anything it wrongly takes
        // for its own in shared memory is overwritten by then.
        for (BiasedSquare* graph : {&first, &third, &second, &first, &second, &third}) {
            EXPECT_TRUE(graph->IsRightBackward());
            EXPECT_TRUE(graph->IsRightForward());
        }
    }
    // The other context is gone, with `third` destroyed before it. What it gave back must not
    // affect the graphs that remain, and `second` now grows to the size that `third` had.
    EXPECT_TRUE(first.IsRightBackward());
    second.X = Ramp(300, BiasedSquare::kColumns);
    EXPECT_TRUE(second.IsRightForward());
}

TEST_F(GpuRuntime, ResultsSurviveTheLayersThatReuseMemory) {
    FloatMatrix x = MatrixOf(1, 2, {1, -2});
    std::vector<int> chain = {gpu->MakeInput(&x)};
    const int one = gpu->MakeInput(1.0F);
    for (int i = 0; i < 12; ++i) {
        // Each link is 2x + 1, so link n holds 2^n * x + 2^n - 1. For x = 1 that is 7 after two
        // links and 8191 after twelve.
        chain.push_back(gpu->Add(gpu->Add(chain.back(), chain.back()), one));
    }

    IEngineContext::MatrixList results;
    ASSERT_TRUE(gpu->ExecuteGraph({chain[12], chain[0], chain[2]}, results));
    EXPECT_THAT(ValuesOf(*results[0]), ElementsAre(8191, -4097));
    EXPECT_THAT(ValuesOf(*results[1]), ElementsAre(1, -2));
    EXPECT_THAT(ValuesOf(*results[2]), ElementsAre(7, -5));
    // Link 5 was not asked for, so its memory was free for later layers and no result is offered.
    EXPECT_TRUE(gpu->GetExecutionResult(chain[5]).IsEmpty());

    ASSERT_TRUE(gpu->ExecuteGraphBackwards(chain[12], 0, {chain[0], chain[11], chain[12], one, chain[1]}, results));
    EXPECT_THAT(ValuesOf(*results[0]), ElementsAre(4096, 4096));
    EXPECT_THAT(ValuesOf(*results[1]), ElementsAre(2, 2));
    EXPECT_THAT(ValuesOf(*results[2]), ElementsAre(1, 1));
    // The constant enters each of the twelve links: 1 + 2 + ... + 2048 = 4095 for one column, and
    // it is shared by two columns.
    EXPECT_THAT(ValuesOf(*results[3]), ElementsAre(2 * 4095));
    // Trainers read their loss this way.
    EXPECT_THAT(ValuesOf(gpu->GetExecutionResult(chain[1])), ElementsAre(3, -3));
}

TEST_F(GpuRuntime, ADeepGraphNeedsLittleMemory) {
    FloatMatrix x = Ramp(40, 40);  // 32 of these fill a block.
    int y = gpu->MakeInput(&x);
    // An even number of negations gives x back. Kept apart, 160 results would fill five blocks,
    // and the two for the parameters would take the count past the limit below.
    for (int i = 0; i < 160; ++i) {
        y = gpu->Negate(y);
    }
    const CallCounter blocks = {"vkAllocateMemory"};
    EXPECT_EQ(ValuesOf(gpu->ExecuteGraph(y)), ValuesOf(x));
    // Two for the parameter blocks, and one for each type of memory.
    EXPECT_LE(blocks.Count(), 2 + 3);
}

TEST_F(GpuRuntime, OutgrownAndClearedMemoryGoesBackToTheDriver) {
    const CallCounter allocated = {"vkAllocateMemory"};
    const CallCounter freed = {"vkFreeMemory"};
    FloatMatrix x;
    const int y = gpu->Negate(gpu->MakeInput(&x));
    std::vector<int> held;
    for (const int columns : {2600, 2700}) {  // Each buffer needs a block of its own.
        x = FloatMatrix(1024, columns, 3);
        EXPECT_EQ(gpu->ExecuteGraph(y)(1023, columns - 1), -3);
        // The number of blocks the driver holds for the test at this point.
        held.push_back(allocated.Count() - freed.Count());
    }
    // The larger matrix needs new blocks, so this holds only if the outgrown ones were freed.
    EXPECT_LE(held[1], held[0]);
    gpu->Clear();
    EXPECT_EQ(allocated.Count(), freed.Count());
}

TEST_F(GpuRuntime, DescriptorSetsAreReusedAndKernelsCompiledOnce) {
    FloatMatrix x = Ramp(1, 1);
    for (int round = 0; round < 3; ++round) {
        const CallCounter pools = {"vkCreateDescriptorPool"};
        const CallCounter pipelines = {"vkCreateComputePipelines"};
        int y = gpu->MakeInput(&x);
        // One more than 128 kernels of the same kind. The expected counts say that two pools hold
        // their sets and that one compilation serves them all.
        for (int i = 0; i < 129; ++i) {
            y = gpu->Abs(y);
        }
        EXPECT_THAT(ValuesOf(gpu->ExecuteGraph(y)), ElementsAre(11));
        EXPECT_EQ(pools.Count(), round == 0 ? 2 : 0);
        EXPECT_EQ(pipelines.Count(), round == 0 ? 1 : 0);
        // Returns the sets but keeps pools and pipelines, so the later rounds create neither.
        gpu->Clear();
    }
}

TEST_F(GpuRuntime, GradientsOfManyConsumersAreSummed) {
    FloatMatrix x = Ramp(9, 2);
    const int input = gpu->MakeInput(&x);
    IEngineContext::MatrixList gradients;
    for (int consumers = 1; consumers <= 8; ++consumers) {
        std::vector<int> terms;
        for (int i = 0; i < consumers; ++i) {
            // Each term has its own power of two, so the sum shows which were counted.
            terms.push_back(gpu->Negate(input));
            for (int doubling = 0; doubling < i; ++doubling) {
                terms.back() = gpu->Add(terms.back(), terms.back());
            }
        }
        ASSERT_TRUE(gpu->ExecuteGraphBackwards(gpu->AddN(terms), 0, {input}, gradients));
        // Term i contributes -(2^i). With three consumers the gradient is -1 - 2 - 4 = -7, and a
        // missing second term would give -5.
        EXPECT_THAT(ValuesOf(*gradients[0]), testing::Each(1 - (1 << consumers)));
    }
}

TEST_F(GpuRuntime, UnknownAndUnreachedOperationsAreHarmless) {
    FloatMatrix x = MatrixOf(1, 2, {1, 2});
    FloatMatrix apart = Ramp(2, 3);
    const int input = gpu->MakeInput(&x);
    const int root = gpu->Square(input);
    const int above = gpu->Exp(root);
    IEngineContext::MatrixList results;

    // The root depends neither on the input set apart nor on the operation above it. Both get
    // zeros in their own shape, and 2x arrives for the real input.
    ASSERT_TRUE(gpu->ExecuteGraphBackwards(root, 0, {gpu->MakeInput(&apart), above, input}, results));
    EXPECT_THAT(ValuesOf(*results[0]), ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_THAT(ValuesOf(*results[1]), ElementsAre(0, 0));
    EXPECT_THAT(ValuesOf(*results[2]), ElementsAre(2, 4));
    EXPECT_TRUE(gpu->ExecuteGraphBackwards(root, 0, {}, results));
    EXPECT_TRUE(gpu->ExecuteGraph(std::vector<int>(), results));
    EXPECT_TRUE(log.IsQuiet());

    EXPECT_FALSE(gpu->ExecuteGraph({root, root + 100}, results));
    EXPECT_TRUE(log.TakeError("Invalid operation id"));
    // Starts from a shape that is not the default, so the comparison shows that the call overwrote
    // it. The GPU context gives no shape here, although the root's result is 1 x 2.
    MatrixShape shape = {1, 1};
    gpu->ExecuteShape(root, shape);
    EXPECT_EQ(shape, MatrixShape());
}

TEST_F(GpuRuntime, ALostDeviceIsReplacedForEveryContext) {
    // Without grouping, a run makes several submissions, so the loss can also strike the third
    // one, when part of the work is already under way.
    const auto restore = ScopedWorkLimit(0);
    const ObjectPtr<IEngineContext> other = CreateContext(DeviceType::Gpu);
    BiasedSquare bystander(*other, 5);
    BiasedSquare graph(*gpu);
    ASSERT_TRUE(bystander.RunBackward() && graph.RunForward());

    for (const auto& [function, skipped] :
         {std::pair("vkQueueSubmit", 0), std::pair("vkQueueSubmit", 2), std::pair("vkDeviceWaitIdle", 0)}) {
        graph.X = graph.X * 2.0F;
        VulkanSpy::Fail(function, VK_ERROR_DEVICE_LOST, skipped);
        // Each round counts its own lines: one loss must cause one reset, not one for each
        // context.
        log.Clear();
        EXPECT_TRUE(graph.IsRightBackward());
        for (const char* line : {"Device lost. Resetting and retrying.", "Resetting device", "Using Vulkan device '"}) {
            EXPECT_EQ(LinesWith(log, line), 1) << line;
        }
        EXPECT_TRUE(log.IsQuiet());
    }
    // An error that is not a loss still leads to a reset and a correct result, but it is reported.
    // The count of 2 includes the reset of the last round, since the log was not cleared in
    // between.
    VulkanSpy::Fail("vkDeviceWaitIdle", VK_ERROR_OUT_OF_HOST_MEMORY);
    EXPECT_TRUE(graph.IsRightForward());
    EXPECT_EQ(LinesWith(log, "Resetting device"), 2);
    EXPECT_TRUE(log.TakeError("Failed to wait for the device. Error: ErrorOutOfHostMemory"));
    // This graph last ran before the first loss, so everything it had on the device has to be
    // rebuilt now.
    EXPECT_TRUE(bystander.IsRightBackward());
}

TEST_F(GpuRuntime, ASecondLossOrAFailedResetFailsOnlyThatCall) {
    BiasedSquare graph(*gpu);
    for (const bool resetFails : {false, true}) {
        ASSERT_TRUE(graph.RunForward());
        const std::vector<float> before = ValuesOf(graph.LastOutput());
        graph.X = graph.X * 2.0F;
        // Either the submission fails again on the replaced device, or it fails once and the
        // replacement cannot create its command pool. The retry happens once, so both ways end in
        // an error.
        VulkanSpy::Fail("vkQueueSubmit", VK_ERROR_DEVICE_LOST, 0, resetFails ? 1 : 2);
        VulkanSpy::Fail("vkCreateCommandPool", VK_ERROR_OUT_OF_DEVICE_MEMORY, 0, resetFails ? 1 : 0);
        log.Clear();
        EXPECT_FALSE(graph.RunForward());
        EXPECT_EQ(LinesWith(log, "Device lost."), 1);
        EXPECT_TRUE(log.TakeError("The device is still lost"));
        // A failed run leaves the earlier result readable.
        EXPECT_EQ(ValuesOf(graph.LastOutput()), before);
        EXPECT_TRUE(graph.IsRightForward());
    }
}

TEST_F(GpuRuntime, ANewContextFallsBackWhileALostDeviceCannotBeReplaced) {
    BiasedSquare graph(*gpu);
    VulkanSpy::Fail("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
    // The first failure hits the reset of the running graph and the second one the new context,
    // which then settles for the CPU. The third attempt finds the driver working again.
    VulkanSpy::Fail("vkCreateCommandPool", VK_ERROR_OUT_OF_DEVICE_MEMORY, 0, 2);
    EXPECT_FALSE(graph.RunForward());
    EXPECT_EQ(CreateContext(DeviceType::Gpu)->GetDeviceType(), DeviceType::Cpu);
    EXPECT_TRUE(log.TakeWarning("Falling back to Cpu."));
    EXPECT_EQ(CreateContext(DeviceType::Gpu)->GetDeviceType(), DeviceType::Gpu);
    EXPECT_TRUE(graph.IsRightForward());
}

TEST_F(GpuRuntime, ALogHandlerMayRunGraphsWhileTheDeviceIsReplaced) {
    const ObjectPtr<IEngineContext> other = CreateContext(DeviceType::Gpu);
    BiasedSquare graph(*gpu);
    BiasedSquare bystander(*other, 5);
    // The handler is passed as a captureless lambda, so it reaches its graph through a static
    // variable.
    static BiasedSquare* handlersGraph;
    // The handler runs the very graph that is being recovered, and then one in another context. A
    // log call made in the middle of the replacement must leave the device in a state in which
    // both can run.
    for (BiasedSquare* chosen : {&graph, &bystander}) {
        // Puts the previous handler back at the end of the iteration, so this one cannot outlive
        // the graphs it uses.
        const LogCapture restoresTheHandler;
        handlersGraph = chosen;
        SetLogHandler([](int32_t, const char*) { handlersGraph->RunForward(); });
        VulkanSpy::Fail("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
        EXPECT_TRUE(graph.IsRightForward());
        EXPECT_TRUE(bystander.IsRightForward());
    }
}

TEST_F(GpuRuntime, AFailedCallFailsTheRunAndTheNextOneWorks) {
    const std::pair<const char*, const char*> cases[] = {
        {"vkCreateComputePipelines", "ExecutionGraph::GetKernelDefinition(#) - Failed to initialize kernel definition"},
        {"vkCreateDescriptorPool",
         "AddKernelDefinition::CreateDescriptorPool(#) - Failed to create descriptor pool. Error: "
         "ErrorOutOfDeviceMemory"},
        {"vkAllocateDescriptorSets", "KernelInstance::Initialize(#) - Could not create descriptor set"},
        {"vkCreateBuffer", "Could not create buffer."},
        {"vkAllocateMemory", "Failed to create memory block"},
        {"vkBindBufferMemory", "MemoryBlock::Allocate(#) - Failed to bind buffer memmory."},
        {"vkMapMemory", "Failed to map memory."},
        {"vkAllocateCommandBuffers", "Could not allocate command buffers."},
        {"vkBeginCommandBuffer", "Failed to begin command buffer recording."},
        {"vkEndCommandBuffer", "CommandList::EndBuffer(#) - Failed to end command buffer recording."},
        {"vkQueueSubmit", "Failed to submit command buffer."},
    };
    for (const auto& [function, message] : cases) {
        SCOPED_TRACE(function);
        // A new context has nothing recorded or allocated yet, so its first run really reaches the
        // function that is to fail.
        const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Gpu);
        BiasedSquare graph(*context);
        VulkanSpy::Fail(function, VK_ERROR_OUT_OF_DEVICE_MEMORY);
        EXPECT_FALSE(graph.RunForward());
        EXPECT_TRUE(log.TakeError(message));
        // There was no earlier run whose result could have been kept.
        EXPECT_TRUE(graph.LastOutput().IsEmpty());
        EXPECT_TRUE(graph.IsRightForward());
    }
}

TEST_F(GpuRuntime, ExceedingALimitOfTheDeviceFailsTheRun) {
    // Without Vulkan 1.1 a dispatch cannot go in pieces.
    const ChangedDevice older(
        [](VkPhysicalDeviceProperties& properties) { properties.apiVersion = VK_API_VERSION_1_0; });
    const auto device = StaticObject<Engine::Vulkan::Device>::GetOrCreate(Engine::Vulkan::Device::Create);
    const vk::PhysicalDeviceLimits& limits = device->Get().Resources().Properties.limits;
    const uint32_t groups = limits.maxComputeWorkGroupCount[1];
    // The smallest square matrix of padded extents whose buffer is too large.
    int32_t side = 8;
    // Padded matrices take four bytes for each element. For a range of 2^27 bytes the loop stops
    // at 5800, as 5792 squared times 4 still fits. Starting with uint64_t keeps the product from
    // overflowing.
    while (uint64_t{4} * side * side <= limits.maxStorageBufferRange) {
        side += 8;
    }
    ASSERT_LE(groups, 1U << 20) << "the matrices would be too large for the test";
    ASSERT_LE(side, 1 << 16) << "the matrices would be too large for the test";

    // A work group covers eight rows, so this needs one group more than a dispatch may have.
    FloatMatrix tall(8 * static_cast<int32_t>(groups + 1), 1, 1);
    FloatMatrix column(side, 1, 2);
    FloatMatrix row(1, side, 3);
    const int negated = gpu->Negate(gpu->MakeInput(&tall));
    // Both factors are small; it is their side x side product that exceeds the range.
    const int product = gpu->MatMul(gpu->MakeInput(&column), gpu->MakeInput(&row));
    const std::pair<int, std::string> cases[] = {
        {negated, "A dispatch of 1 x " + std::to_string(groups + 1) + " work groups exceeds the device's limit of " +
                      std::to_string(limits.maxComputeWorkGroupCount[0]) + " x " + std::to_string(groups)},
        {product, "A buffer of " + std::to_string(uint64_t{4} * side * side) + " bytes exceeds the device's limit of " +
                      std::to_string(limits.maxStorageBufferRange)},
    };
    for (const auto& [operation, message] : cases) {
        EXPECT_TRUE(gpu->ExecuteGraph(operation).IsEmpty());
        EXPECT_TRUE(log.TakeError(message)) << message;
    }

    // The same operations have to work again once their inputs fit.
    tall = MatrixOf(1, 1, {4});
    column = MatrixOf(2, 1, {1, 2});
    row = MatrixOf(1, 1, {5});
    EXPECT_THAT(ValuesOf(gpu->ExecuteGraph(negated)), ElementsAre(-4));
    EXPECT_THAT(ValuesOf(gpu->ExecuteGraph(product)), ElementsAre(5, 10));
}

TEST_F(GpuRuntime, DispatchesBeyondTheWorkGroupLimitGoInPiecesAndMatchTheCpu) {
    const auto device = StaticObject<Engine::Vulkan::Device>::GetOrCreate(Engine::Vulkan::Device::Create);
    const auto& groups = device->Get().Resources().Properties.limits.maxComputeWorkGroupCount;
    ASSERT_LE(std::max(groups[0], groups[1]), 1U << 20) << "the matrices would be too large for the test";
    // One work group more than a dispatch may have along the rows, or along the columns.
    const int32_t tall = 8 * static_cast<int32_t>(groups[1] + 1);
    const int32_t wide = 8 * static_cast<int32_t>(groups[0] + 1);

    FloatMatrix column = Ramp(tall, 1);
    // One column more than `wide`, as a filter of two columns shortens the row by one. The
    // convolution's output then has exactly `wide` columns, which is checked below.
    FloatMatrix row = Ramp(1, wide + 1, 3);
    FloatMatrix factor = MatrixOf(1, 1, {3});
    FloatMatrix filter = MatrixOf(1, 2, {1, -2});
    // Whole numbers throughout, so that both back ends are exact.
    struct Graph {
        int Column;
        std::vector<int> Results;
        int Loss;
    };
    // Operation ids belong to the context that made them, so the graph is built once for each and
    // its ids are kept together.
    const auto build = [&](IEngineContext& context) {
        const int x = context.MakeInput(&column);
        const int y = context.MakeInput(&row);
        const int product = context.MatMul(x, context.MakeInput(&factor));
        const int image = context.Conv2D(y, {context.MakeInput(&filter)}, {wide + 1, 1, 1, 2, 1, 1, 1, 1}, {});
        return Graph{x,
                     {context.ReduceSum(x, {0}), context.ReduceSum(y, {1}), product, image},
                     context.ReduceSum(context.Square(x), {0})};
    };
    const Graph onGpu = build(*gpu);
    const Graph onCpu = build(*cpu);

    IEngineContext::MatrixList gpuResults;
    IEngineContext::MatrixList cpuResults;
    ASSERT_TRUE(gpu->ExecuteGraph(onGpu.Results, gpuResults));
    ASSERT_TRUE(cpu->ExecuteGraph(onCpu.Results, cpuResults));
    for (size_t i = 0; i < gpuResults.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gpuResults[i]->Shape(), cpuResults[i]->Shape());
        // Exact equality, so an element skipped or added twice where two pieces meet cannot hide
        // in a tolerance.
        EXPECT_EQ(ValuesOf(*gpuResults[i]), ValuesOf(*cpuResults[i]));
    }
    EXPECT_EQ(cpuResults[3]->Columns(), wide);

    ASSERT_TRUE(gpu->ExecuteGraphBackwards(onGpu.Loss, 0, {onGpu.Column}, gpuResults));
    ASSERT_TRUE(cpu->ExecuteGraphBackwards(onCpu.Loss, 0, {onCpu.Column}, cpuResults));
    // The gradient of the sum of squares is 2x, as tall as the input, so the backward pass has to
    // be split as well.
    EXPECT_EQ(ValuesOf(*gpuResults[0]), ValuesOf(*cpuResults[0]));
}

}  // namespace
}  // namespace Brackenwold::Testing
