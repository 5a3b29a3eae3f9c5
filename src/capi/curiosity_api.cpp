/*
 * Builds curiosity modules from C++ or flat creation info and exposes their weights, loss and
 * reward to hosts. The flat record is translated field by field, with nested training settings
 * converted by `FromFlat`, before the shared factory runs.
 */
#include "brackenwold/c/curiosity.h"
#include "brackenwold/curiosity.h"
#include "capi/boundary.h"
#include "capi/training_records.h"
#include "training/curiosity/curiosity_module.h"

using namespace Brackenwold;

ObjectPtr<ICuriosityModule> Brackenwold::CreateCuriosityModule(const CuriosityModuleCInfo& info) {
    return CreateGuarded<CuriosityModule>(info);
}

Handle CuriosityModule_CreateInstance(const CuriosityModuleCInfoFlat* info) {
    return CreateFromFlat(info, [](const CuriosityModuleCInfoFlat& flat) {
        // The context and graph are borrowed here without adding a reference, so the host's
        // handles must stay valid during the call. A handle of another kind becomes null and goes
        // on to the factory as such. Integer flags become bools by comparison with 0.
        return CreateCuriosityModule({{flat.ResourceName},
                                      GetRawPointer<IContext>(flat.Context),
                                      GetRawPointer<IGraph>(flat.Graph),
                                      flat.ActionNodeNames,
                                      flat.ActionNodeCount,
                                      flat.ObservationFeatureDimension,
                                      flat.RewardScale,
                                      flat.MaxIndividualReward,
                                      flat.NormalizeRewards != 0,
                                      flat.MinRewardStdDevs,
                                      flat.forwardInverseLossLerp,
                                      flat.SequenceLength,
                                      FromFlat(flat.TrainingInfo)});
    });
}

void CuriosityModule_SetRandomWeights(Handle curiosity) {
    Call<ICuriosityModule>(curiosity, [](ICuriosityModule& c) { c.SetRandomWeights(); });
}

float CuriosityModule_GetLoss(Handle curiosity) {
    // Failure gives `kNoLoss` instead of the usual 0, which `CuriosityModule_GetReward` returns.
    return Call<ICuriosityModule>(curiosity, kNoLoss, [](ICuriosityModule& c) { return c.GetLoss(); });
}

float CuriosityModule_GetReward(Handle curiosity) {
    return Call<ICuriosityModule>(curiosity, [](ICuriosityModule& c) { return c.GetReward(); });
}
