// Operations that choose or draw.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/random.h"
#include "engine/cpu/kernels/element_wise.h"
#include "engine/cpu/operations.h"
#include "engine/shape_rules.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;

// Lower bound for the standard deviation in SetNormal. Any root that fails the comparison with it,
// NaN included, is replaced by it.
constexpr float kDeviationFloor = 1e-8f;

/// One row or column of a matrix.
struct Scores {
    float operator[](int index) const { return first[index * stride]; }

    const float* first;
    // Distance in floats between neighbouring scores: 1 down a column, the matrix's outer stride
    // along a row, because storage is by column.
    ptrdiff_t stride;
    int count;
};

/// Writes `choose(scores)` for each column (axis 0) or row, in order. `out` has the reduced shape.
template <class Choose>
void ChooseEach(Out out, In a, int axis, Choose choose) {
    for (int i = 0; i < (axis == 0 ? a.Columns() : a.Rows()); ++i) {
        if (axis == 0) {
            // The index is stored as a float, which is exact up to 2^24. A column without rows
            // still reaches `choose` with a count of 0, so choosers must accept that.
            out(0, i) = static_cast<float>(choose(Scores{a.Column(i), 1, a.Rows()}));
        } else {
            out(i, 0) =
                static_cast<float>(a.IsEmpty() ? 0 : choose(Scores{a.Data() + i, a.OuterStride(), a.Columns()}));
        }
    }
}

// The strict comparison keeps the earliest of equal scores: 2, 5, 5 gives 1. An empty set gives 0.
int FirstLargest(Scores scores) {
    int best = 0;
    for (int i = 1; i < scores.count; ++i) {
        best = scores[i] > scores[best] ? i : best;
    }
    return best;
}

/// Draws from the softmax of the scores. NaN counts as the lowest score. `totals` has room for one float each.
int DrawIndex(Scores scores, float* totals, LockedRandomEngine& engine) {
    float maximum = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < scores.count; ++i) {
        // The order of the arguments matters: std::max returns its first one when the second is
        // NaN, so a NaN score leaves the maximum alone.
        maximum = std::max(maximum, scores[i]);
    }
    double total = 0;
    for (int i = 0; i < scores.count; ++i) {
        // Scores are taken relative to the maximum, so no weight exceeds 1 and exp cannot
        // overflow. The equality test gives an infinite maximum the weight 1, where inf - inf
        // would be NaN. For a NaN score std::max returns the lower limit.
        total += scores[i] == maximum ? 1.0f : std::exp(std::max(-kExponentLimit, scores[i] - maximum));
        totals[i] = static_cast<float>(total);
    }
    // Strictly inside (0, 1), so that neither end falls on a score too low to be drawn.
    const double fraction =
        (static_cast<double>(engine()) + 0.5) / (static_cast<double>(LockedRandomEngine::max()) + 1);
    // Finds the first running total that is not below the target. Scores 0 and 0 give totals 1 and
    // 2: a fraction of 0.3 makes the target 0.6 and index 0, one of 0.75 makes it 1.5 and index 1.
    // The fraction stays below 1, so the target never passes the last total.
    return scores.count == 0
               ? 0
               : static_cast<int>(std::lower_bound(totals, totals + scores.count, fraction * totals[scores.count - 1]) -
                                  totals);
}

void CopyRow(Out target, In source, int row) {
    for (int column = 0; column < source.Columns(); ++column) {
        target.Column(column)[row] = source.Column(column)[row];
    }
}

}  // namespace

bool Operations::SetRandomChoice(Out out, In scores, int axis, Workspace& workspace) {
    // Uses `second` because SetMultiplexer passes `first` of the same workspace as `out`.
    FloatMatrix& totals = workspace.second;
    if (!out.Resize(ShapeRules::Reduced(scores.Shape(), axis)) ||
        !totals.Resize(axis == 0 ? scores.Rows() : scores.Columns(), 1)) {
        return false;
    }
    LockedRandomEngine engine;
    ChooseEach(out, scores, axis, [&](Scores set) { return DrawIndex(set, totals.Data(), engine); });
    return true;
}

bool Operations::SetMaxChoice(Out out, In scores, int axis) {
    if (!out.Resize(ShapeRules::Reduced(scores.Shape(), axis))) {
        return false;
    }
    ChooseEach(out, scores, axis, FirstLargest);
    return true;
}

bool Operations::SetNormal(Out out, In mean, In variance) {
    if (mean.Shape() != variance.Shape()) {
        return Refuse("Invalid matrix sizes ", mean, variance, "SetBinaryOp");
    }
    // The variance input is unconstrained: softplus makes it positive before the root. An input of
    // 0 gives ln 2, about 0.693, and a deviation of about 0.833.
    const auto deviation = [](Lanes v) {
        const Lanes root = Sqrt(Softplus(v));
        return root > kDeviationFloor ? root : Splat(kDeviationFloor);  // Also for NaN.
    };
    // `out` holds the deviations until the loop below replaces each with its sample. The mean is
    // read only then, so it must not be the same matrix as `out`.
    if (!Map(out, mean.Shape(), deviation, variance)) {
        return false;
    }
    LockedRandomEngine engine;
    std::normal_distribution<float> standard;
    // Draws are taken one by one down each column, so changing the loop order changes which
    // element gets which draw.
    for (int column = 0; column < out.Columns(); ++column) {
        for (int row = 0; row < out.Rows(); ++row) {
            out(row, column) = mean(row, column) + out(row, column) * standard(engine);
        }
    }
    return true;
}

bool Operations::SetMultiplexer(Out out, In selector, const MatrixList& candidates, ChoiceType type,
                                Workspace& workspace) {
    if (selector.Columns() != std::ssize(candidates)) {
        ReportError<Operations>() << "Selector must have a dimension of " << candidates.size() << ", got "
                                  << selector.Columns();
        return false;
    }
    FloatMatrix& choices = workspace.first;
    const bool chosen =
        type == ChoiceType::Max ? SetMaxChoice(choices, selector, 1) : SetRandomChoice(choices, selector, 1, workspace);
    // The first candidate sets the output's width, even if no row chooses it.
    if (!chosen || !out.Resize(selector.Rows(), candidates[0]->Columns())) {
        return false;
    }
    for (int row = 0; row < out.Rows(); ++row) {
        // Choices of 2 and 0 take row 0 from the third candidate and row 1 from the first. A
        // candidate's full shape is checked only when a row chooses it, so a refusal can leave
        // earlier rows already written.
        In candidate = *candidates[static_cast<size_t>(choices(row, 0))];
        if (candidate.Shape() != out.Shape()) {
            ReportError<Operations>() << "Invalid number of " << (candidate.Rows() != out.Rows() ? "rows" : "columns")
                                      << " in selected input";
            return false;
        }
        CopyRow(out, candidate, row);
    }
    return true;
}

bool Operations::MultiplexerGradient(InputGradients& to, In grad, In selector, Workspace& workspace) {
    FloatMatrix& choices = workspace.first;
    // The choices are worked out again from the selector, so nothing has to survive in the
    // workspace since the forward run.
    if (!SetMaxChoice(choices, selector, 1)) {
        return false;
    }
    for (int row = 0; row < grad.Rows(); ++row) {
        // Slot 0 is the selector, so a choice of 2 goes to slot 3.
        const size_t slot = 1 + static_cast<size_t>(choices(row, 0));
        // Zeroes a candidate's gradient only at the first row that chose it. Doing so again would
        // erase the rows already copied.
        if (!to.GetSent(slot) && !SetConstant(to.Send(slot), grad.Shape(), 0.0f)) {
            return false;
        }
        CopyRow(to.Send(slot), grad, row);
    }
    return true;
}

}  // namespace Brackenwold::Engine::Eigen
