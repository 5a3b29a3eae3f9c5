#pragma once

// Nodes that pass a signal on in its own shape: activated, with noise, or cut off from its gradient.

#include <vector>

#include "brackenwold/operation_nodes.h"
#include "graph/graph_node.h"

namespace Brackenwold {

/// The node by which a continuous policy draws an action.
class INormalNodeInternal : public Interface<INormalNodeInternal, IGraphNode> {
public:
    virtual ObjectPtr<IGraphNodeInternal> GetMeanInput() const = 0;
    virtual ObjectPtr<IGraphNodeInternal> GetVarianceInput() const = 0;
};

/// Marks where a trainer stops looking for parameters.
class IStopGradientNodeInternal : public Interface<IStopGradientNodeInternal, IGraphNode> {};

class ActivationNode final : public Implements<ActivationNode, GraphNode> {
public:
    static bool ValidateParameters(const ActivationNodeCInfo& info);
    explicit ActivationNode(const ActivationNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    ActivationType type_;
};

class NormalNode final : public Implements<NormalNode, GraphNode, INormalNodeInternal> {
public:
    static bool ValidateParameters(const NormalNodeCInfo& info);
    explicit NormalNode(const NormalNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

    ObjectPtr<IGraphNodeInternal> GetMeanInput() const override { return GetInputs()[0]; }
    ObjectPtr<IGraphNodeInternal> GetVarianceInput() const override { return GetInputs()[1]; }

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

class StopGradientNode final : public Implements<StopGradientNode, GraphNode, IStopGradientNodeInternal> {
public:
    static bool ValidateParameters(const StopGradientNodeCInfo& info);
    explicit StopGradientNode(const StopGradientNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

}  // namespace Brackenwold
