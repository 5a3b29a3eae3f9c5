/*
 * Runs element-wise operations on the GPU, forwards and backwards, and compares the value and the
 * slope at chosen inputs with expected ones. The tests hand an operation and a list of points to
 * ExpectPoints, which builds a graph around it, executes it both ways and clears the context for
 * the next one. IsClose judges the results and also settles infinities and NaN.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <functional>

#include "engine/vulkan/gpu_test.h"
#include "support/matrices.h"

// The values at kinks, clamps and special operands. The table of operation cases covers the ordinary ones.

namespace Brackenwold::Testing {
namespace {

using UnaryKernels = GpuTest;

struct Point {
    float X, Value, Slope;
};

// The tolerance is relative: 2 may be off by 4e-5, while an expected 0 must be met exactly.
// Equality comes first to let equal infinities pass. The isfinite test is needed because an
// infinite expectation would make the tolerance infinite and accept any finite number.
bool IsClose(float actual, float expected) {
    return actual == expected || (std::isnan(actual) && std::isnan(expected)) ||
           (std::isfinite(expected) && std::abs(actual - expected) <= 2e-5F * std::abs(expected));
}

void ExpectPoints(IEngineContext& context, const std::function<int(int)>& operation, const std::vector<Point>& points) {
    // One column per point, so a single run covers the whole list. As the operation works element
    // by element, column i of the gradient is the slope at point i.
    FloatMatrix x(1, static_cast<int>(points.size()), NAN);
    for (int i = 0; i < x.Columns(); ++i) {
        x(0, i) = points[i].X;
    }
    const int input = context.MakeInput(&x);
    const int output = operation(input);
    const FloatMatrix values = context.ExecuteGraph(output);
    IEngineContext::MatrixList slopes;
    ASSERT_TRUE(context.ExecuteGraphBackwards(output, 0, {input}, slopes));
    for (int i = 0; i < x.Columns(); ++i) {
        EXPECT_PRED2(IsClose, values(0, i), points[i].Value) << "the value at " << points[i].X;
        EXPECT_PRED2(IsClose, (*slopes[0])(0, i), points[i].Slope) << "the slope at " << points[i].X;
    }
    context.Clear();
}

// The exponent is clamped to 85 either way, so 90 and infinity give the same finite result, and
// the slope equals the value there instead of dropping to 0.
constexpr float kExp85 = 8.223013e36F;
constexpr float kExpMinus85 = 1.2160993e-37F;

TEST_F(UnaryKernels, MathAtItsEdges) {
    ExpectPoints(*gpu, [](int x) { return gpu->Abs(x); }, {{-3.5, 3.5, -1}, {0, 0, 1}, {-0.0, 0, 1}, {NAN, NAN, 1}});
    ExpectPoints(*gpu, [](int x) { return gpu->Sqrt(x); }, {{4, 2, 0.25}, {0, 0, 5e6}});
    ExpectPoints(*gpu, [](int x) { return gpu->Exp(x); },
                 {{INFINITY, kExp85, kExp85}, {90, kExp85, kExp85}, {-90, kExpMinus85, kExpMinus85}});
}

TEST_F(UnaryKernels, ActivationsAtTheirKinksAndClamps) {
    using enum ActivationType;
    // Inputs of 1e-30 show that the kink lies exactly at zero, with no blurred zone around it.
    const std::pair<ActivationType, std::vector<Point>> cases[] = {
        {Relu, {{0, 0, 0}, {1e-30, 1e-30, 1}, {-INFINITY, 0, 0}, {INFINITY, INFINITY, 1}}},
        {Relu6, {{0, 0, 0}, {5.5, 5.5, 1}, {6, 6, 0}, {INFINITY, 6, 0}}},
        {LeakyRelu, {{0, 0, 0.01}, {-100, -1, 0.01}, {1e-30, 1e-30, 1}}},
        {Elu, {{0, 0, 1}, {100, 100, 1}, {-1, -0.63212055, 0.36787945}, {-100, -1, 0}}},
        {Selu, {{0, 0, 1.050701}, {100, 105.0701, 1.050701}, {-1, -1.1113307, 0.6467686}, {-100, -1.7580993, 0}}},
        {Softplus, {{0, 0.6931472, 0.5}, {100, 85, 1}, {-100, 0, kExpMinus85}}},
        {Sigmoid, {{0, 0.5, 0.25}, {100, 1, 0}, {-100, kExpMinus85, kExpMinus85}}},
        {Tanh, {{0, 0, 1}, {100, 1, 0}, {-100, -1, 0}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "activation " << static_cast<int>(test.first));
        ExpectPoints(
            *gpu, [&](int x) { return gpu->Function(test.first, x); }, test.second);
    }
}

TEST_F(UnaryKernels, PowersAreThoseOfTheCLibrary) {
    for (const float power : {0.0F, 1.0F, 2.0F, 3.0F, -1.0F, -2.0F, 0.5F, -2.5F, 1e10F, INFINITY, -INFINITY, NAN}) {
        SCOPED_TRACE(testing::Message() << "power " << power);
        std::vector<Point> points;
        for (const float x : {-INFINITY, -8.0F, -1.0F, -0.5F, -0.0F, 0.0F, 0.5F, 1.0F, 3.0F, INFINITY, NAN}) {
            // For 3 squared this expects 9 and a slope of 6. For 0 to the power 0 the slope is
            // infinity times 0, so NaN is expected and not 0.
            points.push_back({x, std::pow(x, power), std::pow(x, power - 1) * power});
        }
        ExpectPoints(
            *gpu, [&](int x) { return gpu->Pow(x, power); }, points);
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
