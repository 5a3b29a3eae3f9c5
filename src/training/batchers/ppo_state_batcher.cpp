/*
 * Walks each episode list backwards to turn rewards and value estimates into advantages and value
 * targets, then optionally rescales the advantages of all lists together.
 */
#include "training/batchers/ppo_state_batcher.h"

#include <cmath>
#include <numeric>
#include <span>

namespace Brackenwold {

void PPOStateBatcher::ComputeTargets(const std::vector<EpisodeList>& lists) {
    for (size_t i = 0; i < lists.size(); ++i) {
        ComputeAdvantages(static_cast<int32_t>(sessionStarts_[i]), lists[i]);
    }
    if (normalizeAdvantages_) {
        NormalizeAdvantages();
    }
}

void PPOStateBatcher::ComputeAdvantages(int32_t firstRow, const EpisodeList& list) {
    const int32_t lastRow = firstRow + static_cast<int32_t>(list.size()) - 1;
    float advantage = 0.0f;
    // Each advantage builds on the one after it, starting from 0 at the end of the list. With
    // gamma 0.99, lambda 0.95, rewards 0 and 1, both values 0.5, no curiosity and a finished list,
    // the last advantage is 0.5 and the first -0.005 + 0.9405 * 0.5 = 0.46525.
    for (int32_t row = lastRow; row >= firstRow; --row) {
        float delta = list[row - firstRow].Reward - currentValues_(row, 0);
        if (row < lastRow) {
            delta += CuriosityReward(row) + gamma_ * currentValues_(row + 1, 0);
        } else if (!IsFinished(list)) {
            delta += CuriosityReward(row) + gamma_ * lookAheadValues_(row, 0);
        }
        advantage = delta + gamma_ * gaeLambda_ * advantage;
        advantages_(row, 0) = advantage;
        valueTargets_(row, 0) = currentValues_(row, 0) + advantage;
    }
}

void PPOStateBatcher::NormalizeAdvantages() {
    constexpr float kMinDeviation = 1e-8f;
    const std::span<float> advantages(advantages_.Column(0), advantages_.Rows());
    const auto count = static_cast<float>(advantages.size());
    const float mean = std::accumulate(advantages.begin(), advantages.end(), 0.0f) / count;
    float squares = 0.0f;
    for (const float advantage : advantages) {
        squares += (advantage - mean) * (advantage - mean);
    }
    const float deviation = std::sqrt(squares / (count - 1.0f)) + kMinDeviation;
    for (float& advantage : advantages) {
        // With a single row the deviation is 0 / 0, so NaN, and the advantage becomes 0.
        const float normalized = (advantage - mean) / deviation;
        advantage = std::isfinite(normalized) ? normalized : 0.0f;
    }
}

}  // namespace Brackenwold
