/* The layout of every flat record in a 32-bit host. Foreign-function bindings spell these numbers out, so they must
 * never change. This file is only compiled, never linked. */
#include <stddef.h>

#include "brackenwold/c_api.h"

/* Checks at compile time the size of each record and the offset and width of its fields, so a
   wrong number stops the build and nothing needs to run. Two head macros hold the leading fields
   that several records share; a record then lists its own fields by rising offset. A record that
   embeds another repeats the inner size as a field width, so a change to the inner one shows up in
   both places. The pointer check comes first because the numbers below count a pointer as four
   bytes, and a 64-bit build would otherwise fail on record after record. */
_Static_assert(sizeof(void*) == 4, "compile this for 32 bits");

/* The message is the record's name. The size takes in padding at the end, which no field check
   sees, and it is also the step from one element to the next in an array of records. The closing
   semicolon is left to the caller. */
#define SIZE(Record, size) _Static_assert(sizeof(Record) == (size), #Record)
/* Width is tested as well as offset, because a one-byte flag followed by three bytes of padding
   could grow to four bytes without moving a neighbour or changing the size. The null pointer is
   never followed, since sizeof does not evaluate this operand. The literals join into one message,
   such as AddNodeCInfoFlat.InputA. */
#define FIELD(Record, Field, offset, width) \
    _Static_assert(offsetof(Record, Field) == (offset) && sizeof(((Record*)0)->Field) == (width), #Record "." #Field)

/* Takes up bytes 0 to 7, so a node's own fields start at 8. It fits only records whose first field
   is spelled Name: offsetof goes by the spelling, so those that begin with ResourceName need lines
   of their own, although the offsets are the same. */
#define NODE_HEAD(Record)      \
    FIELD(Record, Name, 0, 4); \
    FIELD(Record, Context, 4, 4)

/* Covers bytes 0 to 71: TrainingInfo runs from 28 to 67 and SequenceLength from 68 to 71, so a
   trainer's own fields begin at 72. If GradientDescentTrainingInfoFlat grew by four bytes,
   SequenceLength and every field after this head would move by four as well. */
#define RL_TRAINER_HEAD(Record)            \
    FIELD(Record, ResourceName, 0, 4);     \
    FIELD(Record, Context, 4, 4);          \
    FIELD(Record, AgentDataStore, 8, 4);   \
    FIELD(Record, AgentName, 12, 4);       \
    FIELD(Record, PolicyNodeNames, 16, 4); \
    FIELD(Record, PolicyNodeCount, 20, 4); \
    FIELD(Record, Gamma, 24, 4);           \
    FIELD(Record, TrainingInfo, 28, 40);   \
    FIELD(Record, SequenceLength, 68, 4)

/* ---- Settings, graphs and inputs ---- */

SIZE(EngineSettingsFlat, 12);
FIELD(EngineSettingsFlat, ThreadCount, 0, 4);
/* An eight-byte value at offset 4 is aligned to four bytes only. With eight-byte alignment it
   would start at 8 and the record would take 16 bytes, so a binding that lays out fields by its
   own default rules may have to be told the packing. */
FIELD(EngineSettingsFlat, CommandBufferWorkLimit, 4, 8);

SIZE(GraphCInfoFlat, 8);
FIELD(GraphCInfoFlat, ResourceName, 0, 4);
FIELD(GraphCInfoFlat, Context, 4, 4);

SIZE(ComponentInputBindingFlat, 8);
FIELD(ComponentInputBindingFlat, InputName, 0, 4);
FIELD(ComponentInputBindingFlat, Node, 4, 4);

SIZE(BufferInputCInfoFlat, 12);
NODE_HEAD(BufferInputCInfoFlat);
FIELD(BufferInputCInfoFlat, Dimension, 8, 4);

SIZE(ComponentInputCInfoFlat, 12);
NODE_HEAD(ComponentInputCInfoFlat);
FIELD(ComponentInputCInfoFlat, Dimension, 8, 4);

SIZE(GraphComponentCInfoFlat, 24);
NODE_HEAD(GraphComponentCInfoFlat);
FIELD(GraphComponentCInfoFlat, InnerGraph, 8, 4);
FIELD(GraphComponentCInfoFlat, OutputNode, 12, 4);
/* Four bytes cannot hold even one 8-byte ComponentInputBindingFlat, so the bindings lie outside
   this record and the count has to travel with them. */
FIELD(GraphComponentCInfoFlat, InputBindings, 16, 4);
FIELD(GraphComponentCInfoFlat, InputBindingCount, 20, 4);

/* ---- Nodes without weights ---- */

SIZE(ScalarValueNodeCInfoFlat, 12);
NODE_HEAD(ScalarValueNodeCInfoFlat);
FIELD(ScalarValueNodeCInfoFlat, Value, 8, 4);

SIZE(AddNodeCInfoFlat, 16);
NODE_HEAD(AddNodeCInfoFlat);
FIELD(AddNodeCInfoFlat, InputA, 8, 4);
FIELD(AddNodeCInfoFlat, InputB, 12, 4);

SIZE(SubtractNodeCInfoFlat, 16);
NODE_HEAD(SubtractNodeCInfoFlat);
FIELD(SubtractNodeCInfoFlat, InputA, 8, 4);
FIELD(SubtractNodeCInfoFlat, InputB, 12, 4);

SIZE(MultiplyNodeCInfoFlat, 16);
NODE_HEAD(MultiplyNodeCInfoFlat);
FIELD(MultiplyNodeCInfoFlat, InputA, 8, 4);
FIELD(MultiplyNodeCInfoFlat, InputB, 12, 4);

SIZE(DivideNodeCInfoFlat, 16);
NODE_HEAD(DivideNodeCInfoFlat);
FIELD(DivideNodeCInfoFlat, InputA, 8, 4);
FIELD(DivideNodeCInfoFlat, InputB, 12, 4);

SIZE(MinimumNodeCInfoFlat, 16);
NODE_HEAD(MinimumNodeCInfoFlat);
FIELD(MinimumNodeCInfoFlat, A, 8, 4);
FIELD(MinimumNodeCInfoFlat, B, 12, 4);

SIZE(MaximumNodeCInfoFlat, 16);
NODE_HEAD(MaximumNodeCInfoFlat);
FIELD(MaximumNodeCInfoFlat, A, 8, 4);
FIELD(MaximumNodeCInfoFlat, B, 12, 4);

SIZE(NormalizeNodeColumnSpanFlat, 16);
/* Both fields are eight bytes wide in a 32-bit host too, so a binding must not declare them with a
   pointer-sized integer. */
FIELD(NormalizeNodeColumnSpanFlat, Start, 0, 8);
FIELD(NormalizeNodeColumnSpanFlat, Count, 8, 8);

SIZE(NormalizeNodeCInfoFlat, 24);
NODE_HEAD(NormalizeNodeCInfoFlat);
FIELD(NormalizeNodeCInfoFlat, Input, 8, 4);
FIELD(NormalizeNodeCInfoFlat, ColumnSpans, 12, 4);
FIELD(NormalizeNodeCInfoFlat, ColumnSpanCount, 16, 4);
/* One byte at 20 and a size of 24 leave bytes 21 to 23 as padding. A binding that declares a
   four-byte boolean here would still match the size, but not the width. */
FIELD(NormalizeNodeCInfoFlat, AllowSmallLengths, 20, 1);

SIZE(Rotate2DNodeCInfoFlat, 16);
NODE_HEAD(Rotate2DNodeCInfoFlat);
FIELD(Rotate2DNodeCInfoFlat, InputVector, 8, 4);
FIELD(Rotate2DNodeCInfoFlat, InputRotation, 12, 4);

SIZE(LengthNodeCInfoFlat, 12);
NODE_HEAD(LengthNodeCInfoFlat);
FIELD(LengthNodeCInfoFlat, Input, 8, 4);

SIZE(ConcatNodeCInfoFlat, 16);
NODE_HEAD(ConcatNodeCInfoFlat);
FIELD(ConcatNodeCInfoFlat, Inputs, 8, 4);
FIELD(ConcatNodeCInfoFlat, InputCount, 12, 4);

SIZE(ExtractNodeCInfoFlat, 20);
NODE_HEAD(ExtractNodeCInfoFlat);
FIELD(ExtractNodeCInfoFlat, Input, 8, 4);
FIELD(ExtractNodeCInfoFlat, ColumnStartIndex, 12, 4);
FIELD(ExtractNodeCInfoFlat, ColumnCount, 16, 4);

SIZE(ChoiceNodeCInfoFlat, 20);
NODE_HEAD(ChoiceNodeCInfoFlat);
FIELD(ChoiceNodeCInfoFlat, Input, 8, 4);
FIELD(ChoiceNodeCInfoFlat, Type, 12, 1);
/* Type ends at 12, and Axis needs a multiple of four, so bytes 13 to 15 are padding. */
FIELD(ChoiceNodeCInfoFlat, Axis, 16, 4);

SIZE(ActivationNodeCInfoFlat, 16);
NODE_HEAD(ActivationNodeCInfoFlat);
FIELD(ActivationNodeCInfoFlat, Input, 8, 4);
FIELD(ActivationNodeCInfoFlat, Type, 12, 1);

SIZE(NormalNodeCInfoFlat, 16);
NODE_HEAD(NormalNodeCInfoFlat);
FIELD(NormalNodeCInfoFlat, Mean, 8, 4);
FIELD(NormalNodeCInfoFlat, Variance, 12, 4);

SIZE(StopGradientNodeCInfoFlat, 12);
NODE_HEAD(StopGradientNodeCInfoFlat);
FIELD(StopGradientNodeCInfoFlat, Input, 8, 4);

SIZE(MultiplexerNodeCInfoFlat, 24);
NODE_HEAD(MultiplexerNodeCInfoFlat);
FIELD(MultiplexerNodeCInfoFlat, Selector, 8, 4);
FIELD(MultiplexerNodeCInfoFlat, Inputs, 12, 4);
FIELD(MultiplexerNodeCInfoFlat, InputCount, 16, 4);
FIELD(MultiplexerNodeCInfoFlat, SelectionMethod, 20, 1);

/* ---- Layers and the loss ---- */

SIZE(ParameterCInfoFlat, 20);
NODE_HEAD(ParameterCInfoFlat);
FIELD(ParameterCInfoFlat, Dimension, 8, 4);
FIELD(ParameterCInfoFlat, WeightMean, 12, 4);
FIELD(ParameterCInfoFlat, WeightStandardDeviation, 16, 4);

SIZE(PoolingLayerCInfoFlat, 24);
NODE_HEAD(PoolingLayerCInfoFlat);
FIELD(PoolingLayerCInfoFlat, Input, 8, 4);
/* Four bytes wide, unlike the one-byte Type of the activation, choice, neuron and convolution
   records. A binding that wrote a single byte here would leave the other three unset. */
FIELD(PoolingLayerCInfoFlat, Type, 12, 4);
FIELD(PoolingLayerCInfoFlat, InputWidth, 16, 4);
FIELD(PoolingLayerCInfoFlat, InputHeight, 20, 4);

SIZE(UnpoolingLayerCInfoFlat, 16);
NODE_HEAD(UnpoolingLayerCInfoFlat);
FIELD(UnpoolingLayerCInfoFlat, Input, 8, 4);
FIELD(UnpoolingLayerCInfoFlat, PoolingLayer, 12, 4);

SIZE(NeuronLayerCInfoFlat, 32);
NODE_HEAD(NeuronLayerCInfoFlat);
FIELD(NeuronLayerCInfoFlat, Input, 8, 4);
FIELD(NeuronLayerCInfoFlat, StaticInstance, 12, 1);
/* Stands at 16, although a one-byte field could follow StaticInstance directly at 13. Ordinary
   alignment rules for two single bytes do not give this offset, so a binding has to state it or
   pad StaticInstance to four bytes. */
FIELD(NeuronLayerCInfoFlat, Type, 16, 1);
FIELD(NeuronLayerCInfoFlat, NeuronCount, 20, 4);
FIELD(NeuronLayerCInfoFlat, Activation, 24, 1);
FIELD(NeuronLayerCInfoFlat, WeightStandardDeviation, 28, 4);

SIZE(Conv2DLayerCInfoFlat, 52);
NODE_HEAD(Conv2DLayerCInfoFlat);
FIELD(Conv2DLayerCInfoFlat, Type, 8, 1);
/* Here the two one-byte fields do touch, at 8 and 9, unlike in NeuronLayerCInfoFlat. Bytes 10 and
   11 are padding, and ten four-byte fields follow from 12, which gives 12 + 40 = 52. */
FIELD(Conv2DLayerCInfoFlat, Activation, 9, 1);
FIELD(Conv2DLayerCInfoFlat, Input, 12, 4);
FIELD(Conv2DLayerCInfoFlat, InputWidth, 16, 4);
FIELD(Conv2DLayerCInfoFlat, InputHeight, 20, 4);
FIELD(Conv2DLayerCInfoFlat, InputChannels, 24, 4);
FIELD(Conv2DLayerCInfoFlat, FilterWidth, 28, 4);
FIELD(Conv2DLayerCInfoFlat, FilterHeight, 32, 4);
FIELD(Conv2DLayerCInfoFlat, StrideWidth, 36, 4);
FIELD(Conv2DLayerCInfoFlat, StrideHeight, 40, 4);
FIELD(Conv2DLayerCInfoFlat, OutputChannels, 44, 4);
FIELD(Conv2DLayerCInfoFlat, WeightStandardDeviation, 48, 4);

SIZE(LossCInfoFlat, 16);
NODE_HEAD(LossCInfoFlat);
FIELD(LossCInfoFlat, NetworkOutput, 8, 4);
FIELD(LossCInfoFlat, TargetValues, 12, 4);

/* ---- Loss trainers ---- */

SIZE(GradientDescentTrainerCInfoFlat, 16);
FIELD(GradientDescentTrainerCInfoFlat, ResourceName, 0, 4);
FIELD(GradientDescentTrainerCInfoFlat, Context, 4, 4);
FIELD(GradientDescentTrainerCInfoFlat, Graph, 8, 4);
FIELD(GradientDescentTrainerCInfoFlat, Loss, 12, 4);

SIZE(GeneticTrainerCInfoFlat, 16);
FIELD(GeneticTrainerCInfoFlat, ResourceName, 0, 4);
FIELD(GeneticTrainerCInfoFlat, Context, 4, 4);
FIELD(GeneticTrainerCInfoFlat, Graph, 8, 4);
FIELD(GeneticTrainerCInfoFlat, Loss, 12, 4);

SIZE(TrainingMethodFlat, 20);
FIELD(TrainingMethodFlat, Stochastic, 0, 1);
FIELD(TrainingMethodFlat, SessionStarts, 4, 4);
FIELD(TrainingMethodFlat, SessionStartCount, 8, 4);
FIELD(TrainingMethodFlat, BatchSize, 12, 4);
FIELD(TrainingMethodFlat, SequenceLength, 16, 4);

/* The flag with its padding takes 4 bytes and the nine four-byte values take 36, which makes 40.
   That number is repeated as the width of TrainingInfo in RL_TRAINER_HEAD and in
   CuriosityModuleCInfoFlat, so all three have to agree. */
SIZE(GradientDescentTrainingInfoFlat, 40);
FIELD(GradientDescentTrainingInfoFlat, UseAdaMax, 0, 1);
FIELD(GradientDescentTrainingInfoFlat, WeightL1, 4, 4);
FIELD(GradientDescentTrainingInfoFlat, BiasL1, 8, 4);
FIELD(GradientDescentTrainingInfoFlat, WeightL2, 12, 4);
FIELD(GradientDescentTrainingInfoFlat, BiasL2, 16, 4);
FIELD(GradientDescentTrainingInfoFlat, MaxGradientNorm, 20, 4);
FIELD(GradientDescentTrainingInfoFlat, LearningRate, 24, 4);
FIELD(GradientDescentTrainingInfoFlat, Beta1, 28, 4);
FIELD(GradientDescentTrainingInfoFlat, Beta2, 32, 4);
FIELD(GradientDescentTrainingInfoFlat, Epsilon, 36, 4);

SIZE(GeneticMutationInfoFlat, 32);
FIELD(GeneticMutationInfoFlat, Target, 0, 1);
FIELD(GeneticMutationInfoFlat, NodeCount, 4, 4);
FIELD(GeneticMutationInfoFlat, MutateCount, 8, 4);
FIELD(GeneticMutationInfoFlat, StandardDeviation, 12, 4);
FIELD(GeneticMutationInfoFlat, MinStandardDeviation, 16, 4);
FIELD(GeneticMutationInfoFlat, AdaptStandardDeviation, 20, 1);
FIELD(GeneticMutationInfoFlat, FailuresToDecrease, 24, 4);
FIELD(GeneticMutationInfoFlat, SuccessesToIncrease, 28, 4);

SIZE(GeneticCrossoverInfoFlat, 12);
FIELD(GeneticCrossoverInfoFlat, SwapWholeNeurons, 0, 1);
FIELD(GeneticCrossoverInfoFlat, GeneSwapCount, 4, 4);
FIELD(GeneticCrossoverInfoFlat, ParentSelectionStandardDeviation, 8, 4);

SIZE(GeneticTrainingInfoFlat, 56);
FIELD(GeneticTrainingInfoFlat, TopPerformerCount, 0, 4);
FIELD(GeneticTrainingInfoFlat, KeepUnchangedCount, 4, 4);
FIELD(GeneticTrainingInfoFlat, RandomizeCount, 8, 4);
FIELD(GeneticTrainingInfoFlat, Mutation, 12, 32);
/* Mutation is embedded whole from 12, so this field starts at 12 + 32 = 44, and the record ends at
   44 + 12 = 56. A change in size of either inner record changes this one. */
FIELD(GeneticTrainingInfoFlat, Crossover, 44, 12);

SIZE(GeneticInitializeInfoFlat, 8);
FIELD(GeneticInitializeInfoFlat, PopulationCount, 0, 4);
FIELD(GeneticInitializeInfoFlat, RandomizeWeights, 4, 1);

/* ---- Agents and their trainers ---- */

SIZE(AgentDataStoreCInfoFlat, 8);
FIELD(AgentDataStoreCInfoFlat, ResourceName, 0, 4);
/* Follows the name directly, because this record has no Context, unlike the trainers' records. */
FIELD(AgentDataStoreCInfoFlat, MaxExperiences, 4, 4);

SIZE(UserAgentCInfoFlat, 24);
FIELD(UserAgentCInfoFlat, UserData, 0, 4);
FIELD(UserAgentCInfoFlat, StartNewExperienceFunction, 4, 4);
FIELD(UserAgentCInfoFlat, RecordObservationFunction, 8, 4);
FIELD(UserAgentCInfoFlat, RecordActionFunction, 12, 4);
FIELD(UserAgentCInfoFlat, GiveRewardFunction, 16, 4);
FIELD(UserAgentCInfoFlat, EndEpisodeFunction, 20, 4);

SIZE(PPOTrainerCInfoFlat, 116);
RL_TRAINER_HEAD(PPOTrainerCInfoFlat);
FIELD(PPOTrainerCInfoFlat, Graph, 72, 4);
FIELD(PPOTrainerCInfoFlat, CuriosityModule, 76, 4);
FIELD(PPOTrainerCInfoFlat, ValueNodeName, 80, 4);
FIELD(PPOTrainerCInfoFlat, ValueLossCoefficient, 84, 4);
FIELD(PPOTrainerCInfoFlat, EntropyCoefficient, 88, 4);
FIELD(PPOTrainerCInfoFlat, ClipEpsilon, 92, 4);
FIELD(PPOTrainerCInfoFlat, GAELambda, 96, 4);
FIELD(PPOTrainerCInfoFlat, TrajectorySize, 100, 4);
FIELD(PPOTrainerCInfoFlat, BatchSize, 104, 4);
FIELD(PPOTrainerCInfoFlat, EpochCount, 108, 4);
/* Ten four-byte fields from 72 end at 112. This flag then takes one byte, and three bytes of
   padding bring the size to 116. */
FIELD(PPOTrainerCInfoFlat, NormalizeAdvantages, 112, 1);

SIZE(A2CTrainerCInfoFlat, 100);
RL_TRAINER_HEAD(A2CTrainerCInfoFlat);
FIELD(A2CTrainerCInfoFlat, Graph, 72, 4);
FIELD(A2CTrainerCInfoFlat, CuriosityModule, 76, 4);
FIELD(A2CTrainerCInfoFlat, ValueNodeName, 80, 4);
FIELD(A2CTrainerCInfoFlat, ValueLossCoefficient, 84, 4);
FIELD(A2CTrainerCInfoFlat, EntropyCoefficient, 88, 4);
/* Up to EntropyCoefficient at 88 the offsets equal those of PPOTrainerCInfoFlat; from here on they
   part. TrajectorySize is at 96 in this record and at 100 in the other, so one cannot be read as
   the other. */
FIELD(A2CTrainerCInfoFlat, LookAheadSteps, 92, 4);
FIELD(A2CTrainerCInfoFlat, TrajectorySize, 96, 4);

/* The same size as PPOTrainerCInfoFlat, reached with eleven four-byte fields after the head and no
   padding at the end. A size check alone would not tell the two apart. */
SIZE(D4PGTrainerCInfoFlat, 116);
RL_TRAINER_HEAD(D4PGTrainerCInfoFlat);
FIELD(D4PGTrainerCInfoFlat, ActorGraph, 72, 4);
FIELD(D4PGTrainerCInfoFlat, CriticNeuronCount, 76, 4);
FIELD(D4PGTrainerCInfoFlat, AtomCount, 80, 4);
FIELD(D4PGTrainerCInfoFlat, MinValue, 84, 4);
FIELD(D4PGTrainerCInfoFlat, MaxValue, 88, 4);
FIELD(D4PGTrainerCInfoFlat, MinExperienceCount, 92, 4);
FIELD(D4PGTrainerCInfoFlat, ActorStartGeneration, 96, 4);
FIELD(D4PGTrainerCInfoFlat, LookAheadSteps, 100, 4);
FIELD(D4PGTrainerCInfoFlat, BatchSize, 104, 4);
FIELD(D4PGTrainerCInfoFlat, SyncGenerationCount, 108, 4);
FIELD(D4PGTrainerCInfoFlat, SyncLerpPercent, 112, 4);

SIZE(GeneticAgentTrainerCInfoFlat, 44);
FIELD(GeneticAgentTrainerCInfoFlat, ResourceName, 0, 4);
FIELD(GeneticAgentTrainerCInfoFlat, Context, 4, 4);
/* Graph comes before AgentDataStore here, which pushes the agent fields four bytes further than in
   RL_TRAINER_HEAD. There is no TrainingInfo or SequenceLength either, so that macro cannot be
   used. */
FIELD(GeneticAgentTrainerCInfoFlat, Graph, 8, 4);
FIELD(GeneticAgentTrainerCInfoFlat, AgentDataStore, 12, 4);
FIELD(GeneticAgentTrainerCInfoFlat, AgentName, 16, 4);
FIELD(GeneticAgentTrainerCInfoFlat, PolicyNodeNames, 20, 4);
FIELD(GeneticAgentTrainerCInfoFlat, PolicyNodeCount, 24, 4);
FIELD(GeneticAgentTrainerCInfoFlat, CuriosityModule, 28, 4);
FIELD(GeneticAgentTrainerCInfoFlat, CuriosityTrainEpochs, 32, 4);
FIELD(GeneticAgentTrainerCInfoFlat, Gamma, 36, 4);
FIELD(GeneticAgentTrainerCInfoFlat, AverageRewardsPerEpisode, 40, 1);

SIZE(CuriosityModuleCInfoFlat, 88);
FIELD(CuriosityModuleCInfoFlat, ResourceName, 0, 4);
FIELD(CuriosityModuleCInfoFlat, Context, 4, 4);
FIELD(CuriosityModuleCInfoFlat, Graph, 8, 4);
FIELD(CuriosityModuleCInfoFlat, ActionNodeNames, 12, 4);
FIELD(CuriosityModuleCInfoFlat, ActionNodeCount, 16, 4);
FIELD(CuriosityModuleCInfoFlat, ObservationFeatureDimension, 20, 4);
FIELD(CuriosityModuleCInfoFlat, RewardScale, 24, 4);
FIELD(CuriosityModuleCInfoFlat, MaxIndividualReward, 28, 4);
FIELD(CuriosityModuleCInfoFlat, NormalizeRewards, 32, 1);
FIELD(CuriosityModuleCInfoFlat, MinRewardStdDevs, 36, 4);
FIELD(CuriosityModuleCInfoFlat, forwardInverseLossLerp, 40, 4);
FIELD(CuriosityModuleCInfoFlat, SequenceLength, 44, 4);
/* Comes last here, after SequenceLength, while RL_TRAINER_HEAD has the two the other way round. It
   ends the record at 48 + 40 = 88. */
FIELD(CuriosityModuleCInfoFlat, TrainingInfo, 48, 40);

/* ---- Serving ---- */

SIZE(StandardGraphModelCInfoFlat, 4);
FIELD(StandardGraphModelCInfoFlat, Graph, 0, 4);

SIZE(UserGraphModelCInfoFlat, 28);
/* One data pointer and six function pointers make 7 * 4 = 28 bytes. Hosts may fill this record by
   position, as serving_host.c does, so swapping two functions would break them even though the
   size stays the same. */
FIELD(UserGraphModelCInfoFlat, UserData, 0, 4);
FIELD(UserGraphModelCInfoFlat, ClearDataFunction, 4, 4);
FIELD(UserGraphModelCInfoFlat, AddDataFunction, 8, 4);
FIELD(UserGraphModelCInfoFlat, RequestOutputFunction, 12, 4);
FIELD(UserGraphModelCInfoFlat, ExecuteFunction, 16, 4);
FIELD(UserGraphModelCInfoFlat, RetrieveOutputFunction, 20, 4);
FIELD(UserGraphModelCInfoFlat, ResetFunction, 24, 4);

SIZE(GraphManagerCInfoFlat, 4);
FIELD(GraphManagerCInfoFlat, Context, 0, 4);
