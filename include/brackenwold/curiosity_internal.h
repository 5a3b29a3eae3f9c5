#pragma once

// The curiosity module and its loss as the reinforcement-learning trainers drive them, for a host that feeds a module
// itself or writes a trainer of its own.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brackenwold/curiosity.h"
#include "brackenwold/engine_matrix.h"
#include "brackenwold/export.h"
#include "brackenwold/graph_internal.h"
#include "brackenwold/loss.h"
#include "brackenwold/object.h"

namespace Brackenwold {

/// Observations with one row per experience, by the hash of the buffer input's full name, in ascending order.
using RowMap = std::map<uint32_t, FloatMatrix>;

/// The recorded outputs of one action node.
struct ActionEntry {
    FloatMatrix Values;       ///< One row per experience; one-hot for a discrete action.
    FloatMatrix BatchValues;  ///< The rows of the current batch, which losses bind.
    int32_t Dimension = 0;    ///< For a discrete action, the number of choices.
    bool IsDiscrete = false;  ///< Whether the node is a choice, or depends on one other than through a Normal node.
};

/// By the hash of the node's full name. Entries keep their addresses.
using ActionEntries = std::map<uint32_t, ActionEntry>;

/// The module as trainers and their batchers drive it: `SetInput`, then `Train` and `GetRewards`, or
/// `CalculateRewards`. `CreateCuriosityModule`'s result answers to it. Used from the thread that uses its context.
class BRACKENWOLD_API ICuriosityModuleInternal : public Interface<ICuriosityModuleInternal, ICuriosityModule> {
public:
    /// The full names of the policy's nodes whose outputs agents must record for the module. For a choice that is its
    /// input, and for a normal sample its mean and variance.
    virtual std::vector<std::string> GetActionNames() const = 0;
    /// Adds an entry for each of those nodes that has none, to collect the rows that `SetInput` expects.
    virtual void AddActionEntries(ActionEntries& entries) const = 0;
    /// Null when the model could not be built.
    virtual ObjectPtr<IGraphInternal> GetGraph() const = 0;
    /// Copies the transitions in and sets their rewards to 0. False, after a report, when data is missing or has the
    /// wrong shape; the step must then be abandoned.
    [[nodiscard]] virtual bool SetInput(const RowMap& observations, const RowMap& nextObservations,
                                        const ActionEntries& actions, const std::vector<int64_t>& sessionStarts) = 0;
    /// Makes one update, and leaves the rewards that the model gave before it.
    virtual void Train() = 0;
    /// One row per transition.
    virtual FloatMatrix& GetRewards() = 0;
    /// `GetRewards` after evaluating the transitions without training.
    virtual FloatMatrix& CalculateRewards() = 0;
};

/// The loss that a curiosity module trains its model with: (1 - w) times half the mean squared error of the predicted
/// actions, plus w times that of the predicted features, w being the module's `forwardInverseLossLerp`.
class BRACKENWOLD_API ICuriosityLoss : public Interface<ICuriosityLoss, ILoss> {};

}  // namespace Brackenwold
