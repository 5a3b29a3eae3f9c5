// Functions of one element: elementary mathematics and the activations.

#include <cmath>

#include "engine/cpu/kernels/element_wise.h"
#include "engine/cpu/operations.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;

// Keeps the divisor of the Sqrt gradient above 0: an output of 0 gives 0.5 * g / 1e-8, which is
// 5e7 * g, instead of a division by zero.
constexpr float kSqrtFloor = 1e-8f;
constexpr float kRelu6Cap = 6.0f;
constexpr float kLeakySlope = 0.01f;
constexpr float kSeluScale = 1.050701f;
// Already includes kSeluScale, so the negative side of Selu multiplies by this constant alone.
constexpr float kSeluFactor = 1.7580993f;

// `Gradient` takes the incoming gradient, the input and the output.

struct NegateOp {
    static Lanes Value(Lanes x) { return -x; }
    static Lanes Gradient(Lanes g, Lanes, Lanes) { return -g; }
};

// At exactly 0, where the slope is undefined, the gradient passes through unchanged.
struct AbsOp {
    static Lanes Value(Lanes x) { return Abs(x); }
    static Lanes Gradient(Lanes g, Lanes x, Lanes) { return x < 0.0f ? -g : g; }
};

struct SquareOp {
    static Lanes Value(Lanes x) { return x * x; }
    static Lanes Gradient(Lanes g, Lanes x, Lanes) { return 2.0f * x * g; }
};

struct SqrtOp {
    static Lanes Value(Lanes x) { return Sqrt(x); }
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return 0.5f * g / AtLeast(y, kSqrtFloor); }
};

// The derivative of the exponential is the exponential itself, so the gradient reuses the output
// and computes no second one.
struct ExpOp {
    static Lanes Value(Lanes x) { return LimitedExp(x); }
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return g * y; }
};

struct LogOp {
    static Lanes Value(Lanes x) { return Logarithm(x); }
    static Lanes Gradient(Lanes g, Lanes x, Lanes) { return g / x; }
};

// The slope y * (1 - y) needs only the output: y = 0.5 and g = 2 give 0.5.
struct SigmoidOp {
    static Lanes Value(Lanes x) { return 1.0f / (1.0f + LimitedExp(-x)); }
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return (1.0f - y) * (y * g); }
};

struct TanhOp {
    static Lanes Value(Lanes x) { return Tanh(x); }
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return (1.0f - y * y) * g; }
};

struct ReluOp {
    static Lanes Value(Lanes x) { return Rectify(x); }
    // Read from the output, which is above 0 where the input is: so a convolution may rectify its own output in place
    // of the input's values.
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return y > 0.0f ? g : Splat(0); }
};

// The gradient passes strictly between the limits, so it is 0 at exactly 0 and at exactly 6. The
// two comparisons give one result per lane and are therefore joined with & rather than &&.
struct Relu6Op {
    static Lanes Value(Lanes x) { return Clamp(x, 0.0f, kRelu6Cap); }
    static Lanes Gradient(Lanes g, Lanes x, Lanes) { return ((x > 0.0f) & (x < kRelu6Cap)) ? g : Splat(0); }
};

// An input of 0 takes the sloped side: the value is 0 either way, but the gradient is scaled by
// 0.01.
struct LeakyReluOp {
    static Lanes Value(Lanes x) { return x > 0.0f ? x : kLeakySlope * x; }
    static Lanes Gradient(Lanes g, Lanes x, Lanes) { return x > 0.0f ? g : kLeakySlope * g; }
};

// Below 0 the output is e^x - 1, so the slope e^x is y + 1. The output is negative only where the
// input is, so its sign can pick the branch: x = -1 gives y of about -0.632 and a slope of about
// 0.368.
struct EluOp {
    static Lanes Value(Lanes x) { return x < 0.0f ? LimitedExp(x) - 1.0f : x; }
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return y < 0.0f ? (y + 1.0f) * g : g; }
};

// Works as EluOp does, but the scaled output makes the slope y + kSeluFactor: x = -1 gives y of
// about -1.111 and a slope of about 0.647. From 0 up the slope is kSeluScale.
struct SeluOp {
    static Lanes Value(Lanes x) { return x < 0.0f ? kSeluFactor * (LimitedExp(x) - 1.0f) : kSeluScale * x; }
    static Lanes Gradient(Lanes g, Lanes, Lanes y) { return y < 0.0f ? (y + kSeluFactor) * g : kSeluScale * g; }
};

// The derivative of softplus is the sigmoid of the input, so this must stay in step with
// SigmoidOp.
struct SoftplusOp {
    static Lanes Value(Lanes x) { return Softplus(x); }
    static Lanes Gradient(Lanes g, Lanes x, Lanes) { return SigmoidOp::Value(x) * g; }
};

// Turns an op's static Value into a kernel with the signature of UnaryKernels::forward. The lambda
// gives Map a callable that the compiler can inline.
template <class Op>
bool SetUnaryOp(Out out, In x) {
    const auto value = [](Lanes input) { return Op::Value(input); };
    return Map(out, x.Shape(), value, x);
}

// Hands the gradient, input and output to every op, and each reads only those it needs. A caller
// that has overwritten the input may therefore use only ops whose Gradient ignores it.
template <class Op>
bool UnaryOpGradient(Out gradX, In grad, In x, In y) {
    const auto gradient = [](Lanes g, Lanes input, Lanes output) { return Op::Gradient(g, input, output); };
    return Map(gradX, x.Shape(), gradient, grad, x, y);
}

template <class Op>
constexpr Operations::UnaryKernels kKernels = {SetUnaryOp<Op>, UnaryOpGradient<Op>};

}  // namespace

Operations::UnaryKernels Operations::GetElementKernels(OperationType type) {
    // clang-format off
    switch (type) {
        case OperationType::Negate: return kKernels<NegateOp>;
        case OperationType::Abs: return kKernels<AbsOp>;
        case OperationType::Square: return kKernels<SquareOp>;
        case OperationType::Sqrt: return kKernels<SqrtOp>;
        case OperationType::Exp: return kKernels<ExpOp>;
        case OperationType::Log: return kKernels<LogOp>;
        case OperationType::Sigmoid: return kKernels<SigmoidOp>;
        case OperationType::Tanh: return kKernels<TanhOp>;
        case OperationType::Relu: return kKernels<ReluOp>;
        case OperationType::Relu6: return kKernels<Relu6Op>;
        case OperationType::LeakyRelu: return kKernels<LeakyReluOp>;
        case OperationType::Elu: return kKernels<EluOp>;
        case OperationType::Selu: return kKernels<SeluOp>;
        case OperationType::Softplus: return kKernels<SoftplusOp>;
        // Gives two null pointers, so a caller must test the kernels before calling them for a
        // type that is not listed above.
        default: return {};
    }
    // clang-format on
}

// Does in one pass what would take a gradient matrix and a sum: an addend of 1, g = 0.5 and x = 3
// give 1 + 2 * 3 * 0.5 = 4. A fused multiply-add would round once instead of twice, and the last
// bit could differ from the two-step result.
bool Operations::AddSquareGradient(Out out, In addend, In grad, In x) {
    const auto add = [](Lanes sum, Lanes g, Lanes input) {
        // The input also stands in for the output, which SquareOp::Gradient ignores.
        Lanes gradient = SquareOp::Gradient(g, input, input);
#if defined(__SSE2__)
        // Rounded before it is added, as its matrix would hold it: the compiler would otherwise fuse the two.
        asm("" : "+v"(gradient));
#endif
        return sum + gradient;
    };
    return Map(out, x.Shape(), add, addend, grad, x);
}

bool Operations::SetPow(Out out, In x, float power) {
    if (!out.Resize(x.Shape())) {
        return false;
    }
    for (int column = 0; column < x.Columns(); ++column) {
        for (int row = 0; row < x.Rows(); ++row) {
            // Follows std::pow in the edge cases: a negative base with a fractional power gives
            // NaN, and a power of 0 gives 1 for any base.
            out.Column(column)[row] = std::pow(x.Column(column)[row], power);
        }
    }
    return true;
}

bool Operations::PowGradient(Out gradX, In grad, In x, float power) {
    const auto gradient = [power](Lanes g, Lanes lowered) { return g * lowered * power; };
    // `gradX` first holds x^(power - 1) and is then overwritten with the result, so it must be
    // neither `grad` nor `x`, which are still read afterwards. For x = 3, power 2 and g = 0.5 it
    // holds 3, then 0.5 * 3 * 2 = 3. If SetPow fails, Map does not run.
    return SetPow(gradX, x, power - 1.0f) && Map(gradX, x.Shape(), gradient, grad, gradX);
}

}  // namespace Brackenwold::Engine::Eigen
