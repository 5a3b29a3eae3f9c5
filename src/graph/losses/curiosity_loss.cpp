/*
 * Turns two pairs of inputs, each an actual and a predicted value, into one weighted sum of halved
 * mean squared errors.
 */
#include "graph/losses/curiosity_loss.h"

#include "core/report.h"

namespace Brackenwold {

CuriosityLoss::CuriosityLoss(const CuriosityLossCInfo& info)
    : Implements(info), forwardWeight_(info.ForwardInverseLossLerp) {
    // `OnAddOperations` and `DeepCopy` index the inputs in this order: the actions and their
    // prediction, then the features and theirs.
    AddInput(info.Actions);
    AddInput(info.PredictedActions);
    AddInput(info.NextObservationFeatures);
    AddInput(info.PredictedNextObservationFeatures);
}

ObjectPtr<IGraphNodeInternal> CuriosityLoss::DeepCopy(const char* name, NodeList inputs) {
    if (inputs.size() != 4) {
        ReportError(this) << "Expected 4 inputs, got " << inputs.size();
        return nullptr;
    }
    return ObjectFactory::MakeObject<CuriosityLoss>(
        CuriosityLossCInfo{HeadOfCopy(name), inputs[0], inputs[1], inputs[2], inputs[3], forwardWeight_});
}

int CuriosityLoss::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    const auto term = [&](float weight, int actual, int predicted) {
        // The mean runs over rows and columns, so neither the batch size nor the width scales a
        // term. At a forward weight of 0.2, the actions' mean square counts 0.4 times and the
        // features' 0.1 times.
        const int meanSquare = context.ReduceMean(context.Square(context.Subtract(actual, predicted)), {0, 1});
        return context.Multiply(context.MakeInput(0.5f * weight), meanSquare);
    };
    const int inverse = term(1.0f - forwardWeight_, inputs[0], inputs[1]);
    return context.Add(inverse, term(forwardWeight_, inputs[2], inputs[3]));
}

}  // namespace Brackenwold
