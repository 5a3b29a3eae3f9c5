#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "brackenwold/trainers.h"

namespace Brackenwold {

/// Hears of the batch that is now in the buffer inputs. `rows` lists its rows of the training data in batch order, or
/// holds only the first when the batch is a block of `rowCount` consecutive rows.
using BatchCallback = std::function<void(const std::vector<int64_t>& rows, int32_t rowCount)>;

/// A loss trainer as the trainers that own one see it.
class ILossTrainerInternal : public Interface<ILossTrainerInternal, ILossTrainer> {
public:
    /// One pass over the data: for each batch the pre-batch callback, `batchFunction` and the post-batch callback,
    /// after which recurrent layers step. They may read the inputs that feed the loss but not write them. Does nothing
    /// unless a `BeginTraining` has succeeded and not yet ended.
    virtual void GatherTrainingBatches(const BatchCallback& batchFunction) = 0;
    virtual void SetPreBatchCallback(BatchCallback callback) = 0;
    virtual void SetPostBatchCallback(BatchCallback callback) = 0;

    /// Takes the data out of the buffer inputs and saves the recurrent state. False, with a log line, when the data
    /// cannot be used. Either way `EndTraining` must follow, which puts both back; see `TrainingScope`.
    virtual bool BeginTraining() = 0;
    virtual void EndTraining() = 0;
};

/// Brackets batch passes with `BeginTraining` and `EndTraining`.
class TrainingScope {
public:
    explicit TrainingScope(ILossTrainerInternal& trainer) : trainer_(trainer), isReady_(trainer.BeginTraining()) {}
    TrainingScope(const TrainingScope&) = delete;
    TrainingScope& operator=(const TrainingScope&) = delete;
    ~TrainingScope() { trainer_.EndTraining(); }

    bool IsReady() const { return isReady_; }

private:
    ILossTrainerInternal& trainer_;
    bool isReady_;
};

}  // namespace Brackenwold
