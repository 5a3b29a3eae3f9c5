/*
 * Stands in for a node that is supplied later, from outside the component's graph. It is created
 * with nothing but a width; binding then adds the other node as its one input, and its operation
 * is simply that node's operation. Binding has to come before operations are built, or building
 * them reports an error and yields none.
 */
#include "graph/nodes/component_input.h"

#include "core/report.h"
#include "graph/definition/node_reader.h"

namespace Brackenwold {

bool ComponentInput::ValidateParameters(const ComponentInputCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (info.Dimension < 1) {
        ReportError<ComponentInput>() << info.Name << " - Input dimension must be greater than zero. Got "
                                      << info.Dimension;
        return false;
    }
    return true;
}

ComponentInput::ComponentInput(const ComponentInputCInfo& info) : Implements(info) {
    // The width is fixed before anything is bound, and `BindInput` holds the bound node to it.
    SetOutputDimension(info.Dimension);
}

ObjectPtr<IGraphNodeInternal> ComponentInput::DeepCopy(const char* name, NodeList /*inputs*/) {
    return ObjectFactory::CreateObject<ComponentInput>(ComponentInputCInfo{HeadOfCopy(name), GetOutputDimension()});
}

void ComponentInput::BindInput(IGraphNode* input) {
    auto* node = Cast<GraphNode>(input);
    if (!node) {
        ReportError(this) << "Invalid input";
        return;
    }
    const std::string refusal = std::string(GetName()) + " - Cannot bind to input '" + node->GetName() + "'. ";
    // A binding is not replaced: a second one is refused and the first stays.
    if (const ObjectPtr<IGraphNode> bound = GetInputNode()) {
        ReportError(this) << refusal << "Input already bound to '" << bound->GetName() << "'";
    } else if (node->GetOutputDimension() != GetOutputDimension()) {
        ReportError(this) << refusal << "Mismatch dimension. Expected " << GetOutputDimension() << ", got "
                          << node->GetOutputDimension();
    } else if (!AddLateInput(*node)) {
        ReportError(this) << refusal << "The binding would make a cycle";
    }
}

int ComponentInput::OnAddOperations(const std::vector<int>& inputs) {
    if (inputs.empty()) {
        ReportError(this) << GetName()
                          << " - Input not bound. Did you forget to call BindComponentInputs() on the graph?";
        return kNoOperation;
    }
    // `BindInput` allows one input at most, so the first is the bound node's operation, passed on
    // with nothing added.
    return inputs[0];
}

namespace {

ObjectPtr<IGraphNode> ParseComponentInputNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, {.Name = NameRead::LeftToFactory});
    const auto dimension = reader.Required<int32_t>("Dimension");
    return reader.Create<ComponentInput>(ComponentInputCInfo{reader.Head(), dimension});
}

const bool kComponentInputRegistered = RegisterNodeParser("ComponentInput", ParseComponentInputNode);

}  // namespace
}  // namespace Brackenwold
