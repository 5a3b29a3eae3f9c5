/* Curiosity rewards. See brackenwold/c_api.h for the conventions. */
#pragma once

#include "brackenwold/c/core.h"
#include "brackenwold/c/trainers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A curiosity module rewards agents for surprise: the error with which a small model of its own predicts the features
 * of their next observation. The trainer that it is given to feeds and trains it. It is a resource, which saves that
 * model and its optimizer's state. */
typedef struct CuriosityModuleCInfoFlat {
    const char* ResourceName;  /* What was saved under it is loaded. Recommended: null, for none. */
    BrackenwoldHandle Context; /* Required: that of the graph. */
    /* The policy. Agents must record all of its buffer inputs, those of components included, as observations. */
    BrackenwoldHandle Graph;
    /* At least one node of the policy. The model learns from what an action is drawn from, so agents must also record
     * the input of a choice and both inputs of a normal sample as actions. A graph manager does that by itself, but a
     * variance of a single row, such as a parameter, reaches only the first controller of each run. */
    const char* const* ActionNodeNames;
    int32_t ActionNodeCount;
    int32_t ObservationFeatureDimension; /* The width of the learned features, at least 1. Recommended: 16. */
    /* A reward is this times half the mean squared error of the predicted features. Recommended: 1. */
    float RewardScale;
    float MaxIndividualReward; /* The limit of one reward, before any normalization. Recommended: 0, for none. */
    /* Scales each set of rewards so that its spread, sqrt(sum of squares / (count - 1)), is RewardScale. A single
     * reward, and a set of zeros, stay as they are. Recommended: 0. */
    uint8_t NormalizeRewards;
    float MinRewardStdDevs; /* Rewards below this many spreads become 0. Recommended: 0. */
    /* The share of the loss that comes from predicting features; the rest is from predicting actions. In (0, 1).
     * Recommended: 0.2. */
    float forwardInverseLossLerp;
    int32_t SequenceLength; /* Steps per training window, for a recurrent policy. Recommended: 1. */
    GradientDescentTrainingInfoFlat TrainingInfo; /* For its own model. */
} CuriosityModuleCInfoFlat;

/* A policy without buffer inputs is logged and gives a module that refuses all data. */
BRACKENWOLD_API BrackenwoldHandle CuriosityModule_CreateInstance(const CuriosityModuleCInfoFlat* info);
/* Forgets all that the model has learned. */
BRACKENWOLD_API void CuriosityModule_SetRandomWeights(BrackenwoldHandle curiosity);
/* The model's loss when it was last trained; 100000 before that, and for an invalid handle. */
BRACKENWOLD_API float CuriosityModule_GetLoss(BrackenwoldHandle curiosity);
/* The mean reward of the experiences that it saw last; 0 before the first. */
BRACKENWOLD_API float CuriosityModule_GetReward(BrackenwoldHandle curiosity);

#ifdef __cplusplus
}
#endif
