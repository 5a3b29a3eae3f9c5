#include "brackenwold/c/loss.h"
#include "brackenwold/loss.h"
#include "capi/boundary.h"
#include "capi/node_records.h"
#include "graph/losses/loss.h"

using namespace Brackenwold;

ObjectPtr<ILoss> Brackenwold::CreateLoss(const LossCInfo& info) {
    return CreateGuarded<Loss>(info);
}

Handle Loss_CreateInstance(const LossCInfoFlat* info) {
    return CreateFromFlat(info, [](const LossCInfoFlat& flat) {
        return CreateLoss({NodeHeadOf(flat), GetRawPointer<IGraphNode>(flat.NetworkOutput),
                           GetRawPointer<IGraphNode>(flat.TargetValues)});
    });
}

float Loss_GetLoss(Handle loss) {
    return Call<ILoss>(loss, kNoLoss, [](ILoss& l) { return l.GetLoss(); });
}
