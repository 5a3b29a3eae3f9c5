/*
 * Computes one value target and one advantage per experience, with rows counted on from one list
 * to the next.
 */
#include "training/batchers/a2c_state_batcher.h"

#include "training/batchers/look_ahead_discount.h"

namespace Brackenwold {

A2CStateBatcher::A2CStateBatcher(const A2CStateBatcherCInfo& info)
    : Implements(info, /*curiosityEpochCount=*/1, OnMisfit::Discard),
      discount_(LookAheadDiscount(info.Gamma, info.LookAheadSteps)) {}

void A2CStateBatcher::ComputeTargets(const std::vector<EpisodeList>& lists) {
    int32_t row = 0;
    for (const EpisodeList& list : lists) {
        for (const Experience& experience : list) {
            float target = experience.DiscountedReward + CuriosityReward(row);
            // With a discounted reward of 2, no curiosity reward, discount_ 0.5 and a look-ahead
            // value of 6, the target is 5; without a look-ahead state it stays 2.
            if (!experience.LookAheadObservations.IsEmpty()) {
                target += discount_ * lookAheadValues_(row, 0);
            }
            valueTargets_(row, 0) = target;
            advantages_(row, 0) = target - currentValues_(row, 0);
            ++row;
        }
    }
}

}  // namespace Brackenwold
