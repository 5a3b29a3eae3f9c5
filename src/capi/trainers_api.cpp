/*
 * Creates the gradient descent and genetic trainers and controls them from C. Creation turns a
 * flat record into a native one and hands it to the C++ factory. Settings records take another
 * path: CallWithRecord resolves the trainer, checks the record pointer, picks a FromFlat overload
 * by the record's type and passes the result to the given method. What both trainers have in
 * common, such as the training method and generation count, is reached through ILossTrainer.
 */
#include "brackenwold/c/trainers.h"
#include "brackenwold/trainers.h"
#include "capi/boundary.h"
#include "capi/training_records.h"
#include "training/genetic/genetic_trainer.h"
#include "training/trainers/gradient_descent_trainer.h"

using namespace Brackenwold;

// Equal sizes catch a field that was added to only one record of a pair. They say nothing about
// field order, which the FromFlat overloads handle by naming each field.
static_assert(sizeof(TrainingMethodFlat) == sizeof(TrainingMethod));
static_assert(sizeof(GradientDescentTrainingInfoFlat) == sizeof(GradientDescentTrainingInfo));
static_assert(sizeof(GeneticTrainingInfoFlat) == sizeof(GeneticTrainingInfo));
static_assert(sizeof(GeneticInitializeInfoFlat) == sizeof(GeneticInitializeInfo));

namespace {

// Shared by LossTrainer_GetLoss and GeneticTrainer_GetLoss, so an invalid trainer gives the same
// number in both.
constexpr float kLossOfInvalidTrainer = 10000.0f;

// Info occurs only in the return type, so callers must name it, while Flat is deduced. The nested
// braces follow the native layout: the resource name innermost, then context and graph, then the
// loss. Both trainer records have to keep that shape.
template <class Info, class Flat>
Info TrainerInfoFromFlat(const Flat& flat) {
    return {{{flat.ResourceName}, GetRawPointer<IContext>(flat.Context), GetRawPointer<IGraph>(flat.Graph)},
            GetRawPointer<ILoss>(flat.Loss)};
}

using Brackenwold::FromFlat;

// The using-declaration above puts the shared gradient descent conversion beside these overloads.
// Without it, ordinary name lookup in CallWithRecord would stop at the ones declared here.
// SessionStarts is copied as a pointer, not as an array, so the caller's array must stay valid
// while the record is in use.
TrainingMethod FromFlat(const TrainingMethodFlat& flat) {
    return {.Stochastic = flat.Stochastic != 0,
            .SessionStarts = flat.SessionStarts,
            .SessionStartCount = flat.SessionStartCount,
            .BatchSize = flat.BatchSize,
            .SequenceLength = flat.SequenceLength};
}

// Flags are not all read alike: a value of 2 turns AdaptStandardDeviation on but leaves
// SwapWholeNeurons off. Target is cast without a range check, so the caller must pass a number
// that GeneticTarget defines.
GeneticTrainingInfo FromFlat(const GeneticTrainingInfoFlat& flat) {
    return {.TopPerformerCount = flat.TopPerformerCount,
            .KeepUnchangedCount = flat.KeepUnchangedCount,
            .RandomizeCount = flat.RandomizeCount,
            .Mutation = {.Target = static_cast<GeneticTarget>(flat.Mutation.Target),
                         .NodeCount = flat.Mutation.NodeCount,
                         .MutateCount = flat.Mutation.MutateCount,
                         .StandardDeviation = flat.Mutation.StandardDeviation,
                         .MinStandardDeviation = flat.Mutation.MinStandardDeviation,
                         .AdaptStandardDeviation = flat.Mutation.AdaptStandardDeviation != 0,
                         .FailuresToDecrease = flat.Mutation.FailuresToDecrease,
                         .SuccessesToIncrease = flat.Mutation.SuccessesToIncrease},
            // Only 1 means whole neurons, as in the trainer's record.
            .Crossover = {.SwapWholeNeurons = flat.Crossover.SwapWholeNeurons == 1,
                          .GeneSwapCount = flat.Crossover.GeneSwapCount,
                          .ParentSelectionStandardDeviation = flat.Crossover.ParentSelectionStandardDeviation}};
}

GeneticInitializeInfo FromFlat(const GeneticInitializeInfoFlat& flat) {
    return {.PopulationCount = flat.PopulationCount, .RandomizeWeights = flat.RandomizeWeights != 0};
}

/// `Call` for a method that takes a training record.
template <class I, class Record, class Flat>
void CallWithRecord(Handle trainer, void (I::*method)(const Record&), const Flat* flat, SourceLocation where = {}) {
    const auto call = [&](I& object) {
        // A null record is reported and the trainer is left as it was. The check has to come
        // before the conversion, which dereferences the pointer.
        if (!flat) {
            ReportError(where) << "Invalid training record";
            return;
        }
        (object.*method)(FromFlat(*flat));
    };
    // The same location goes to Call and to ReportError, so both refer to one place.
    Call<I>(trainer, call, where);
}

}  // namespace

void LossTrainer_SetTrainingMethod(Handle trainer, const TrainingMethodFlat* method) {
    CallWithRecord(trainer, &ILossTrainer::SetTrainingMethod, method);
}

float LossTrainer_GetLoss(Handle trainer) {
    return Call<ILossTrainer>(trainer, kLossOfInvalidTrainer, [](ILossTrainer& t) { return t.GetLoss(); });
}

// Names no fallback, unlike RLTrainer_GetGenerationCount, which passes -1.
int32_t LossTrainer_GetGenerationCount(Handle trainer) {
    return Call<ILossTrainer>(trainer, [](ILossTrainer& t) { return t.GetGenerationCount(); });
}

ObjectPtr<IGradientDescentTrainer> Brackenwold::CreateGradientDescentTrainer(const GradientDescentTrainerCInfo& info) {
    return CreateGuarded<GradientDescentTrainer>(info);
}

Handle GradientDescentTrainer_CreateInstance(const GradientDescentTrainerCInfoFlat* info) {
    return CreateFromFlat(info, [](const GradientDescentTrainerCInfoFlat& flat) {
        return CreateGradientDescentTrainer(TrainerInfoFromFlat<GradientDescentTrainerCInfo>(flat));
    });
}

void GradientDescentTrainer_SetTrainingInfo(Handle trainer, const GradientDescentTrainingInfoFlat* info) {
    CallWithRecord(trainer, &IGradientDescentTrainer::SetTrainingInfo, info);
}

void GradientDescentTrainer_Train(Handle trainer, int32_t iterations) {
    Call<IGradientDescentTrainer>(trainer, [&](IGradientDescentTrainer& t) { t.Train(iterations); });
}

void GradientDescentTrainer_Reset(Handle trainer) {
    Call<IGradientDescentTrainer>(trainer, [](IGradientDescentTrainer& t) { t.Reset(); });
}

ObjectPtr<IGeneticTrainer> Brackenwold::CreateGeneticTrainer(const GeneticTrainerCInfo& info) {
    return CreateGuarded<GeneticTrainer>(info);
}

Handle GeneticTrainer_CreateInstance(const GeneticTrainerCInfoFlat* info) {
    return CreateFromFlat(info, [](const GeneticTrainerCInfoFlat& flat) {
        return CreateGeneticTrainer(TrainerInfoFromFlat<GeneticTrainerCInfo>(flat));
    });
}

void GeneticTrainer_Initialize(Handle trainer, const GeneticInitializeInfoFlat* info) {
    CallWithRecord(trainer, &IGeneticTrainer::Initialize, info);
}

void GeneticTrainer_Step(Handle trainer) {
    Call<IGeneticTrainer>(trainer, [](IGeneticTrainer& t) { t.Step(); });
}

void GeneticTrainer_SetTrainingInfo(Handle trainer, const GeneticTrainingInfoFlat* info) {
    CallWithRecord(trainer, &IGeneticTrainer::SetTrainingInfo, info);
}

int32_t GeneticTrainer_GetPopulationCount(Handle trainer) {
    return Call<IGeneticTrainer>(trainer, [](IGeneticTrainer& t) { return t.GetPopulationCount(); });
}

void GeneticTrainer_SortPopulation(Handle trainer) {
    Call<IGeneticTrainer>(trainer, [](IGeneticTrainer& t) { t.SortPopulation(); });
}

// A standard deviation is not negative, so -1 cannot be confused with a real one.
float GeneticTrainer_GetMutationStandardDeviation(Handle trainer) {
    return Call<IGeneticTrainer>(trainer, -1.0f, [](IGeneticTrainer& t) { return t.GetMutationStandardDeviation(); });
}

// Here too -1 is the fallback, since 0 can be a real index.
int32_t GeneticTrainer_GetChromosomeLastIndex(Handle trainer, int32_t index) {
    return Call<IGeneticTrainer>(trainer, -1, [&](IGeneticTrainer& t) { return t.GetChromosomeLastIndex(index); });
}

void GeneticTrainer_SetChromosome(Handle trainer, int32_t index) {
    Call<IGeneticTrainer>(trainer, [&](IGeneticTrainer& t) { t.SetChromosome(index); });
}

void GeneticTrainer_SetBestChromosome(Handle trainer) {
    Call<IGeneticTrainer>(trainer, [](IGeneticTrainer& t) { t.SetBestChromosome(); });
}

// The caller supplies the graph to be written, and Hold keeps it for the length of the copy.
void GeneticTrainer_CopyOutChromosome(Handle trainer, int32_t index, Handle graph) {
    Call<IGeneticTrainer>(trainer, [&](IGeneticTrainer& t) { t.CopyOutChromosome(index, Hold<IGraph>(graph).Get()); });
}

void GeneticTrainer_CopyOutBestChromosome(Handle trainer, Handle graph) {
    Call<IGeneticTrainer>(trainer, [&](IGeneticTrainer& t) { t.CopyOutBestChromosome(Hold<IGraph>(graph).Get()); });
}

// Only a positive number asks for weighting: 1 does, 0 and -1 do not. The count is a float and is
// forwarded without rounding.
void GeneticTrainer_CopyOutTopAverage(Handle trainer, float count, Handle graph, int32_t weighted) {
    Call<IGeneticTrainer>(
        trainer, [&](IGeneticTrainer& t) { t.CopyOutTopAverage(count, Hold<IGraph>(graph).Get(), weighted > 0); });
}

// Resolves the handle itself instead of using Call. The pointer is tested before use, and an empty
// one gives 10000, the same result as LossTrainer_GetLoss uses.
float GeneticTrainer_GetLoss(Handle trainer, int32_t index) {
    const ObjectPtr<IGeneticTrainer> object = Hold<IGeneticTrainer>(trainer);
    return object ? object->GetLoss(index) : kLossOfInvalidTrainer;
}

void GeneticTrainer_SetLoss(Handle trainer, int32_t index, float loss) {
    Call<IGeneticTrainer>(trainer, [&](IGeneticTrainer& t) { t.SetLoss(index, loss); });
}
