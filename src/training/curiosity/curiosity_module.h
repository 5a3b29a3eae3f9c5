#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/resource.h"
#include "training/curiosity/curiosity_graph.h"
#include "training/curiosity/curiosity_module_internal.h"
#include "training/trainers/gradient_descent_trainer.h"

namespace Brackenwold {

/// What is done to a set of rewards once the model has given them.
struct RewardNormalization {
    float RewardScale = 1.0f;
    bool NormalizeRewards = false;
    float MinRewardStdDevs = 0.0f;

    /// Rewards without a usable spread, such as a single one or only zeros, stay as they are.
    void Apply(std::span<float> rewards) const;
};

class CuriosityModule final : public Implements<CuriosityModule, Resource, ICuriosityModuleInternal> {
public:
    static bool ValidateParameters(const CuriosityModuleCInfo& info);
    explicit CuriosityModule(const CuriosityModuleCInfo& info);

    /// A record that is refused changes nothing.
    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    void SetRandomWeights() override;
    float GetLoss() override { return trainer_ ? trainer_->GetLoss() : kNoLoss; }
    float GetReward() override;

    std::vector<std::string> GetActionNames() const override;
    void AddActionEntries(ActionEntries& entries) const override;
    ObjectPtr<IGraphInternal> GetGraph() const override { return model_.Graph; }
    bool SetInput(const RowMap& observations, const RowMap& nextObservations, const ActionEntries& actions,
                  const std::vector<int64_t>& sessionStarts) override;
    void Train() override;
    FloatMatrix& GetRewards() override { return rewards_; }
    FloatMatrix& CalculateRewards() override;

private:
    friend class CuriosityModuleSerializer;

    void SetTrainingMethod(const std::vector<int64_t>& sessionStarts);
    void StoreBatchRewards(const std::vector<int64_t>& rows, int32_t rowCount);
    std::span<float> RewardValues() { return {rewards_.Data(), static_cast<size_t>(rewards_.Rows())}; }

    ObjectPtr<IEngineContext> context_;
    // Both are empty when the model could not be built.
    CuriosityGraph model_;
    ObjectPtr<GradientDescentTrainer> trainer_;
    FloatMatrix rewards_;
    int32_t sequenceLength_;
    RewardNormalization normalization_;
};

}  // namespace Brackenwold
