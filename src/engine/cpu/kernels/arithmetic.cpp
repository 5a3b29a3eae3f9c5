// Operations on two matrices, element by element. Each has its own rules for broadcasting.

#include "engine/cpu/kernels/element_wise.h"
#include "engine/cpu/operations.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;

constexpr const char* kInvalidSizes = "Invalid matrix sizes ";
constexpr const char* kInvalidShapes = "Invalid matrix shapes ";

bool IsScalar(In a) {
    return a.Rows() == 1 && a.Columns() == 1;
}

/// The operand that gives the result its shape, and whether the other can be repeated to match it.
struct Pairing {
    const FloatMatrix& full;
    bool fits;
    // False only when no repeat rule applied and the shapes had to be equal. `SetMultiplyMatrix`
    // and `SetDivideMatrix` choose their error text by it: 1 x 3 with 4 x 2 is refused as shapes,
    // 2 x 3 with 4 x 3 as sizes.
    bool isBroadcast = true;
};

enum class Repeat { RowOfA, RowOfB, ColumnOfA, ColumnOfB };

/// A 1 x 1 operand always fits. Otherwise the first of `repeats` that applies decides, or else equal shapes.
Pairing Pair(In a, In b, std::initializer_list<Repeat> repeats) {
    // This comes before `repeats`, so a 1 x 1 operand goes with any shape, even where the list is
    // empty.
    if (IsScalar(a) || IsScalar(b)) {
        return {IsScalar(a) ? b : a, true};
    }
    for (const Repeat repeat : repeats) {
        const bool ofA = repeat == Repeat::RowOfA || repeat == Repeat::ColumnOfA;
        const bool isRow = repeat == Repeat::RowOfA || repeat == Repeat::RowOfB;
        In repeated = ofA ? a : b;
        if ((isRow ? repeated.Rows() : repeated.Columns()) == 1) {
            // The first rule that applies is final, even if it does not fit. Multiplying 1 x 3 by
            // 4 x 1 stops at `RowOfA`, compares 3 columns with 1 and fails; the two are never
            // expanded to 4 x 3.
            return {ofA ? b : a, isRow ? a.Columns() == b.Columns() : a.Rows() == b.Rows()};
        }
    }
    return {a, a.Shape() == b.Shape(), false};
}

/// Sends `derivative(grad, a, b)` to the input at `slot`, summed over the places to which that was broadcast.
template <class Derivative>
bool SendDerivative(InputGradients& to, size_t slot, In grad, In a, In b, Workspace& workspace, Derivative derivative) {
    // An unwanted gradient counts as success, so that the `&&` in the callers goes on to the other
    // input.
    if (!to.IsWanted(slot)) {
        return true;
    }
    const MatrixShape shape = (slot == 0 ? a : b).Shape();
    const bool wasBroadcast = shape != grad.Shape();
    FloatMatrix& sent = to.Send(slot);
    // The derivative has the shape of `grad`, so a broadcast input needs scratch room first. With
    // `a` 1 x 3 and `grad` 4 x 3, the 4 x 3 products go to `workspace.first` and are then reduced
    // to 1 x 3 in `sent`.
    return Map(wasBroadcast ? workspace.first : sent, grad.Shape(), derivative, grad, a, b) &&
           (!wasBroadcast || Operations::ReduceGradientToShape(sent, workspace.first, shape));
}

template <class ByA, class ByB>
bool SendDerivatives(InputGradients& to, In grad, In a, In b, Workspace& workspace, ByA byA, ByB byB) {
    // One after the other: both may use `workspace.first`, and the first must be reduced before
    // the second overwrites it.
    return SendDerivative(to, 0, grad, a, b, workspace, byA) && SendDerivative(to, 1, grad, a, b, workspace, byB);
}

/// For a derivative of 1.
bool SendGradient(InputGradients& to, size_t slot, In grad, In operand) {
    // With equal shapes `grad` itself is the answer, so nothing is computed. Otherwise it is
    // reduced straight from `grad`, without the workspace.
    if (operand.Shape() == grad.Shape()) {
        to.PassOn(slot, grad);
        return true;
    }
    return !to.IsWanted(slot) || Operations::ReduceGradientToShape(to.Send(slot), grad, operand.Shape());
}

// Gives 1 or 0 in each lane, as a factor for the gradient. Together with `IsBelow` with its
// operands swapped, it sends the whole gradient of a tie to one input.
Lanes IsAtMost(Lanes a, Lanes b) {
    return a <= b ? Splat(1) : Splat(0);
}

Lanes IsBelow(Lanes a, Lanes b) {
    return a < b ? Splat(1) : Splat(0);
}

}  // namespace

bool Operations::SetAdd(Out out, In a, In b) {
    // Rows repeat but columns do not: 4 x 3 plus 1 x 3 fits, 4 x 3 plus 4 x 1 is refused.
    const Pairing pair = Pair(a, b, {Repeat::RowOfA, Repeat::RowOfB});
    const auto add = [](Lanes x, Lanes y) { return x + y; };
    return pair.fits ? Map(out, pair.full.Shape(), add, a, b) : Refuse(kInvalidSizes, a, b);
}

bool Operations::AddGradient(InputGradients& to, In grad, In a, In b, Workspace&) {
    return SendGradient(to, 0, grad, a) && SendGradient(to, 1, grad, b);
}

// Broadcasts nothing, not even a 1 x 1 operand, which `SubtractGradient` relies on.
bool Operations::SetSubtract(Out out, In a, In b) {
    const auto subtract = [](Lanes x, Lanes y) { return x - y; };
    return a.Shape() == b.Shape() ? Map(out, a.Shape(), subtract, a, b) : Refuse(kInvalidSizes, a, b);
}

bool Operations::SubtractGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace) {
    // `a` has the shape of the result, so its gradient is `grad` unchanged and needs no reduction.
    to.PassOn(0, grad);
    return SendDerivative(to, 1, grad, a, b, workspace, [](Lanes g, Lanes, Lanes) { return -g; });
}

bool Operations::SetMultiplyMatrix(Out out, In a, In b) {
    const Pairing pair = Pair(a, b, {Repeat::RowOfA, Repeat::RowOfB, Repeat::ColumnOfA, Repeat::ColumnOfB});
    const auto multiply = [](Lanes x, Lanes y) { return x * y; };
    return pair.fits ? Map(out, pair.full.Shape(), multiply, a, b)
                     : Refuse(pair.isBroadcast ? kInvalidShapes : kInvalidSizes, a, b);
}

bool Operations::MultiplyMatrixGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace) {
    const auto byA = [](Lanes g, Lanes, Lanes y) { return g * y; };
    const auto byB = [](Lanes g, Lanes x, Lanes) { return g * x; };
    return SendDerivatives(to, grad, a, b, workspace, byA, byB);
}

bool Operations::SetDivideMatrix(Out out, In a, In b) {
    const Pairing pair = Pair(a, b, {Repeat::RowOfA, Repeat::ColumnOfA, Repeat::RowOfB, Repeat::ColumnOfB});
    const auto divide = [](Lanes x, Lanes y) { return x / y; };
    return pair.fits ? Map(out, pair.full.Shape(), divide, a, b)
                     : Refuse(pair.isBroadcast ? kInvalidShapes : kInvalidSizes, a, b);
}

bool Operations::DivideMatrixGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace) {
    const auto byA = [](Lanes g, Lanes, Lanes y) { return g / y; };
    // This is -g * x / y², divided in two steps so that y² is never formed: for a y of 1e-30 it
    // would underflow to 0 in a float. With g = 1, x = 6 and y = 2 it gives -(3) / 2 = -1.5.
    const auto byB = [](Lanes g, Lanes x, Lanes y) { return -(g * x / y) / y; };
    return SendDerivatives(to, grad, a, b, workspace, byA, byB);
}

bool Operations::SetMinimum(Out out, In a, In b) {
    const Pairing pair = Pair(a, b, {});
    const auto minimum = [](Lanes x, Lanes y) { return y < x ? y : x; };
    return pair.fits ? Map(out, pair.full.Shape(), minimum, a, b) : Refuse(kInvalidShapes, a, b);
}

// A tie goes wholly to `a`, matching `SetMinimum`, which keeps x unless y is smaller. With `a` a
// single 2, `b` holding 1, 2, 5 and a gradient of 1 everywhere, `a` gets 0 + 1 + 1 = 2 and `b`
// gets 1, 0, 0.
bool Operations::MinimumGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace) {
    const auto byA = [](Lanes g, Lanes x, Lanes y) { return g * IsAtMost(x, y); };
    const auto byB = [](Lanes g, Lanes x, Lanes y) { return g * IsBelow(y, x); };
    return SendDerivatives(to, grad, a, b, workspace, byA, byB);
}

bool Operations::SetMaximum(Out out, In a, In b) {
    // With no repeat rules, only equal shapes or a 1 x 1 operand fit; a 1 x 3 row against 4 x 3 is
    // refused.
    const Pairing pair = Pair(a, b, {});
    const auto maximum = [](Lanes x, Lanes y) { return x < y ? y : x; };
    return pair.fits ? Map(out, pair.full.Shape(), maximum, a, b) : Refuse(kInvalidShapes, a, b);
}

bool Operations::MaximumGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace) {
    // The operands are swapped from `MinimumGradient`, but a tie still goes to `a`: x = y makes
    // `IsAtMost(y, x)` 1 and `IsBelow(x, y)` 0.
    const auto byA = [](Lanes g, Lanes x, Lanes y) { return g * IsAtMost(y, x); };
    const auto byB = [](Lanes g, Lanes x, Lanes y) { return g * IsBelow(x, y); };
    return SendDerivatives(to, grad, a, b, workspace, byA, byB);
}

}  // namespace Brackenwold::Engine::Eigen
