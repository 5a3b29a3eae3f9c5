/*
 * Checks the operations of the GPU back end, singly and in small graphs. A test builds operations
 * by id on the fixture's context `c`, runs them forward or backward, and compares the outcome with
 * reference functions, with numbers worked out by hand, or with a CPU context that reads the same
 * host matrices. The fixture ends by demanding a quiet log, so a test that provokes an error has
 * to take it out of the log itself. The tests of random operations compare averages over many
 * draws, so their tolerances belong to the number of draws.
 */
#include <cfloat>
#include <cmath>

#include "engine/context_fixture.h"
#include "engine/operation_cases.h"
#include "engine/vulkan/gpu_test.h"
#include "support/heap.h"
#include "support/seed.h"

namespace Brackenwold::Testing {
namespace {

using Ids = OperationCase::Ids;

class GpuOperations : public ContextFixture {
protected:
    GpuOperations() : ContextFixture(DeviceType::Gpu) {}
    // Asking for the GPU can yield a CPU context when the device cannot be set up. Without this
    // check the comparisons could then pass without the GPU having run anything.
    void SetUp() override { ASSERT_EQ(c.GetDeviceType(), DeviceType::Gpu); }
    // An error nobody took fails the test here, even if its numbers were right.
    void TearDown() override { EXPECT_TRUE(log.IsQuiet()); }

    /// Its gradient is `incoming`, passed back through the operation.
    int Weighted(int id, const std::vector<float>& incoming) { return c.Multiply(id, Row(incoming)); }

    std::mt19937 random{SeedTest()};
};

/// The shared cases, less two in which the back ends differ; the tests below have the GPU's side.
std::vector<OperationCase> GpuOperationCases() {
    std::vector<OperationCase> cases;
    // Taken by value, since a case may be altered and is then moved into the result.
    for (OperationCase operation : OperationCases()) {
        // DifferFromTheCpuAsDocumented has the GPU's numbers for spans that share a column.
        if (operation.Name.find("overlapping spans") != std::string::npos) {
            continue;
        }
        if (operation.Name.starts_with("MaxChoice")) {
            // The chosen indices are still compared, but no gradient goes back through the choice.
            // The capture copies the present function before the assignment; through a reference
            // to `operation.Build` the new function would end up calling itself.
            operation.Build = [build = operation.Build](IEngineContext& e, const Ids& x) {
                return e.StopGradient(build(e, x));
            };
        }
        cases.push_back(std::move(operation));
    }
    return cases;
}

TEST_F(GpuOperations, MatchTheReferenceAndItsFiniteDifferences) {
    for (const OperationCase& operation : GpuOperationCases()) {
        CheckOperation(c, operation);
    }
}

TEST_F(GpuOperations, MatchTheReferenceOnADeviceThatTakesFewWorkGroupsAtOnce) {
    // Every dispatch of more than one row of work groups goes in pieces, and wide ones leave a narrower piece last.
    const ChangedDevice small([](VkPhysicalDeviceProperties& properties) {
        // A dispatch may now have 2 x 1 work groups at most. One of 5 x 3 therefore needs at least
        // nine pieces: 2, 2 and 1 for each of its three rows.
        properties.limits.maxComputeWorkGroupCount[0] = 2;
        properties.limits.maxComputeWorkGroupCount[1] = 1;
    });
    // The spy's count may already be above zero, so the end of the test looks at the increase.
    const int dispatches = VulkanSpy::CallCount("vkCmdDispatchBase");
    for (const OperationCase& operation : GpuOperationCases()) {
        CheckOperation(c, operation);
    }
    // Without this the test would also pass if no dispatch had been split.
    EXPECT_GT(VulkanSpy::CallCount("vkCmdDispatchBase"), dispatches);
}

TEST_F(GpuOperations, SubtractMinimumAndMaximumBroadcastLikeAdd) {
    using Create = int (IEngineContext::*)(int, int);
    // Each entry pairs the method of the context with the same function on doubles, which gives
    // the reference.
    const std::tuple<const char*, Create, double (*)(double, double)> operations[] = {
        {"Subtract", &IEngineContext::Subtract, [](double a, double b) { return a - b; }},
        {"Minimum", &IEngineContext::Minimum, [](double a, double b) { return std::min(a, b); }},
        {"Maximum", &IEngineContext::Maximum, [](double a, double b) { return std::max(a, b); }}};
    // In turn the second operand's row is repeated, the first operand's row is repeated, and a
    // single number is spread over both axes. The extents 9, 17 and 65 are one past a multiple of
    // 8, so the last work group along them is nearly empty.
    const std::vector<MatrixShape> pairs[] = {{{9, 17}, {1, 17}}, {{1, 3}, {65, 3}}, {{1, 1}, {9, 17}}};
    for (const auto& operation : operations) {
        for (const std::vector<MatrixShape>& shapes : pairs) {
            CheckOperation(c, {Cases::Named(std::get<0>(operation), shapes), shapes,
                               [&](IEngineContext& e, const Ids& x) { return (e.*std::get<1>(operation))(x[0], x[1]); },
                               [&](const auto& x) { return Reference::Each(x[0], x[1], std::get<2>(operation)); }});
        }
    }
}

TEST_F(GpuOperations, ConvolutionWalksSeveralTilesAndIgnoresSurplusColumns) {
    // Three images, one to a row, meet one filter. `columns` is passed apart from `info` so that
    // the rows can be longer than the image needs.
    const auto check = [&](const char* name, int columns, Conv2DInfo info, Conv2DPadding padding) {
        CheckOperation(c, {name,
                           {{3, columns}, {info.FilterHeight, info.FilterWidth}},
                           [&](IEngineContext& e, const Ids& x) { return e.Conv2D(x[0], {x[1]}, info, padding); },
                           [&](const auto& x) { return Reference::Conv2D(x, info, padding); },
                           -1,
                           1});
    };
    // An 11 x 18 image leaves a 10 x 17 filter two positions along each axis (11 - 10 + 1 and 18 -
    // 17 + 1), so there are four outputs, each a sum of 170 products.
    check("a filter of 10 x 17", 11 * 18, {11, 18, 1, 10, 17, 1, 1, 1}, {});
    // The border puts outputs next to where a further image row would lie.
    check("two rows too many", 3 * 5, {3, 3, 1, 3, 3, 1, 1, 1}, {2, 2, 0, 0});
}

TEST_F(GpuOperations, MaximaHaveNoFloorAndStayOnTheirAxis) {
    for (const int length : {1, 5, 9, 65, 513}) {
        SCOPED_TRACE(length);
        // A maximum that started from 0 or from some moderate negative number would never be
        // replaced by these scores. Near 1e6 floats are 1/16 apart, so adding 16 to the last one
        // is exact.
        std::vector<float> scores(length, -1e6f);
        scores.back() += 16;
        const float last = static_cast<float>(length - 1);
        EXPECT_THAT(Values(c.Choice(ChoiceType::Max, Row(scores), 1)), Are({last}));
        EXPECT_THAT(Values(c.Choice(ChoiceType::Max, Input(length, 1, scores), 0)), Are({last}));
        // Every other score has e^-16, about 1.1e-7, of the last one's weight. Even 512 of them
        // add up to only 6e-5, well inside the tolerance. Exponentials taken before the largest
        // score is subtracted would all be 0.
        EXPECT_NEAR(Values(c.Function(ActivationType::Softmax, Row(scores))).at(length - 1), 1, 1e-3);
        EXPECT_NEAR(Values(c.LogSoftmax(Row(scores))).at(length - 1), 0, 1e-3);
    }
    // Nothing here exceeds negative infinity, and the answer must still be an index within the
    // row.
    EXPECT_THAT(Values(c.Choice(ChoiceType::Max, Row({-INFINITY, -INFINITY, -INFINITY}), 1)), Are({0}));
    // The fives at 2 and 4 tie and the later one is expected. That is no general rule for ties, as
    // the three equal scores above give 0.
    EXPECT_THAT(Values(c.Choice(ChoiceType::Max, Row({1, 0, 5, 0, 5}), 1)), Are({4}));
    EXPECT_THAT(Values(c.Choice(ChoiceType::Max, Row({1, 0, 0, 0, NAN, 0, 0, 0}), 1)), Are({2}));
    // With one input there is nothing to choose, so a score of -7 must select it just as 7 does.
    EXPECT_THAT(Values(c.Multiplexer(Input(2, 1, {7, -7}), {Input(2, 1, {3, 4})}, ChoiceType::Max)), Are({3, 4}));

    // One image of 2 x 2 to a row: a tie between columns 1 and 2, large negative numbers around a
    // NaN, and a row in which no element is above -FLT_MAX.
    const int images = Input(3, 4, {1, 4, 4, 2, -3e6f, -1e6f, NAN, -2e6f, NAN, -INFINITY, -INFINITY, NAN});
    const int pooled = c.Pool(PoolType::Max, images, 2, 2, 1);
    // The NaN in the second row is passed over. The third row has no winner and keeps the starting
    // value, -FLT_MAX.
    EXPECT_THAT(Values(pooled), Are({4, -1e6f, -FLT_MAX}));
    // The winners as ones: column 2 for the tie, column 1 for -1e6, and none in the last row.
    const auto winners = Are({0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_THAT(Gradient(pooled, images), winners);
    const int ones = Ones(3, 1);
    // Unpooling puts each value back where the pooling found its maximum, so ones reproduce the
    // pattern of winners. A row without a winner stays zero.
    const int unpooled = c.Unpool(PoolType::Max, ones, pooled, 1, 1, 1);
    EXPECT_THAT(Values(unpooled), winners);
    // Going back, each value collects the weight at its winner's column: 7 from column 2, 6 from
    // column 1, and 0 where nothing won.
    EXPECT_THAT(Gradient(Weighted(unpooled, {5, 6, 7, 8}), ones), Are({7, 6, 0}));
}

TEST_F(GpuOperations, SumsFoldInTheirFixedOrder) {
    // Only pairing each element with the one four further on cancels the large ones before they swallow the small.
    EXPECT_THAT(Values(c.ReduceSum(Row({1e8f, 1, 2, 3, -1e8f, 4, 5, 6}), {1})), Are({21}));
}

TEST_F(GpuOperations, GradientsAtTiesAndZeroRows) {
    const int x = Input(2, 2, {0, 0, 3, 4});
    const int same = Input(2, 2, {0, 0, 3, 4});
    // At a tie the first operand takes the whole gradient. `x` is first here and second in the
    // maximum below, so it gets ones and then zeros.
    EXPECT_THAT(Gradient(c.Minimum(x, same), x), Are({1, 1, 1, 1}));
    EXPECT_THAT(Gradient(c.Maximum(same, x), x), Are({0, 0, 0, 0}));
    // The gradient is x / |x|, which is 0 / 0 for the zero row; zeros are expected there. The
    // other row gives 3/5 and 4/5.
    EXPECT_THAT(Gradient(c.Length(x), x), AreNear({0, 0, 0.6f, 0.8f}));
    const int normalized = c.Function(ActivationType::Normalize, x);
    EXPECT_THAT(Values(normalized), AreNear({0, 0, 0.6f, 0.8f}));
    // For (3, 4) the first component changes by 1/5 - 9/125 = 0.128 and -12/125 = -0.096. A zero
    // row hands the incoming gradient through unscaled.
    EXPECT_THAT(Gradient(Weighted(normalized, {1, 0}), x), AreNear({1, 0, 0.128f, -0.096f}));
}

TEST_F(GpuOperations, RotationGradientsTurnTheIncomingGradientBack) {
    // By hand, for the vector (1, 2) and the incoming gradient (3, 4): the angle gets 3 * -2 + 4 * 1 at 0, and the
    // vector gets (4, -3) at a quarter turn.
    const int vector = Row({1, 2});
    const int still = Input(1, 1, {0});
    EXPECT_THAT(Gradient(Weighted(c.Rotate2D(vector, still), {3, 4}), still), AreNear({-2}));
    // The float nearest to a quarter turn has a cosine that is not quite 0, so the result is
    // compared with a tolerance.
    const int quarter = Input(1, 1, {static_cast<float>(M_PI / 2)});
    EXPECT_THAT(Gradient(Weighted(c.Rotate2D(vector, quarter), {3, 4}), vector), AreNear({4, -3}));
}

TEST_F(GpuOperations, DifferFromTheCpuAsDocumented) {
    const int x = Row({1, 2, 2});
    const int variance = Row({0, 0, 0});
    const int draws = Weighted(c.Normal(x, variance), {3, 4, 5});
    // Mean and variance both receive the incoming gradient unchanged, whatever was drawn.
    EXPECT_THAT(Gradient(draws, x), Are({3, 4, 5}));
    EXPECT_THAT(Gradient(draws, variance), Are({3, 4, 5}));
    for (const ChoiceType type : {ChoiceType::Random, ChoiceType::Max}) {
        // The one incoming 7 goes to every score of the row, not just to the chosen one.
        EXPECT_THAT(Gradient(Weighted(c.Choice(type, x, 1), {7}), x), Are({7, 7, 7}));
    }
    // `x` serves as the scores and as all three inputs, so a gradient that came back by either way
    // would show.
    EXPECT_THAT(Gradient(c.Multiplexer(x, {x, x, x}, ChoiceType::Random), x), Are({0, 0, 0}));

    const int overlapping = c.Normalize(x, {{0, 2}, {1, 2}}, false);
    // Both lengths come from the original x: sqrt(1 + 4) for the first span and sqrt(4 + 4) for
    // the second. The shared column is divided by both, which makes 2 / sqrt(40).
    EXPECT_THAT(Values(overlapping), AreNear({1 / std::sqrt(5.0f), 2 / std::sqrt(40.0f), 2 / std::sqrt(8.0f)}));
    // The first column gets 1 / sqrt(5) - 1 / (5 * sqrt(5)) = 0.358. The shared column gets 0 on
    // the GPU, where differentiating the first span alone would give -0.179.
    EXPECT_THAT(Gradient(Weighted(overlapping, {1, 0, 0}), x), AreNear({0.358f, 0, 0}, 1e-3f));
    // e^-1000 is 0 as a float, so the logarithm of a finished softmax would be negative infinity.
    EXPECT_THAT(Values(c.LogSoftmax(Row({0, -1000}))), AreNear({0, -1000}));
}

TEST_F(GpuOperations, MisfitOperandsAreRefusedAndLeaveTheContextUsable) {
    const int m = Ones(3, 4);
    const int f = Ones(2, 2);
    const int image = Ones(1, 4);
    // The image is 2 x 2 x 1 and thus needs four columns. A filter of size 3 leaves 2 - 3 + 1 = 0
    // positions, which is the refused output of [1 x 0].
    const auto conv = [&](int images, const std::vector<int>& filters, Conv2DPadding padding = {}, int size = 2) {
        return c.Conv2D(images, filters, {2, 2, 1, size, size, 1, 1, 1}, padding);
    };
    const auto unpool = [&](int values, PoolType pooling) {
        return c.Unpool(PoolType::Max, values, c.Pool(pooling, m, 2, 2, 1), 1, 1, 1);
    };
    // Building these operations is not yet an error; the misfits are reported when the loop below
    // runs them. The two paddings of 1 << 30 already add up to 2^31, one more than a 32-bit int
    // holds.
    const std::pair<int, const char*> cases[] = {
        {c.Subtract(m, Ones(3, 1)), "Subtract(#) - Invalid shapes [3 x 4] and [3 x 1]"},
        {c.MatMul(m, m), "class Brackenwold::Engine::Vulkan::MatMulKernelInstance::Update(#) - Failed to update shape"},
        {c.Rotate2D(m, m), "UpdateKernelShape(#) - Rotate2D vector must have an output dimension of 2, got 4"},
        {c.Rotate2D(f, m), "UpdateKernelShape(#) - Rotate2D rotation must have an output dimension of 1, got 4"},
        {c.Rotate2D(f, Ones(9, 1)), "Invalid matrix shapes [2 x 2] and [9 x 1]"},
        {c.Normalize(m, {{2, 3}}, false), "Invalid span"},
        {conv(image, {f}, {0, 0, -1, 0}), "Invalid padding. Padding should be >= 0."},
        {conv(image, {f}, {1 << 30, 1 << 30, 0, 0}), "Conv2DCreateAdjustedInputKernelInstance::Update"},
        {conv(image, {f, f}), "Invalid number of filters. Expected 1, got 2"},
        {conv(image, {m}), "Invalid filter shape [3 x 4]"},
        {conv(image, {Ones(3, 3)}, {}, 3), "Conv2D(#) - Invalid output shape [1 x 0]"},
        {conv(Ones(1, 3), {f}), "Invalid 'A' shape. Expected 2 x 2 x 1 columns, got 3"},
        {c.Pool(PoolType::Average, m, 3, 2, 1), "Invalid 'A' shape. Expected 3 x 2 x 1 columns, got 4"},
        {c.Pool(PoolType::Max, m, 2, 2, 0), "UpdateKernelShape(#) - Invalid output shape [3 x 0]"},
        {c.Unpool(PoolType::Average, m, m, 3, 2, 1), "Invalid 'A' shape"},
        {unpool(Ones(3, 1), PoolType::Average), "Max unpooling needs a max pooling"},
        {unpool(Ones(9, 1), PoolType::Max), "Invalid input / indices shapes [9 x 1] and [3 x 1]"},
        {c.Pad(m, 0, -1, 0, 0), "Invalid padding. Padding should be >= 0."},
        {c.ExpandRows(m, f), "Cannot expand [2 x 2] to [3 x 2]"},
        {c.Concat({f, m}), "Concat(#) - Invalid row count. Expected 2, got 3"},
        {c.Extract(m, 2, 3), "Cannot extract 3 columns from column 2 of [3 x 4]"},
        {c.Normal(f, Ones(2, 1)), "Normal(#) - Mismatch shapes. Expected equal shapes, got [2 x 2] and [2 x 1]"},
        {c.Multiplexer(f, {m, m}, ChoiceType::Max), "Mismatch number of rows in input 0. Expected 2, got 3"},
        {c.Multiplexer(Row({0, 1}), {Ones(1, 9), image}, ChoiceType::Max), "GatherGradient2KernelInstance::Update"},
    };
    for (const auto& [id, message] : cases) {
        EXPECT_EQ(c.ExecuteGraph(id).Shape(), MatrixShape()) << message;
        // Each message is taken straight after its own run, so it cannot be credited to another
        // case.
        EXPECT_TRUE(log.TakeError(message));
    }

    // Unlike the misfits above, a bad type is reported as soon as the operation is made. The id it
    // returns can still be run and gives an empty result.
    const int unbound = c.Choice(static_cast<ChoiceType>(2), f, 1);
    EXPECT_TRUE(log.TakeError("VulkanContext::Choice(#) - Invalid choice type"));
    EXPECT_THAT(Values(unbound), testing::IsEmpty());
    // Drops whatever that run logged, as the fixture wants a quiet log at the end.
    log.Clear();
    EXPECT_THAT(Values(c.MatMul(f, f)), Are({2, 2, 2, 2}));
}

TEST_F(GpuOperations, RerunningKernelsThatLoopLeavesNothingInTheDriver) {
    const int images = Ones(3, 4);
    const int filter = Ones(2, 2);
    const int scores = c.MatMul(c.Conv2D(images, {filter}, {2, 2, 1, 2, 2, 1, 1, 1}, {}), Ones(1, 3));
    const int normalized = c.Function(ActivationType::Normalize, scores);
    const int root = c.Multiply(normalized, c.Choice(ChoiceType::Random, normalized, 1));
    constexpr int kRuns = 40;
    // The first call pays for what is set up once, such as compiled kernels, and serves as the
    // baseline. Growth is then measured over the second batch of runs alone.
    const auto heapAfterRuns = [&] {
        IEngineContext::MatrixList gradients;
        for (int run = 0; run < kRuns; ++run) {
            EXPECT_TRUE(c.ExecuteGraphBackwards(root, 0, {images, filter}, gradients));
        }
        return HeapBytesInUse();
    };
    // A shader that lavapipe compiles again in every dispatch leaves about 250 KB behind each time.
    const int64_t warm = heapAfterRuns();
    // One dispatch compiled anew in each run would add about 250 KB to the average, well over this
    // bound, while small noise in the heap stays under it.
    EXPECT_LT((heapAfterRuns() - warm) / kRuns, 100'000);
}

/// One graph on both back ends, over the same host matrices.
class GpuGraphs : public GpuOperations {
protected:
    /// `build` gives the results from the ids of `matrices`. The last one is differentiated.
    void Build(const std::function<Ids(IEngineContext&, const Ids&)>& build) {
        for (Side& side : sides_) {
            for (FloatMatrix& matrix : matrices) {
                // Both contexts keep the address of the same host matrix and read it at every run.
                // Tests may therefore assign new contents to an element, but must not resize
                // `matrices` once the graph is built.
                side.Inputs.push_back(side.Context->MakeInput(&matrix));
            }
            side.Results = build(*side.Context, side.Inputs);
        }
    }

    void ExpectAgreement() {
        for (const bool backward : {false, true}) {
            IEngineContext::MatrixList lists[2];
            for (int i = 0; i < 2; ++i) {
                const Side& side = sides_[i];
                // Forward, all results are fetched; backward, the last result is differentiated by
                // every input. A failed run ends this function, so the lists compared below come
                // from two successful runs.
                ASSERT_TRUE(backward
                                ? side.Context->ExecuteGraphBackwards(side.Results.back(), 0, side.Inputs, lists[i])
                                : side.Context->ExecuteGraph(side.Results, lists[i]));
            }
            for (size_t i = 0; i < lists[0].size(); ++i) {
                EXPECT_EQ(lists[0][i]->Shape(), lists[1][i]->Shape());
                EXPECT_THAT(ValuesOf(*lists[0][i]), AreNear(ValuesOf(*lists[1][i]), 1e-4f))
                    << (backward ? "gradient " : "result ") << i;
            }
        }
    }

private:
    struct Side {
        ObjectPtr<IEngineContext> Context;
        Ids Inputs = {};
        Ids Results = {};
    };
    // The GPU side borrows the fixture's context, and the CPU side gets one of its own.
    Side sides_[2] = {{context}, {CreateContext(DeviceType::Cpu)}};
};

TEST_F(GpuGraphs, CopiesAndReductionsFollowTheRowCount) {
    matrices = {FloatMatrix(), RandomMatrix({3, 5}, random), RandomMatrix({1, 5}, random)};
    Build([](IEngineContext& e, const Ids& x) -> Ids {
        const int biased = e.Add(e.MatMul(x[0], x[1]), x[2]);
        // The concatenation has 3 + 5 + 5 = 13 columns. Nine from column 2 on take the last of
        // x[0], all of `biased` and three of its squares, so the copy crosses both seams.
        const int middle = e.Extract(e.Concat({x[0], biased, e.Square(biased)}), 2, 9);
        return {middle, e.Choice(ChoiceType::Max, middle, 0), e.ReduceMean(e.Square(middle), {0, 1})};
    });
    // The same graph grows past 8 and 64 rows and then shrinks to one, where anything left from
    // the 65 rows would spoil the reductions.
    for (const int rows : {1, 2, 8, 9, 65, 1}) {
        SCOPED_TRACE(rows);
        matrices[0] = RandomMatrix({rows, 3}, random);
        ExpectAgreement();
    }
}

TEST_F(GpuGraphs, AConvolutionSurvivesItsDeepDescendants) {
    // One image matrix and four filters, one for each pair of the two input layers and the two
    // outputs. The count has to be right before Build makes the inputs.
    matrices.assign(5, FloatMatrix());
    Build([](IEngineContext& e, const Ids& x) -> Ids {
        const int convolved = e.Conv2D(x[0], {x.begin() + 1, x.end()}, {4, 4, 2, 2, 2, 1, 1, 2}, {});
        int deep = convolved;
        for (int layer = 0; layer < 12; ++layer) {
            deep = e.Negate(e.Function(ActivationType::Tanh, deep));
        }
        // The convolution is asked for along with an operation 24 steps further on, so its memory
        // must not be handed to any step in between.
        return {convolved, deep};
    });
    // Every run must start its sums from zeros again.
    for (const int rows : {9, 9, 2}) {
        for (FloatMatrix& matrix : matrices) {
            matrix = RandomMatrix(&matrix == &matrices[0] ? MatrixShape{rows, 32} : MatrixShape{2, 2}, random);
        }
        ExpectAgreement();
    }
}

// With this many draws a mean has a standard error of 0.007 deviations and a share of 0.6 one of
// 0.0035. The tolerances below are four or more standard errors wide.
constexpr int kDraws = 20000;

TEST_F(GpuOperations, NormalDrawsAreFreshAndHaveTheSoftplusAsTheirVariance) {
    const std::vector<float> means = {1, -2, 3, 4};
    // The softplus log(1 + e^x) gives log 2 for 0, about 9 for 9 and practically 0 for -200. For
    // 200 the expected variance is 85, not 200.
    const double variances[] = {std::log(2.0), 9, 85, 0};
    const int batch = Ones(kDraws, 1);
    const int normal = c.Normal(c.ExpandRows(batch, Row(means)), c.ExpandRows(batch, Row({0, 9, 200, -200})));
    // Held by value, so that the second run cannot change it.
    const FloatMatrix first = c.ExecuteGraph(normal);
    const FloatMatrix second = c.ExecuteGraph(normal);
    for (int column = 0; column < 4; ++column) {
        const auto meanOf = [&](auto term) {
            const auto ofRow = [&](int r) {
                return term(first(r, column) - means[column], second(r, column) - means[column]);
            };
            return Reference::Sum(kDraws, ofRow) / kDraws;
        };
        const double tolerance = 0.04 * variances[column] + 1e-6;
        // The added 1e-6 matters for the last column, whose variance of 0 would otherwise leave no
        // tolerance at all.
        EXPECT_NEAR(meanOf([](double a, double) { return a; }), 0, 0.03 * std::sqrt(variances[column]) + 1e-6);
        EXPECT_NEAR(meanOf([](double a, double) { return a * a; }), variances[column], tolerance);
        // Independent draws have products that average 0. If the second run repeated the first,
        // this would be the variance instead.
        EXPECT_NEAR(meanOf([](double a, double b) { return a * b; }), 0, tolerance);
    }
}

TEST_F(GpuOperations, RandomChoicesFollowTheSoftmax) {
    // More than a tile of scores, of which three can be drawn.
    std::vector<float> scores(11, 0);
    std::vector<float> shares(11, 0);
    for (const auto& [index, share] : {std::pair{1, 0.1f}, {4, 0.3f}, {9, 0.6f}}) {
        // The softmax turns these scores back into the shares, and the zeros, smaller by a factor
        // of about e^-500, are never drawn. e^500 itself does not fit in a float, so the kernel
        // has to work with differences between scores.
        scores[index] = 500 + std::log(share);
        shares[index] = share;
    }
    const int batch = Ones(kDraws, 1);
    const int rows = c.ExpandRows(batch, Row(scores));
    // An 11 x 1 by 1 x kDraws product repeats the scores in every column, for drawing along the
    // other axis.
    const int columns = c.MatMul(Input(11, 1, scores), Ones(1, kDraws));
    std::vector<int> indices;
    for (float index = 0; index < 11; ++index) {
        // Input number i holds i in every row, so the multiplexer's output is the index it chose
        // and can be counted like the other two.
        indices.push_back(c.ExpandRows(batch, Row({index})));
    }
    for (const int choice : {c.Choice(ChoiceType::Random, rows, 1), c.Choice(ChoiceType::Random, columns, 0),
                             c.Multiplexer(rows, indices, ChoiceType::Random)}) {
        std::vector<float> seen(11, 0);
        for (const float index : Values(choice)) {
            // An index outside the eleven scores throws here instead of being miscounted.
            seen.at(static_cast<size_t>(index)) += 1.0f / kDraws;
        }
        EXPECT_THAT(seen, AreNear(shares, 0.015f));
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
