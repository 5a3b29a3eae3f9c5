#pragma once

#include <cstdint>

#include "brackenwold/context.h"
#include "brackenwold/graph.h"
#include "brackenwold/resource.h"
#include "brackenwold/training_info.h"

namespace Brackenwold {

/// Rewards agents for surprise: the error with which a small model of its own predicts the features of their next
/// observation. The trainer that it is given to feeds and trains it. It saves that model and its optimizer's state.
class BRACKENWOLD_API ICuriosityModule : public Interface<ICuriosityModule, IResource> {
public:
    /// Forgets all that the model has learned.
    virtual void SetRandomWeights() = 0;
    /// The model's loss when it was last trained; 100000 before that.
    virtual float GetLoss() = 0;
    /// The mean reward of the experiences that it saw last; 0 before the first.
    virtual float GetReward() = 0;
};

struct CuriosityModuleCInfo : ResourceCInfo {
    IContext* Context = nullptr;
    /// The policy. Agents must record all of its buffer inputs, those of components included, as observations.
    IGraph* Graph = nullptr;
    /// At least one node of the policy. The model learns from what an action is drawn from, so agents must also record
    /// the input of a choice and both inputs of a normal sample as actions. A graph manager does that by itself, but a
    /// variance of a single row, such as a parameter, reaches only the first controller of each run.
    const char* const* ActionNodeNames = nullptr;
    int32_t ActionNodeCount = 0;
    int32_t ObservationFeatureDimension = 16;  ///< The width of the learned features, at least 1.
    /// A reward is this times half the mean squared error of the predicted features.
    float RewardScale = 1.0f;
    float MaxIndividualReward = 0.0f;  ///< The limit of one reward, before any normalization. 0 for none.
    /// Scales each set of rewards so that its spread, sqrt(sum of squares / (count - 1)), is `RewardScale`. A single
    /// reward, and a set of zeros, stay as they are.
    bool NormalizeRewards = false;
    float MinRewardStdDevs = 0.0f;  ///< Rewards below this many spreads become 0.
    /// The share of the loss that comes from predicting features; the rest is from predicting actions. In (0, 1).
    float forwardInverseLossLerp = 0.2f;
    int32_t SequenceLength = 1;  ///< Steps per training window, for a recurrent policy.
    GradientDescentTrainingInfo TrainingInfo = {};
};

/// Null, with a log line, when the creation info is invalid. With a resource name it loads what was saved under it. A
/// policy without buffer inputs is logged and gives a module that refuses all data.
BRACKENWOLD_API ObjectPtr<ICuriosityModule> CreateCuriosityModule(const CuriosityModuleCInfo& info);

}  // namespace Brackenwold
