/* Gradient descent and genetic search. See brackenwold/c_api.h for the conventions.
 *
 * The training data is whatever the buffer inputs that feed the loss hold when a training call begins, one row per
 * sample; the inputs hold it again when the call returns. A trainer is a resource whose record holds its own state. The
 * weights are in the graph's, so save both. */
#pragma once

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Both trainers ---- */

/* How one pass over the training data forms its batches. With recurrent layers a batch holds windows of consecutive
 * rows, which are fed one step at a time and never cross the start of a session. */
typedef struct TrainingMethodFlat {
    uint8_t Stochastic;           /* 1: a pass is one random batch. 0: all the data in order. Recommended: 1. */
    const int64_t* SessionStarts; /* The rows at which an independent run of rows begins. Recommended: null. */
    int32_t SessionStartCount;    /* Recommended: 0. */
    int32_t BatchSize;            /* Rows or windows; 0 for all of them, unless Stochastic. Recommended: 32. */
    int32_t SequenceLength;       /* Rows per window. Recommended: 1. */
} TrainingMethodFlat;

/* An invalid method is logged and leaves the earlier one in force, but without its session starts. */
BRACKENWOLD_API void LossTrainer_SetTrainingMethod(BrackenwoldHandle trainer, const TrainingMethodFlat* method);
/* Gradient descent: the mean loss per row of the last training call, or 100000 when no batch succeeded. Genetic search:
 * sorts the population and gives the best loss, or 0 when it is empty. 10000 for an invalid handle. */
BRACKENWOLD_API float LossTrainer_GetLoss(BrackenwoldHandle trainer);
/* The iterations of gradient descent, or the steps of genetic search, so far. It is saved with the trainer. */
BRACKENWOLD_API int32_t LossTrainer_GetGenerationCount(BrackenwoldHandle trainer);

/* ---- Gradient descent ---- */

typedef struct GradientDescentTrainerCInfoFlat {
    const char* ResourceName;  /* The saved state of this name is loaded, if there is one. Recommended: null. */
    BrackenwoldHandle Context; /* Required. */
    BrackenwoldHandle Graph;   /* Required, with a trainable node. Its structure must not change afterwards. */
    BrackenwoldHandle Loss;    /* Required. */
} GradientDescentTrainerCInfoFlat;

typedef struct GradientDescentTrainingInfoFlat {
    uint8_t UseAdaMax;     /* AdaMax in place of Adam. Recommended: 0. */
    float WeightL1;        /* Regularization factors, this and the next three. Recommended: 0. */
    float BiasL1;          /* Recommended: 0. */
    float WeightL2;        /* Recommended: 0.000001. */
    float BiasL2;          /* Recommended: 0.000001. */
    float MaxGradientNorm; /* The limit of the norm of all gradients together; 0 for none. Recommended: 0. */
    float LearningRate;    /* Recommended: 0.001. */
    float Beta1;           /* The decay of the first moment. Recommended: 0.9. */
    float Beta2;           /* The decay of the second moment. Recommended: 0.999. */
    float Epsilon;         /* Added to Adam's denominator. Recommended: 0.00000001. */
} GradientDescentTrainingInfoFlat;

BRACKENWOLD_API BrackenwoldHandle GradientDescentTrainer_CreateInstance(const GradientDescentTrainerCInfoFlat* info);
/* The values are neither validated nor saved. They take effect at the next training call. */
BRACKENWOLD_API void GradientDescentTrainer_SetTrainingInfo(BrackenwoldHandle trainer,
                                                            const GradientDescentTrainingInfoFlat* info);
/* Each iteration is one pass over the data and then one update from the sum of its batches' gradients. A batch that
 * fails is logged and left out. The generation count rises by `iterations`; a negative number counts as 0. */
BRACKENWOLD_API void GradientDescentTrainer_Train(BrackenwoldHandle trainer, int32_t iterations);
/* Forgets the moments and the generation count. */
BRACKENWOLD_API void GradientDescentTrainer_Reset(BrackenwoldHandle trainer);

/* ---- Genetic search ----
 * A chromosome is a whole set of the graph's weights. It is known by its position in the population, which changes
 * whenever the population is sorted. A count given as a float is a fraction of the total when it is positive and an
 * absolute number when it is negative. */

typedef struct GeneticTrainerCInfoFlat {
    const char* ResourceName;  /* The saved state of this name is loaded, if there is one. Recommended: null. */
    BrackenwoldHandle Context; /* Required. */
    BrackenwoldHandle Graph;   /* Required, with a trainable node. Its structure must not change afterwards. */
    BrackenwoldHandle Loss;    /* Null when the host sets the losses before each step. */
} GeneticTrainerCInfoFlat;

/* What one mutation changes. */
enum {
    BRACKENWOLD_GENETIC_TARGET_AUTO = 0,    /* Weights for convolution layers, neurons for other nodes. */
    BRACKENWOLD_GENETIC_TARGET_WEIGHTS = 1, /* Single weights, each with a probability. */
    BRACKENWOLD_GENETIC_TARGET_NEURONS = 2  /* All weights of a neuron at once. */
};

typedef struct GeneticMutationInfoFlat {
    uint8_t Target;                 /* Recommended: BRACKENWOLD_GENETIC_TARGET_AUTO. */
    float NodeCount;                /* Nodes mutated per child; 0 for all of them. Recommended: -1. */
    float MutateCount;              /* Neurons per node, or the probability of each weight. Recommended: 0.08. */
    float StandardDeviation;        /* In units of the node's own; also the limit of adaptation. Recommended: 1. */
    float MinStandardDeviation;     /* The lower limit of adaptation. Recommended: 0.001. */
    uint8_t AdaptStandardDeviation; /* Recommended: 1. */
    int32_t FailuresToDecrease;     /* Failed generations in a row that multiply it by 0.9. Recommended: 1. */
    int32_t SuccessesToIncrease;    /* Successful ones in a row that multiply it by 1.1. Recommended: 1. */
} GeneticMutationInfoFlat;

typedef struct GeneticCrossoverInfoFlat {
    uint8_t SwapWholeNeurons;               /* 1: a gene is a neuron; other values: a weight. Recommended: 1. */
    float GeneSwapCount;                    /* Genes per node taken from the second parent. Recommended: 0.4. */
    float ParentSelectionStandardDeviation; /* How far down the population parents come from. Recommended: 0.4. */
} GeneticCrossoverInfoFlat;

typedef struct GeneticTrainingInfoFlat {
    float TopPerformerCount;  /* A generation is a success when a newcomer reaches these places. Recommended: 0.1. */
    float KeepUnchangedCount; /* The best, which pass to the next generation as they are. Recommended: 0.4. */
    float RandomizeCount;     /* The worst, which get random weights. Recommended: 0.1. */
    GeneticMutationInfoFlat Mutation;
    GeneticCrossoverInfoFlat Crossover;
} GeneticTrainingInfoFlat;

typedef struct GeneticInitializeInfoFlat {
    int32_t PopulationCount;  /* Recommended: 20. */
    uint8_t RandomizeWeights; /* With 0, every chromosome starts from the graph's weights. Recommended: 1. */
} GeneticInitializeInfoFlat;

/* The population is empty until it is initialized or loaded. */
BRACKENWOLD_API BrackenwoldHandle GeneticTrainer_CreateInstance(const GeneticTrainerCInfoFlat* info);
/* Replaces the population and restarts the generation count. A count below 1 is logged and changes nothing. */
BRACKENWOLD_API void GeneticTrainer_Initialize(BrackenwoldHandle trainer, const GeneticInitializeInfoFlat* info);
/* Sorts the population and breeds the next generation. A trainer with a loss first evaluates each chromosome in the
 * graph, so call GeneticTrainer_SetBestChromosome before using or saving the graph. */
BRACKENWOLD_API void GeneticTrainer_Step(BrackenwoldHandle trainer);
/* Values out of range are clamped with a warning. Negative counts are limited by the present population, so give them
 * after initializing. A trainer that was loaded keeps its adapted standard deviation. */
BRACKENWOLD_API void GeneticTrainer_SetTrainingInfo(BrackenwoldHandle trainer, const GeneticTrainingInfoFlat* info);
BRACKENWOLD_API int32_t GeneticTrainer_GetPopulationCount(BrackenwoldHandle trainer);
/* Best first. Equal losses keep their order, and NaN comes last. */
BRACKENWOLD_API void GeneticTrainer_SortPopulation(BrackenwoldHandle trainer);
/* As it has been adapted so far; -1 for an invalid handle. */
BRACKENWOLD_API float GeneticTrainer_GetMutationStandardDeviation(BrackenwoldHandle trainer);
/* Where the chromosome stood before the last step sorted; -1 before the first step and on failure. */
BRACKENWOLD_API int32_t GeneticTrainer_GetChromosomeLastIndex(BrackenwoldHandle trainer, int32_t index);
/* Put a chromosome's weights into the trained graph. The second sorts first. */
BRACKENWOLD_API void GeneticTrainer_SetChromosome(BrackenwoldHandle trainer, int32_t index);
BRACKENWOLD_API void GeneticTrainer_SetBestChromosome(BrackenwoldHandle trainer);
/* The same for another graph made from the same definition. */
BRACKENWOLD_API void GeneticTrainer_CopyOutChromosome(BrackenwoldHandle trainer, int32_t index,
                                                      BrackenwoldHandle graph);
BRACKENWOLD_API void GeneticTrainer_CopyOutBestChromosome(BrackenwoldHandle trainer, BrackenwoldHandle graph);
/* Sorts, and gives `graph` the mean weights of the best `count` chromosomes, at least one. With `weighted` above 0,
 * each counts half as much as the one before it. A graph that does not fit is logged and left as it is. */
BRACKENWOLD_API void GeneticTrainer_CopyOutTopAverage(BrackenwoldHandle trainer, float count, BrackenwoldHandle graph,
                                                      int32_t weighted);
/* 100000 for an index outside the population, and 10000 for an invalid handle. Neither is logged. */
BRACKENWOLD_API float GeneticTrainer_GetLoss(BrackenwoldHandle trainer, int32_t index);
/* Lower is better. An index outside the population is ignored. */
BRACKENWOLD_API void GeneticTrainer_SetLoss(BrackenwoldHandle trainer, int32_t index, float loss);

#ifdef __cplusplus
}
#endif
