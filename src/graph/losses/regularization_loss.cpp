#include "graph/losses/regularization_loss.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

/// The sum of the operations, added in pairs, then pairs of those and so on. A left fold of thousands of filters would
/// run as a layer of its own for each filter, one after another.
int AddInPairs(IEngineContext& context, std::vector<int> sums) {
    while (sums.size() > 1) {
        size_t kept = 0;
        for (size_t i = 0; i < sums.size(); i += 2) {
            sums[kept++] = i + 1 < sums.size() ? context.Add(sums[i], sums[i + 1]) : sums[i];
        }
        sums.resize(kept);
    }
    return sums.empty() ? kNoOperation : sums.front();
}

/// The inputs of the tensors, in pieces that are measured and summed as one: each small tensor goes with the earlier
/// ones of its row count, so that the thousands of filters of a convolution take a few operations rather than a few
/// each, and a large tensor stays on its own rather than being copied.
std::vector<std::vector<int>> JoinSmallTensors(IEngineContext& context, const std::vector<FloatMatrix*>& tensors) {
    // About what an operation costs beyond its arithmetic, in elements copied.
    constexpr int64_t kSmallTensorSize = 1024;
    std::vector<std::vector<int>> pieces;
    std::vector<std::pair<int32_t, size_t>> pieceOfRows;
    for (FloatMatrix* tensor : tensors) {
        const int input = context.MakeInput(tensor);
        if (int64_t{tensor->Rows()} * tensor->Columns() > kSmallTensorSize) {
            pieces.push_back({input});
            continue;
        }
        const auto joined = std::find_if(pieceOfRows.begin(), pieceOfRows.end(),
                                         [&](const auto& entry) { return entry.first == tensor->Rows(); });
        if (joined != pieceOfRows.end()) {
            pieces[joined->second].push_back(input);
        } else {
            pieceOfRows.emplace_back(tensor->Rows(), pieces.size());
            pieces.push_back({input});
        }
    }
    return pieces;
}

}  // namespace

bool RegularizationLoss::ValidateParameters(const RegularizationLossCInfo& info) {
    return GraphNode::ValidateParameters(info) && Require(IsLibraryNode(info.Input), "Invalid input");
}

RegularizationLoss::RegularizationLoss(const RegularizationLossCInfo& info)
    : Implements(info), weightTensors_(info.WeightTensors), biasTensors_(info.BiasTensors) {
    AddInput(info.Input);
    SetRegularizationInfo({});
}

void RegularizationLoss::SetRegularizationInfo(const RegularizationInfo& info) {
    weightL1_.Fill(info.WeightL1);
    biasL1_.Fill(info.BiasL1);
    weightL2_.Fill(info.WeightL2);
    biasL2_.Fill(info.BiasL2);
}

int RegularizationLoss::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    std::vector<int> terms;
    const auto addPenalty = [&](const std::vector<FloatMatrix*>& tensors, int (IEngineContext::*measure)(int),
                                FloatMatrix& coefficient) {
        if (coefficient(0, 0) > 0.0f && !tensors.empty()) {
            std::vector<int> sums;
            for (const std::vector<int>& piece : JoinSmallTensors(context, tensors)) {
                const int joined = piece.size() == 1 ? piece.front() : context.Concat(piece);
                sums.push_back(context.ReduceSum((context.*measure)(joined), {0, 1}));
            }
            const int sum = AddInPairs(context, std::move(sums));
            terms.push_back(context.Multiply(sum, context.MakeInput(&coefficient)));
        }
    };
    addPenalty(weightTensors_, &IEngineContext::Abs, weightL1_);
    addPenalty(weightTensors_, &IEngineContext::Square, weightL2_);
    addPenalty(biasTensors_, &IEngineContext::Abs, biasL1_);
    addPenalty(biasTensors_, &IEngineContext::Square, biasL2_);
    terms.push_back(inputs[0]);
    return context.AddN(terms);
}

}  // namespace Brackenwold
