#pragma once

#include <cstdint>
#include <vector>

#include "core/resource.h"
#include "engine/engine_context.h"
#include "graph/graph_internal.h"
#include "graph/layers/trainable_parameter.h"
#include "training/trainers/loss_trainer_internal.h"
#include "training/trainers/training_data.h"

namespace Brackenwold {

/// What the trainers that minimise a loss node share: the training method, and the passes that feed the training data
/// to the graph batch by batch.
class LossTrainer : public Implements<LossTrainer, Resource, ILossTrainerInternal> {
public:
    static bool ValidateParameters(const LossTrainerCInfo& info);

    void SetTrainingMethod(const TrainingMethod& method) final;
    int32_t GetGenerationCount() const final { return generationCount_; }

    void GatherTrainingBatches(const BatchCallback& batchFunction) final;
    void SetPreBatchCallback(BatchCallback callback) final { preBatchCallback_ = std::move(callback); }
    void SetPostBatchCallback(BatchCallback callback) final { postBatchCallback_ = std::move(callback); }
    bool BeginTraining() final;
    void EndTraining() final;

protected:
    using Parameters = std::vector<ObjectPtr<ITrainableParameter>>;

    /// The mean of batch losses, each weighted by its rows, summed in float. Only the row count is wide: many passes
    /// over much data would overflow 32 bits.
    class MeanLoss {
    public:
        void Add(float loss, int32_t rowCount) {
            sum_ += static_cast<float>(rowCount) * loss;
            rowCount_ += rowCount;
        }
        float Get() const { return rowCount_ > 0 ? sum_ / static_cast<float>(rowCount_) : kNoLoss; }

    private:
        float sum_ = 0.0f;
        int64_t rowCount_ = 0;
    };

    /// Without a loss there is no training data.
    LossTrainer(const LossTrainerCInfo& info, ILoss* loss);

    /// The graph's own trainable nodes that feed the loss, breadth-first from it. Stored moments follow this order.
    Parameters GetTrainableParameters(bool stopAtStopGradient) const;
    /// Whether a pass is one batch after which nothing runs, so that the batch's results stay in the context.
    bool IsPassOneRun() const;
    /// The generation count after `count` more, short of overflowing.
    int32_t GenerationAfter(int32_t count) const;

    const ObjectPtr<IEngineContext> context_;
    const ObjectPtr<IGraphInternal> graph_;
    const ObjectPtr<IGraphNodeInternal> lossNode_;
    int32_t generationCount_ = 0;

private:
    /// Consecutive rows of one session.
    struct Span {
        int64_t Start = 0;
        int64_t Length = 0;
    };

    bool GetSessionSpans();
    void AddSessionSpan(int64_t start, int64_t length);

    void GatherSequentialBatches(const BatchCallback& batchFunction);
    void GatherSequentialSequences(const BatchCallback& batchFunction);
    void GatherRandomBatch(const BatchCallback& batchFunction);
    void GatherRandomSequences(const BatchCallback& batchFunction);
    void RunWindows(const BatchCallback& batchFunction);
    void RunBatch(int32_t rowCount, const BatchCallback& batchFunction);
    void ForEachRecurrentLayer(void (ITrainableParameter::*operation)());

    Parameters recurrentLayers_;
    TrainingMethod method_;
    std::vector<int64_t> sessionStarts_ = {0};  // Ascending.
    TrainingData data_;
    bool isPrepared_ = false;
    BatchCallback preBatchCallback_;
    BatchCallback postBatchCallback_;

    // Members only so that repeated passes allocate nothing.
    std::vector<Span> spans_;  // Shortest first.
    std::vector<Span> windows_;
    std::vector<int64_t> batchRows_;
};

}  // namespace Brackenwold
