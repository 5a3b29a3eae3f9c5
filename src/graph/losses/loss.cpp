/*
 * Implements the mean squared error of an output against its targets, checking both nodes before
 * use and linking them as inputs 0 and 1.
 */
#include "graph/losses/loss.h"

#include "core/report.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {

bool Loss::ValidateParameters(const LossCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.NetworkOutput)) {
        ReportError<Loss>() << "Invalid network output";
        return false;
    }
    if (!IsLibraryNode(info.TargetValues)) {
        ReportError<Loss>() << "Invalid target values";
        return false;
    }
    return true;
}

Loss::Loss(const LossCInfo& info) : Implements(info) {
    AddInput(info.NetworkOutput);
    // The targets have to be linked second: `GetLossInternal` returns input 1.
    AddInput(info.TargetValues);
}

ObjectPtr<IGraphNodeInternal> Loss::DeepCopy(const char* name, NodeList inputs) {
    if (inputs.size() != 2) {
        ReportError(this) << "Expected 2 inputs, got " << inputs.size();
        return nullptr;
    }
    return ObjectFactory::CreateObject<Loss>(LossCInfo{HeadOfCopy(name), inputs[0], inputs[1]});
}

int Loss::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    // Averaged over rows and columns alike: differences of 1 and 3 give (1 + 9) / 2 = 5.
    return context.ReduceMean(context.Square(context.Subtract(inputs[1], inputs[0])), {0, 1});
}

}  // namespace Brackenwold
