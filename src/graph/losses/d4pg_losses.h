#pragma once

// The critic of D4PG gives logits over atoms: returns that are evenly spaced from `MinValue` to `MaxValue`.

#include <cstdint>
#include <vector>

#include "graph/losses/loss_node.h"

namespace Brackenwold {

struct D4PGActorLossCInfo : GraphNodeCInfo {
    IGraphNode* CriticOutput = nullptr;  ///< For the actor's actions; at least two columns.
    float MinValue = -10.0f;
    float MaxValue = 10.0f;
};

/// Minus the mean return that the critic expects.
class D4PGActorLoss final : public Implements<D4PGActorLoss, LossNode> {
public:
    explicit D4PGActorLoss(const D4PGActorLossCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    float minValue_;
    float maxValue_;
    FloatMatrix support_;
};

/// What the critic loss reads of the sampled experiences: one row each, one column.
class ID4PGRewardSource : public Interface<ID4PGRewardSource, IObject> {
public:
    /// 1 where the episode goes on after the look-ahead, else 0.
    virtual const FloatMatrix& GetNextStateMask() const = 0;
    virtual const FloatMatrix& GetDiscountedRewards() const = 0;
};

struct D4PGCriticLossCInfo : GraphNodeCInfo {
    IGraphNode* CriticOutput = nullptr;        ///< For the recorded states and actions; at least two columns.
    IGraphNode* TargetCriticOutput = nullptr;  ///< For the look-ahead states and the target actor's actions.
    ID4PGRewardSource* StateBatcher = nullptr;
    float MinValue = -10.0f;
    float MaxValue = 10.0f;
    float Discount = 0.99f;  ///< Over the whole look-ahead.
};

class ID4PGCriticLossInternal : public Interface<ID4PGCriticLossInternal, ILoss> {
public:
    /// Prepares the target distribution of a batch; call it before each. If that fails, so does the batch.
    virtual void GetCriticResult(const std::vector<int64_t>& rows, int32_t rowCount) = 0;
    /// For each row of the batch, how far the critic's expected return is from the target's. 0 x 0 on failure.
    virtual const FloatMatrix& GetCriticOperation() = 0;
};

/// The cross entropy between the critic's distribution and the target critic's, which is discounted, shifted by the
/// reward and projected back onto the atoms.
class D4PGCriticLoss final : public Implements<D4PGCriticLoss, LossNode, ID4PGCriticLossInternal> {
public:
    explicit D4PGCriticLoss(const D4PGCriticLossCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

    void GetCriticResult(const std::vector<int64_t>& rows, int32_t rowCount) override;
    const FloatMatrix& GetCriticOperation() override;
    const FloatMatrix& GetProjectedDistribution() const { return projectedDistribution_; }

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
    void ProjectTargetDistribution(const FloatMatrix& target, const std::vector<int64_t>& rows);

    ObjectPtr<IGraphNodeInternal> targetCriticOutput_;
    ObjectPtr<ID4PGRewardSource> stateBatcher_;
    float minValue_;
    float maxValue_;
    float discount_;
    FloatMatrix support_;
    FloatMatrix projectedDistribution_;
    int targetDistributionOperation_ = kNoOperation;
    int absoluteErrorOperation_ = kNoOperation;
};

/// Neither checks its creation info.
ObjectPtr<ILoss> CreateD4PGActorLoss(const D4PGActorLossCInfo& info);
ObjectPtr<ID4PGCriticLossInternal> CreateD4PGCriticLoss(const D4PGCriticLossCInfo& info);

}  // namespace Brackenwold
