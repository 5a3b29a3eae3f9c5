#pragma once

#include <cstdint>
#include <vector>

#include "graph/losses/regularization_loss.h"
#include "training/trainers/gradient_sums.h"
#include "training/trainers/loss_trainer.h"

namespace Brackenwold {

/// Minimises a loss, with its regularization, by one Adam or AdaMax update per pass over the training data.
class GradientDescentTrainer final : public Implements<GradientDescentTrainer, LossTrainer, IGradientDescentTrainer> {
public:
    static bool ValidateParameters(const GradientDescentTrainerCInfo& info);
    explicit GradientDescentTrainer(const GradientDescentTrainerCInfo& info);
    ~GradientDescentTrainer() override;

    /// A record that is refused changes nothing.
    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    float GetLoss() override { return loss_; }
    void SetTrainingInfo(const GradientDescentTrainingInfo& info) override;
    void Train(int32_t iterations) override;
    void Reset() override;

private:
    friend class GradientDescentTrainerSerializer;

    void RunIteration(MeanLoss& loss);
    bool ComputeGradients();
    void FindOperations();
    void ApplyUpdate(const IEngineContext::MatrixList& gradients);
    ObjectPtr<RegularizationLoss> MakeRegularizationLoss() const;

    const Parameters parameters_;  // They keep the weights alive, whatever becomes of the graph.
    GradientDescentTrainingInfo info_;
    float loss_ = kNoLoss;
    ObjectPtr<RegularizationLoss> regularizationLoss_;

    // These run in parallel. A tensor that two layers share is listed for each, and so updated twice.
    std::vector<FloatMatrix*> weights_;
    std::vector<int> weightIds_;
    std::vector<FloatMatrix> firstMoments_;
    std::vector<FloatMatrix> secondMoments_;
    IEngineContext::MatrixList batchGradients_;
    GradientSums gradientSums_;

    // The weights' operations and then the loss's. Only as a target does its value come back from a GPU.
    std::vector<int> targetIds_;
    RegularizationInfo builtFactors_;  // In force when the operations were last looked up.
};

}  // namespace Brackenwold
