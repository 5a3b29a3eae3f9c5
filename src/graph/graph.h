#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/resource.h"
#include "graph/graph_internal.h"
#include "graph/graph_node.h"

namespace Brackenwold {

class ComponentInput;
class GraphComponent;
class JsonValue;

/// Make one with `ObjectFactory::MakeValidObject`: unlike other resources, a graph does not load when it is created.
class Graph final : public Implements<Graph, Resource, IGraphInternal> {
public:
    static bool ValidateParameters(const GraphCInfo& info);
    explicit Graph(const GraphCInfo& info);
    ~Graph() override;

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    const char* GetName() const override { return name_.c_str(); }
    ObjectPtr<IContext> GetContext() const override { return context_; }
    ObjectPtr<IGraph> DeepCopy() override;
    ObjectPtr<IGraph> Instance() override;
    void BindComponentInputs(const ComponentInputBinding* bindings, int32_t count) override;
    void CopyWeightsFrom(IGraph* source, float factor) override;
    void SetRandomWeights() override;
    void AddNode(IGraphNode* node) override;
    ObjectPtr<IGraphNode> GetOutputNode(int32_t index) const override;
    float GetWeightStandardDeviation() const override;
    int32_t GetSequenceLength() const override { return sequenceLength_; }
    void SetSequenceLength(int32_t length) override;
    void ResetNeuronLayers() override;
    void StepNeuronLayers(bool resetAtSequenceEnd) override;
    ObjectPtr<IGraphNode> GetNodeInternal(const char* name) const override;

    bool LoadFromString(const char* definition) override;
    ObjectPtr<IGraph> DeepCopyKeepingInstances() override;
    void FindNodesOfType(ClassId classId, std::unordered_map<uint32_t, IGraphNode*>& nodes) const override;
    void GetNodesOfType(ClassId classId, std::vector<IGraphNode*>& nodes) const override;
    const std::vector<ObjectPtr<IGraphNodeInternal>>& GetOutputNodes() const override;
    void GetTrainableParameters(std::vector<ObjectPtr<ITrainableParameter>>& parameters) const override;
    bool RequiresStepping() const override;
    void AddStateOperations(std::vector<int>& operationIds) override;
    void UpdateStateInputs(const IEngineContext::MatrixList& results) override;
    ObjectPtr<IGraphNode> FindNodeByKey(uint32_t key) const override;

    /// In the order in which they were added.
    const std::vector<ObjectPtr<IGraphNodeInternal>>& GetNodes() const { return nodes_; }
    const std::vector<GraphComponent*>& GetComponents() const { return components_; }
    /// Whether this very node is one of the graph's own.
    bool Holds(const IGraphNode& node) const { return FindNode(HashString(node.GetName())) == &node; }

    /// `Load` for a graph that the definition of `outer` includes. It fails if that leads back to itself.
    ResultCode LoadAsComponentOf(const Graph& outer);

private:
    friend class GraphCopier;

    struct Trainable {
        IGraphNodeInternal* Node;
        ITrainableParameter* Parameter;
    };

    ResultCode LoadResource(const char* suffix) override;
    ResultCode SaveResource(const char* suffix) override;
    bool CheckInclusion() const;

    bool ParseGraphDefinition(JsonValue root);
    bool ParseNode(JsonValue entry);

    /// Unchecked: the node's key must be free.
    void InsertNode(IGraphNodeInternal& node);
    IGraphNodeInternal* FindNode(uint32_t key) const;
    void Clear();
    bool BindToNewBuffer(ComponentInput& input);
    bool Includes(const Graph& graph) const;
    void CountStep(bool resetAtSequenceEnd);
    void ResetOwnLayers();

    std::string name_;
    ObjectPtr<IContext> context_;

    // The first list owns the nodes, and the others index it.
    std::vector<ObjectPtr<IGraphNodeInternal>> nodes_;
    std::unordered_map<uint32_t, IGraphNodeInternal*> nodeTable_;
    std::vector<Trainable> trainables_;
    std::vector<GraphComponent*> components_;
    std::vector<ComponentInput*> componentInputs_;
    std::unordered_set<const IGraphNodeInternal*> unconsumed_;
    mutable std::vector<ObjectPtr<IGraphNodeInternal>> outputNodes_;  // `unconsumed_` in order, made on demand.

    int32_t sequenceLength_ = 1;
    int64_t stepCounter_ = 0;
    bool instanced_ = false;

    // While a load is under way: its full name, and the graph whose definition asked for it.
    std::string loadingName_;
    const Graph* includedBy_ = nullptr;
};

}  // namespace Brackenwold
