/*
 * Builds the plain, PPO and A2C losses and lets hosts read a loss value. The two actor-critic
 * losses differ in their field names, so a shared template first turns either record into one
 * common form. Matrices in that form are raw pointers into the host's objects, paired with owning
 * references that keep those objects alive.
 */
#include "brackenwold/c/loss.h"
#include "brackenwold/loss.h"
#include "brackenwold/policy_losses.h"
#include "capi/boundary.h"
#include "capi/node_records.h"
#include "core/matrix_wrapper.h"
#include "graph/losses/a2c_loss.h"
#include "graph/losses/loss.h"
#include "graph/losses/ppo_loss.h"

using namespace Brackenwold;

namespace {

/// The values of a host's matrix, which the loss will keep alive; null unless it is one of ours and writable.
FloatMatrix* Bind(IMatrix* matrix, ActorCriticLossCInfo& loss) {
    auto* wrapper = Cast<MatrixWrapper>(matrix);
    // An owner is added even when the cast fails, as a null entry. Two policies with the value
    // targets and advantages therefore give four entries.
    loss.MatrixOwners.emplace_back(wrapper);
    return wrapper ? wrapper->GetWritableMatrix() : nullptr;
}

template <class Info, class Policies>
ActorCriticLossCInfo ActorCriticHead(const Info& info, const Policies& policies, IMatrix* valueTargets,
                                     float valueCoefficient) {
    // Targets and advantages start as null because `Bind` needs the loss to exist before it can
    // store their owners in it.
    ActorCriticLossCInfo loss{info, {}, info.ValueNode, nullptr, nullptr, valueCoefficient, info.EntropyCoefficient};
    // Each policy is unpacked by position, so the PPO and A2C entries may name their two fields
    // differently.
    for (const auto& [node, actions] : policies) {
        loss.PolicyOutputs.push_back({node, Bind(actions, loss)});
    }
    loss.ValueTargets = Bind(valueTargets, loss);
    loss.Advantages = Bind(info.Advantages, loss);
    return loss;
}

}  // namespace

ObjectPtr<ILoss> Brackenwold::CreateLoss(const LossCInfo& info) {
    return CreateGuarded<Loss>(info);
}

ObjectPtr<IPPOLoss> Brackenwold::CreatePPOLoss(const PPOLossCInfo& info) {
    // The conversion is inside the guard too, since growing its vectors can throw.
    return Guard([&] {
        return ObjectFactory::CreateObject<PPOLoss>(
            ActorCriticHead(info, info.PolicyOutputs, info.Returns, info.ValueCoefficient), info.ClipEpsilon);
    });
}

ObjectPtr<IA2CLoss> Brackenwold::CreateA2CLoss(const A2CLossCInfo& info) {
    return Guard([&] {
        return ObjectFactory::CreateObject<A2CLoss>(
            ActorCriticHead(info, info.PolicyInputs, info.ValueTargets, info.ValueLossCoefficient));
    });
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
