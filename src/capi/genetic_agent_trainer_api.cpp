/*
 * Builds genetic trainers and forwards a host's requests to them: creating agents, tying agents to
 * chromosomes, processing the recorded data and reading reward sums. The flat creator resolves the
 * handles in its record to borrowed interfaces and then uses the same factory as C++ callers.
 * Chromosome numbers are passed to the trainer as given.
 */
#include "brackenwold/c/genetic_agent_trainer.h"
#include "brackenwold/genetic_agent_trainer.h"
#include "capi/boundary.h"
#include "training/genetic/genetic_agent_trainer.h"

using namespace Brackenwold;

ObjectPtr<IGeneticAgentTrainer> Brackenwold::CreateGeneticAgentTrainer(const GeneticAgentTrainerCInfo& info) {
    return CreateGuarded<GeneticAgentTrainer>(info);
}

Handle GeneticAgentTrainer_CreateInstance(const GeneticAgentTrainerCInfoFlat* info) {
    return CreateFromFlat(info, [](const GeneticAgentTrainerCInfoFlat& flat) {
        // Values are matched to the creation info by position, so a change of field order there
        // has to be repeated here. A context, graph, store or curiosity handle that is null or of
        // another kind arrives as null, without a report at this point.
        return CreateGeneticAgentTrainer({{flat.ResourceName},
                                          GetRawPointer<IContext>(flat.Context),
                                          GetRawPointer<IGraph>(flat.Graph),
                                          GetRawPointer<IAgentDataStore>(flat.AgentDataStore),
                                          flat.AgentName,
                                          flat.PolicyNodeNames,
                                          flat.PolicyNodeCount,
                                          GetRawPointer<ICuriosityModule>(flat.CuriosityModule),
                                          flat.CuriosityTrainEpochs,
                                          flat.Gamma,
                                          flat.AverageRewardsPerEpisode != 0});
    });
}

Handle GeneticAgentTrainer_CreateAgent(Handle trainer) {
    return Call<IGeneticAgentTrainer>(trainer, [](IGeneticAgentTrainer& t) { return t.CreateAgent(); });
}

void GeneticAgentTrainer_MapAgentToChromosome(Handle trainer, Handle agent, int32_t chromosome) {
    // The temporary from `Hold` lives until the whole statement ends, so the agent cannot be
    // destroyed during the mapping. A handle that is not an agent is passed as null; only the
    // trainer's handle is checked by `Call`.
    Call<IGeneticAgentTrainer>(
        trainer, [&](IGeneticAgentTrainer& t) { t.MapAgentToChromosome(Hold<IAgent>(agent).Get(), chromosome); });
}

float GeneticAgentTrainer_GetSumRawRewards(Handle trainer, int32_t chromosome, int32_t discounted) {
    // Flags arrive as integers, and any nonzero value, such as 2 or -1, asks for discounting. An
    // invalid trainer handle gives 0.
    return Call<IGeneticAgentTrainer>(
        trainer, [&](IGeneticAgentTrainer& t) { return t.GetSumRawRewards(chromosome, discounted != 0); });
}

float GeneticAgentTrainer_GetCuriosityRewards(Handle trainer, int32_t chromosome, int32_t discounted) {
    return Call<IGeneticAgentTrainer>(
        trainer, [&](IGeneticAgentTrainer& t) { return t.GetCuriosityRewards(chromosome, discounted != 0); });
}

void GeneticAgentTrainer_ProcessAgentData(Handle trainer, uint8_t finishedEpisodesOnly) {
    Call<IGeneticAgentTrainer>(trainer,
                               [&](IGeneticAgentTrainer& t) { t.ProcessAgentData(finishedEpisodesOnly != 0); });
}
