#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brackenwold/curiosity.h"
#include "core/matrix.h"
#include "training/batchers/batch_rows.h"

namespace Brackenwold {

class IGraphInternal;

/// The module as trainers and their batchers drive it: `SetInput`, then `Train` and `GetRewards`, or
/// `CalculateRewards`.
class ICuriosityModuleInternal : public Interface<ICuriosityModuleInternal, ICuriosityModule> {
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

}  // namespace Brackenwold
