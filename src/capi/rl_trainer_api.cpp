/*
 * Creates the PPO, A2C and D4PG trainers and lets C callers drive them through handles. A flat
 * record passes through CreateFromFlat to a lambda that builds the native record, then to the
 * matching C++ factory, which constructs the concrete trainer with CreateGuarded. Stepping,
 * resetting and the overall loss go through the common IRLTrainer interface, while the separate
 * loss parts need the interface of the particular algorithm.
 */
#include "brackenwold/c/rl_trainer.h"
#include "brackenwold/rl_trainer.h"
#include "capi/boundary.h"
#include "capi/training_records.h"
#include "training/trainers/a2c_trainer.h"
#include "training/trainers/d4pg_trainer.h"
#include "training/trainers/ppo_trainer.h"

using namespace Brackenwold;

namespace {

/// Not `kNoLoss`: hosts can tell the two apart.
constexpr float kInvalidTrainerLoss = 10000.0f;

// Builds the part of the record that all three trainers share. It is a template because it relies
// only on the field names, which each flat record has to offer. The native record is filled by
// position, so the order here must follow its declaration; two neighbours of the same type could
// be swapped without a compile error.
template <class Flat>
RLTrainerCInfo RLTrainerHead(const Flat& flat) {
    return {{flat.ResourceName},
            GetRawPointer<IContext>(flat.Context),
            GetRawPointer<IAgentDataStore>(flat.AgentDataStore),
            flat.AgentName,
            flat.PolicyNodeNames,
            flat.PolicyNodeCount,
            flat.Gamma,
            FromFlat(flat.TrainingInfo),
            flat.SequenceLength};
}

// Nests the common head as the first element and adds what PPO and A2C share. D4PG does not use
// it.
template <class Flat>
ActorCriticTrainerCInfo ActorCriticHead(const Flat& flat) {
    return {
        RLTrainerHead(flat), GetRawPointer<IGraph>(flat.Graph), GetRawPointer<ICuriosityModule>(flat.CuriosityModule),
        flat.ValueNodeName,  flat.ValueLossCoefficient,         flat.EntropyCoefficient};
}

}  // namespace

ObjectPtr<IPPOTrainer> Brackenwold::CreatePPOTrainer(const PPOTrainerCInfo& info) {
    return CreateGuarded<PPOTrainer>(info);
}

ObjectPtr<IA2CTrainer> Brackenwold::CreateA2CTrainer(const A2CTrainerCInfo& info) {
    return CreateGuarded<A2CTrainer>(info);
}

ObjectPtr<ID4PGTrainer> Brackenwold::CreateD4PGTrainer(const D4PGTrainerCInfo& info) {
    return CreateGuarded<D4PGTrainer>(info);
}

Handle RLTrainer_CreateAgent(Handle trainer) {
    return Call<IRLTrainer>(trainer, [](IRLTrainer& t) { return t.CreateAgent(); });
}

void RLTrainer_Step(Handle trainer) {
    Call<IRLTrainer>(trainer, [](IRLTrainer& t) { t.Step(); });
}

// The fallback is -1, which cannot be mistaken for a trainer that is still at generation 0.
int32_t RLTrainer_GetGenerationCount(Handle trainer) {
    return Call<IRLTrainer>(trainer, -1, [](IRLTrainer& t) { return t.GetGenerationCount(); });
}

float RLTrainer_GetLoss(Handle trainer) {
    return Call<IRLTrainer>(trainer, kInvalidTrainerLoss, [](IRLTrainer& t) { return t.GetLoss(); });
}

void RLTrainer_Reset(Handle trainer) {
    Call<IRLTrainer>(trainer, [](IRLTrainer& t) { t.Reset(); });
}

// NormalizeAdvantages arrives as a number, and any nonzero value turns it on. The other values are
// passed on as they are, in the order of the native record.
Handle PPOTrainer_CreateInstance(const PPOTrainerCInfoFlat* info) {
    return CreateFromFlat(info, [](const PPOTrainerCInfoFlat& flat) {
        return CreatePPOTrainer({ActorCriticHead(flat), flat.ClipEpsilon, flat.GAELambda, flat.TrajectorySize,
                                 flat.BatchSize, flat.EpochCount, flat.NormalizeAdvantages != 0});
    });
}

Handle A2CTrainer_CreateInstance(const A2CTrainerCInfoFlat* info) {
    return CreateFromFlat(info, [](const A2CTrainerCInfoFlat& flat) {
        return CreateA2CTrainer({ActorCriticHead(flat), flat.LookAheadSteps, flat.TrajectorySize});
    });
}

// Starts from RLTrainerHead rather than ActorCriticHead, since this record carries an actor graph
// and a neuron count for the critic in place of a value node and its loss coefficients.
Handle D4PGTrainer_CreateInstance(const D4PGTrainerCInfoFlat* info) {
    return CreateFromFlat(info, [](const D4PGTrainerCInfoFlat& flat) {
        return CreateD4PGTrainer({RLTrainerHead(flat), GetRawPointer<IGraph>(flat.ActorGraph), flat.CriticNeuronCount,
                                  flat.AtomCount, flat.MinValue, flat.MaxValue, flat.MinExperienceCount,
                                  flat.ActorStartGeneration, flat.LookAheadSteps, flat.BatchSize,
                                  flat.SyncGenerationCount, flat.SyncLerpPercent});
    });
}

// The getters for single loss parts, from here to the end, use kNoLoss as their fallback, so the
// 10000 that RLTrainer_GetLoss uses for an invalid trainer does not come from them.
float PPOTrainer_GetPolicyLoss(Handle trainer) {
    return Call<IPPOTrainer>(trainer, kNoLoss, [](IPPOTrainer& t) { return t.GetPolicyLoss(); });
}

float PPOTrainer_GetValueLoss(Handle trainer) {
    return Call<IPPOTrainer>(trainer, kNoLoss, [](IPPOTrainer& t) { return t.GetValueLoss(); });
}

float PPOTrainer_GetEntropyLoss(Handle trainer) {
    return Call<IPPOTrainer>(trainer, kNoLoss, [](IPPOTrainer& t) { return t.GetEntropyLoss(); });
}

float A2CTrainer_GetPolicyLoss(Handle trainer) {
    return Call<IA2CTrainer>(trainer, kNoLoss, [](IA2CTrainer& t) { return t.GetPolicyLoss(); });
}

float A2CTrainer_GetValueLoss(Handle trainer) {
    return Call<IA2CTrainer>(trainer, kNoLoss, [](IA2CTrainer& t) { return t.GetValueLoss(); });
}

float A2CTrainer_GetEntropyLoss(Handle trainer) {
    return Call<IA2CTrainer>(trainer, kNoLoss, [](IA2CTrainer& t) { return t.GetEntropyLoss(); });
}

float D4PGTrainer_GetActorLoss(Handle trainer) {
    return Call<ID4PGTrainer>(trainer, kNoLoss, [](ID4PGTrainer& t) { return t.GetActorLoss(); });
}

float D4PGTrainer_GetCriticLoss(Handle trainer) {
    return Call<ID4PGTrainer>(trainer, kNoLoss, [](ID4PGTrainer& t) { return t.GetCriticLoss(); });
}
