/*
 * Holds the values and gradients of the CPU operations against a reference, finite differences or
 * numbers worked out by hand. Beyond the ordinary cases it covers the edges: exponents out of
 * range, NaN, ties, zero rows, operands that do not fit and batches without rows. Random
 * operations are seeded and judged by the statistics of many draws, with tolerances wide enough
 * for chance. The tests share the fixture's way of working: inputs become ids, and Values or
 * Gradient runs them.
 */
#include <cfloat>
#include <cmath>
#include <numeric>

#include "core/random.h"
#include "engine/context_fixture.h"
#include "engine/cpu/operations.h"
#include "engine/operation_cases.h"

namespace Brackenwold::Testing {
namespace {

using Kernels = ContextFixture;
using testing::Each;

TEST_F(Kernels, MatchTheReferenceAndItsFiniteDifferences) {
    for (const OperationCase& operation : OperationCases()) {
        CheckOperation(c, operation);
    }
    // Once more each way: as chosen, a convolution of the cases' batches and filters takes either.
    using Way = Engine::Eigen::Operations::ConvolutionWay;
    for (const Way way : {Way::Direct, Way::Products}) {
        const Engine::Eigen::Operations::ScopedConvolutionWay taken(way);
        for (const OperationCase& operation : OperationCases()) {
            if (operation.Name.starts_with("Conv2D")) {
                SCOPED_TRACE(way == Way::Direct ? "directly" : "through products");
                CheckOperation(c, operation);
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

// The sizes 67 and 19 are odd, so a kernel that takes several rows or columns at a time is left
// with a remainder in both directions.
TEST_F(Kernels, ProductsLargerThanOneBlockAreComplete) {
    CheckOperation(c, {"MatMul",
                       {{67, 1100}, {1100, 19}},
                       [](IEngineContext& e, const auto& x) { return e.MatMul(x[0], x[1]); },
                       [](const auto& x) { return Reference::MatMul(x[0], x[1]); },
                       -0.5f,
                       0.5f});
}

TEST_F(Kernels, ExponentialsAreLimitedAndPassNaN) {
    const int x = Row({100, -100, NAN});
    // Compares by ratio, since e to the -85 is about 1.2e-37 and an absolute tolerance would
    // accept plain zero for it.
    const auto ratio = [&](int id, int column, double expected) { return Values(id).at(column) / expected; };
    EXPECT_NEAR(ratio(c.Exp(x), 0, std::exp(85.0)), 1, 1e-5);
    EXPECT_NEAR(ratio(c.Exp(x), 1, std::exp(-85.0)), 1, 1e-5);
    EXPECT_NEAR(ratio(c.Function(ActivationType::Sigmoid, x), 1, std::exp(-85.0)), 1, 1e-5);
    EXPECT_TRUE(std::isnan(Values(c.Exp(x)).at(2)));
    // The inputs 100 and -100 count as 85 and -85. Softplus gives 85 for the first, and for the
    // second log(1 + e^-85), which is 0 in float.
    EXPECT_THAT(Values(c.Function(ActivationType::Softplus, x)), Are({85, 0, NAN}));
    EXPECT_THAT(Values(c.Function(ActivationType::Tanh, x)), Are({1, -1, NAN}));
    EXPECT_THAT(Values(c.LogSoftmax(Row({0, -1000}))), Are({0, -85}));
    EXPECT_THAT(Values(c.Log(Row({0, -1, INFINITY}))), Are({-INFINITY, NAN, INFINITY}));

    // One score lies 1000 below the 99 others. Without a limit its share would be e to the -1000,
    // which is zero in float.
    std::vector<float> scores(100, 1000);
    scores[0] = 0;
    EXPECT_THAT(Values(c.Function(ActivationType::Softmax, Row(scores))), Each(testing::Gt(0)));
}

TEST_F(Kernels, GradientsAtKinksAndTies) {
    // Both values sit exactly on a kink: 0 for all of these functions but Relu6, which bends at 6
    // as well.
    const int x = Row({0, 6});
    EXPECT_THAT(Gradient(c.Abs(x), x), Are({1, 1}));
    // The derivative 0.5 / sqrt(x) has no finite value at 0. The 5e7 expected is what it gives for
    // a root of 1e-8.
    EXPECT_FLOAT_EQ(Gradient(c.Sqrt(x), x).at(0), 5e7f);
    EXPECT_THAT(Gradient(c.Function(ActivationType::Relu, x), x), Are({0, 1}));
    EXPECT_THAT(Gradient(c.Function(ActivationType::Relu6, x), x), Are({0, 0}));
    EXPECT_THAT(Gradient(c.Function(ActivationType::LeakyRelu, x), x), Are({0.01f, 1}));

    const int same = Row({0, 6});
    // On a tie the first operand takes the whole gradient, for the minimum and the maximum alike,
    // and nothing is split or counted twice.
    for (const int root : {c.Minimum(x, same), c.Maximum(x, same)}) {
        EXPECT_THAT(Gradient(root, x), Are({1, 1}));
        EXPECT_THAT(Gradient(root, same), Are({0, 0}));
    }

    // In the first row the two 4s tie, and the third element gets the gradient. In the second row
    // nothing compares greater than -FLT_MAX, neither NaN nor minus infinity, so that is the
    // result and no element gets a gradient.
    const int image = Input(2, 4, {1, 4, 4, 2, NAN, -INFINITY, -INFINITY, NAN});
    const int pooled = c.Pool(PoolType::Max, image, 2, 2, 1);
    EXPECT_THAT(Values(pooled), Are({4, -FLT_MAX}));
    EXPECT_THAT(Gradient(pooled, image), Are({0, 0, 1, 0, 0, 0, 0, 0}));
    // Only a strictly greater value replaces the choice so far. So the first 3 wins its tie, a NaN
    // in front stays because 2 > NaN is false, and a NaN in the middle is passed over.
    EXPECT_THAT(Values(c.Choice(ChoiceType::Max, Input(3, 3, {1, 3, 3, NAN, 1, 2, 1, NAN, 2}), 1)), Are({1, 0, 2}));
}

TEST_F(Kernels, ZeroRowsHaveFiniteGradients) {
    const int x = Input(2, 2, {0, 0, 3, 4});
    EXPECT_THAT(Gradient(c.Length(x), x), AreNear({0, 0, 0.6f, 0.8f}));
    const int normalized = c.Function(ActivationType::Normalize, x);
    EXPECT_THAT(Values(normalized), AreNear({0, 0, 0.6f, 0.8f}));
    // The zero row hands its weights 2 and 3 straight through, as if its length were 1. For the
    // row 3, 4 with weights 1, 0 the first gradient is (1 - 0.6 · 0.6) / 5 = 0.128, and the second
    // is -0.6 · 0.8 / 5 = -0.096.
    EXPECT_THAT(Gradient(c.Multiply(normalized, Input(2, 2, {2, 3, 1, 0})), x), AreNear({2, 3, 0.128f, -0.096f}));
}

TEST_F(Kernels, OverlappingSpansKeepEachOthersGradients) {
    const int x = Row({1, 2, 2});
    // A span is a start and a count, so these two share the middle element. Only the first output
    // is weighted: with r = √5, its gradient is 2² / r³ = 0.358 for the first element and -1 · 2 /
    // r³ = -0.179 for the second. The other span must neither overwrite nor add to these.
    const int root = c.Multiply(c.Normalize(x, {{0, 2}, {1, 2}}, false), Row({1, 0, 0}));
    EXPECT_THAT(Gradient(root, x), AreNear({0.358f, -0.179f, 0}, 1e-3f));
}

TEST_F(Kernels, NoGradientPassesThroughDrawsChoicesOrStops) {
    const int x = Input(2, 2, {1, 2, 3, 4});
    const int inner = c.Square(x);
    // Each root is computed from x by way of inner, so a gradient that got through would bring in
    // the factor 2x, which is not zero for these values.
    for (const int root : {c.StopGradient(inner), c.Normal(inner, inner), c.Choice(ChoiceType::Random, inner, 1),
                           c.Multiplexer(inner, {inner, inner}, ChoiceType::Random), c.ExpandRows(inner, Row({5}))}) {
        EXPECT_THAT(Gradient(root, x), Are({0, 0, 0, 0})) << root;
    }
    // Only the factor that is not stopped counts, so the gradient is x and not 2x.
    EXPECT_THAT(Gradient(c.Multiply(c.StopGradient(x), x), x), Are({1, 2, 3, 4}));
    EXPECT_TRUE(log.IsQuiet());
}

TEST_F(Kernels, MisfitOperandsAreReportedAndLeaveTheContextUsable) {
    const int m = Ones(3, 4);
    const int pool = c.Pool(PoolType::Max, m, 2, 2, 1);
    const auto conv = [&](int image, const std::vector<int>& filters, Conv2DPadding padding = {}, int size = 2) {
        return c.Conv2D(image, filters, {2, 2, 2, size, size, 1, 1, 1}, padding);
    };
    const int image = Ones(1, 8);
    const int f = Ones(2, 2);
    // Creating these operations succeeds although their operands do not fit, because the shapes
    // are checked when the graph runs.
    const std::pair<int, const char*> cases[] = {
        {c.Add(m, Ones(3, 1)), "SetAdd(#) - Invalid matrix sizes [3 x 4] and [3 x 1]"},
        {c.Add(Ones(1, 3), m), "SetAdd(#) - Invalid matrix sizes [1 x 3] and [3 x 4]"},
        {c.Subtract(m, Ones(1, 1)), "SetSubtract(#) - Invalid matrix sizes [3 x 4] and [1 x 1]"},
        {c.Multiply(Ones(1, 4), Ones(3, 1)), "SetMultiplyMatrix(#) - Invalid matrix shapes [1 x 4] and [3 x 1]"},
        {c.Multiply(m, Ones(4, 3)), "SetMultiplyMatrix(#) - Invalid matrix sizes [3 x 4] and [4 x 3]"},
        {c.Divide(m, Ones(2, 1)), "SetDivideMatrix(#) - Invalid matrix shapes [3 x 4] and [2 x 1]"},
        {c.Minimum(m, Ones(1, 4)), "SetMinimum(#) - Invalid matrix shapes [3 x 4] and [1 x 4]"},
        {c.Maximum(Ones(3, 1), m), "SetMaximum(#) - Invalid matrix shapes [3 x 1] and [3 x 4]"},
        {c.MatMul(m, m), "SetMatMul(#) - Invalid matrix sizes [3 x 4] and [3 x 4]"},
        {c.Rotate2D(f, m), "SetRotate2D(#) - Invalid matrix shapes [2 x 2] and [3 x 4]"},
        {c.Rotate2D(m, Ones(3, 1)), "SetRotate2D(#) - Invalid vector shape [3 x 4]"},
        {c.Rotate2D(f, f), "SetRotate2D(#) - Invalid rotation shape [2 x 2]"},
        {c.Normalize(m, {{2, 3}}, false), "SetNormalize(#) - Invalid span"},
        {conv(image, {f, f}, {0, 0, -1, 0}), "SetConv2D(#) - Invalid padding. Padding should be >= 0."},
        {conv(image, {f}), "SetConv2D(#) - Invalid number of filters. Expected a multiple of 2, got 1"},
        {conv(image, {f, m}), "SetConv2D(#) - Invalid filter shape"},
        {conv(Ones(1, 7), {f, f}), "SetConv2D(#) - Invalid image shape [1 x 7]"},
        {conv(image, {Ones(3, 3), Ones(3, 3)}, {}, 3), "SetConv2D(#) - Invalid geometry"},
        {c.Pool(PoolType::Max, m, 3, 2, 1), "SetPool(#) - Invalid 'A' shape. Expected 6 columns, got 4"},
        {c.Unpool(PoolType::Max, m, pool, 1, 1, 1), "SetUnpool(#) - Invalid 'A' shape. Expected 1 columns, got 4"},
        {c.Unpool(PoolType::Max, Ones(9, 1), pool, 1, 1, 1), "SetUnpool(#) - Invalid 'A' / pool shapes"},
        {c.Pad(m, 0, -1, 0, 0), "SetPad(#) - Invalid padding. Padding should be >= 0."},
        {c.ExpandRows(m, f), "SetExpandRows(#) - Invalid B rows. Expected 1 or 3, got 2"},
        {c.Concat({f, m}), "SetConcat(#) - Row size mismatch 2 vs 3"},
        {c.Extract(m, 2, 3), "SetExtract(#) - Invalid range"},
        {c.Normal(f, Ones(2, 1)), "SetBinaryOp(#) - Invalid matrix sizes [2 x 2] and [2 x 1]"},
        {c.Multiplexer(m, {m, m}, ChoiceType::Max), "SetMultiplexer(#) - Selector must have a dimension of 2, got 4"},
        {c.Multiplexer(f, {m, m}, ChoiceType::Max), "SetMultiplexer(#) - Invalid number of rows in selected input"},
        {c.Multiplexer(Row({0, 1}), {image, Ones(1, 2)}, ChoiceType::Max),
         "SetMultiplexer(#) - Invalid number of columns in selected input"},
    };
    for (const auto& [id, message] : cases) {
        // The Negate reads the failing operation, so this also shows that the failure reaches what
        // depends on it: the id asked for has an empty result.
        EXPECT_EQ(c.ExecuteGraph(c.Negate(id)).Shape(), MatrixShape()) << message;
        EXPECT_TRUE(log.TakeError(std::string("class Brackenwold::Engine::Eigen::Operations::") + message));
    }
    EXPECT_THAT(Values(c.Add(f, f)), Are({2, 2, 2, 2}));
}

TEST_F(Kernels, AnEmptyBatchRunsForwardAndBackward) {
    const int x = Ones(0, 4);
    const int weights = Ones(4, 4);
    const int hidden = c.Function(ActivationType::Softmax, c.Add(c.MatMul(x, weights), Ones(1, 4)));
    const int image = c.Conv2D(hidden, {Ones(1, 1)}, {2, 2, 1, 1, 1, 1, 1, 1}, {});
    const int root =
        c.Concat({c.Pool(PoolType::Max, image, 2, 2, 1), c.Length(hidden), c.Choice(ChoiceType::Random, hidden, 1)});
    // No rows, and one column each from the pool, the length and the choice.
    EXPECT_EQ(c.ExecuteGraph(root).Shape(), (MatrixShape{0, 3}));
    // The gradient that comes back to the sum is 1 x 1, which does not fit the 0 x 4 matrix it was
    // taken of. The pass is refused, and Gradient returns nothing.
    EXPECT_THAT(Gradient(c.Add(root, c.ReduceSum(hidden, {1})), weights), testing::IsEmpty());
    EXPECT_TRUE(log.TakeError("ReduceSumGradient(#) - Invalid gradient / matrix shapes [1 x 1] and [0 x 4]"));
    // The weights have their full shape even when the batch is empty, so their gradient is 16
    // zeros rather than an empty matrix.
    EXPECT_THAT(Gradient(c.Add(hidden, hidden), weights), Are(std::vector<float>(16, 0)));
    EXPECT_THAT(Values(c.ReduceMean(x, {1})), Are({0}));
}

// The mean of this many draws strays by about 1 / √20000 = 0.007 standard deviations, so the
// tolerance of 0.03 below is some four times that. Fewer draws would need wider tolerances.
constexpr int kDraws = 20000;

TEST_F(Kernels, NormalDrawsHaveTheSoftplusAsTheirVariance) {
    SeedRandomEngine(1);
    const int batch = Ones(kDraws, 1);
    const FloatMatrix draws =
        c.ExecuteGraph(c.Normal(c.ExpandRows(batch, Row({1, -2, 3, 4})), c.ExpandRows(batch, Row({0, 9, -200, NAN}))));
    const double means[] = {1, -2, 3, 4};
    // The softplus of the scores above: log 2 for 0, about 9 for 9, and 0 for -200. A NaN score is
    // expected to give no spread either.
    const double variances[] = {std::log(2.0), 9, 0, 0};
    for (int column = 0; column < 4; ++column) {
        const auto moment = [&](int power) {
            return Reference::Sum(kDraws,
                                  [&](int row) { return std::pow(draws(row, column) - means[column], power); }) /
                   kDraws;
        };
        // The added 1e-6 is all the tolerance that columns without variance have, since the other
        // term is zero for them.
        EXPECT_NEAR(moment(1), 0, 0.03 * std::sqrt(variances[column]) + 1e-6);
        EXPECT_NEAR(moment(2), variances[column], 0.04 * variances[column] + 1e-6);
    }
}

TEST_F(Kernels, RandomChoicesFollowTheSoftmax) {
    SeedRandomEngine(2);
    const auto frequencies = [&](int id) {
        std::vector<float> shares(3);
        for (const float index : Values(id)) {
            // The at() throws for an index outside the three choices, so a stray one cannot go
            // unnoticed.
            shares.at(static_cast<size_t>(index)) += 1.0f / kDraws;
        }
        return shares;
    };
    const int batch = Ones(kDraws, 1);
    const auto rowsOf = [&](const std::vector<float>& row) { return c.ExpandRows(batch, Row(row)); };
    // The common 500 cancels in the softmax and leaves 1 : 3 : 6, so 0.1, 0.3 and 0.6. It is there
    // because e to the 500 overflows a float unless the scores are shifted first.
    const std::vector<float> scores = {500 + std::log(1.0f), 500 + std::log(3.0f), 500 + std::log(6.0f)};
    const auto expected = AreNear({0.1f, 0.3f, 0.6f}, 0.015f);
    EXPECT_THAT(frequencies(c.Choice(ChoiceType::Random, rowsOf(scores), 1)), expected);
    // The product repeats the column of scores 20000 times side by side, so that the choice runs
    // down the rows.
    EXPECT_THAT(frequencies(c.Choice(ChoiceType::Random, c.MatMul(Input(3, 1, scores), Ones(1, kDraws)), 0)), expected);
    // The inputs hold their own index as their value, so what is selected can be counted like a
    // choice.
    EXPECT_THAT(frequencies(c.Multiplexer(rowsOf(scores), {rowsOf({0}), rowsOf({1}), rowsOf({2})}, ChoiceType::Random)),
                expected);

    // Infinity takes all the draws and the NaN beside it none. With nothing but NaN, the choice is
    // even among the three.
    EXPECT_THAT(frequencies(c.Choice(ChoiceType::Random, rowsOf({NAN, INFINITY, 0}), 1)), AreNear({0, 1, 0}, 1e-3f));
    EXPECT_THAT(frequencies(c.Choice(ChoiceType::Random, rowsOf({NAN, NAN, NAN}), 1)),
                AreNear({0.333f, 0.333f, 0.333f}, 0.015f));
}

}  // namespace
}  // namespace Brackenwold::Testing
