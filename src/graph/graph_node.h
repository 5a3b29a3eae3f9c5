#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/matrix_wrapper.h"
#include "core/object.h"
#include "core/object_factory.h"
#include "engine/engine_context.h"
#include "graph/graph_node_internal.h"

namespace Brackenwold {

/// False, after logging, for a name that holds ':', which separates a component from a node inside it.
bool VerifyValidGraphNodeName(std::string_view name);

/// The base of every node. A kind links its inputs in its constructor, records its operations and copies itself:
///
///     explicit LengthNode(const LengthNodeCInfo& info) : Implements(info) {
///         AddInput(info.Input);
///         SetOutputDimension(1);
///     }
///     ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override {
///         return ObjectFactory::CreateObject<LengthNode>(LengthNodeCInfo{HeadOfCopy(name), inputs[0]});
///     }
///     int OnAddOperations(const std::vector<int>& inputs) override { return Context().Length(inputs[0]); }
///
/// Every walk over nodes is a loop that meets each node once, so neither depth nor shared inputs make it costly.
///
/// An input may also be a host's own `IGraphNodeInternal`. A walk does not enter one: it asks it to build or to prepare
/// itself, and it does so for its inputs. Such a node learns nothing of its consumers, and static-instance marks stop
/// at it.
class GraphNode : public Implements<GraphNode, Object, IGraphNodeInternal> {
public:
    /// Every kind's own check starts with this one.
    static bool ValidateParameters(const GraphNodeCInfo& info);
    ~GraphNode() override;

    const char* GetName() const final { return name_.c_str(); }
    /// That of the first input, or 0, unless the kind has set another.
    int32_t GetOutputDimension() const override { return outputDimension_; }
    ObjectPtr<IMatrix> Execute() override;
    ObjectPtr<IMatrix> GetLastExecutionResult() override;

    /// Right for every kind without weights.
    ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) override {
        return DeepCopy(name, inputs);
    }

    const std::vector<ObjectPtr<IGraphNodeInternal>>& GetInputs() const final { return inputs_; }
    /// The nodes that take this one as an input, once for each link. They hold it, not the reverse.
    const std::vector<GraphNode*>& GetOutputs() const { return outputs_; }
    void CollectInputs(WalkOrder order, const std::function<bool(IGraphNodeInternal*)>& visitor) const final;
    bool IsStaticInstance() const final { return staticMarks_ > 0; }

    /// Calls `PrepareExecution` on each node upstream and then on this one, inputs before their consumers.
    void OnPreExecute() final;
    int BuildOperations() final;

    IEngineContext& Context() const { return *context_; }
    /// Whether `AddInput` was given something that the node cannot compute from.
    bool HasUnusableInput() const { return hasUnusableInput_; }

protected:
    explicit GraphNode(const GraphNodeCInfo& info);

    /// Links the next input, while the node is constructed. A node that is given a null input, or one on another
    /// context, fails to build.
    void AddInput(IGraphNode* input);
    /// Links an input once the node may have consumers. False, linking nothing, if `input` is computed from this node.
    [[nodiscard]] bool AddLateInput(GraphNode& input);

    void SetOutputDimension(int32_t dimension) { outputDimension_ = dimension; }
    /// Has instances of the graph share this node and all that feeds it.
    void MarkStaticInstance();
    GraphNodeCInfo HeadOfCopy(const char* name) const { return {name, context_.Get()}; }

    /// Records the node's operations, given the ids of its inputs', and returns the one that yields its output. It
    /// runs again after the context was cleared, and after it gave `kNoOperation`.
    virtual int OnAddOperations(const std::vector<int>& inputs) = 0;
    /// Readies the node's own data before each run that includes it.
    virtual void PrepareExecution() {}

    /// The one view of the node's results that callers are handed, made on first need, now over `result`.
    ObjectPtr<IMatrix> ViewOf(const FloatMatrix& result);
    /// Has the view, once there is one, show `result` from now on.
    void MoveView(const FloatMatrix& result);
    /// Lets the view go, leaving whoever still holds it a copy of what it showed.
    void DetachView();

private:
    /// A node met on a walk: one of the library's, or a host's, which the walk does not enter.
    struct Step {
        IGraphNodeInternal* Node;
        GraphNode* Own;
    };

    template <class Filter>
    std::vector<Step> InputsFirst(Filter include);
    int BuildOwnOperations();
    void Link(GraphNode& input);
    void RemoveOutput(const GraphNode* consumer);
    void ChangeStaticMarks(int32_t change) noexcept;

    std::string name_;
    ObjectPtr<IEngineContext> context_;
    std::vector<GraphNode*> outputs_;
    std::vector<ObjectPtr<IGraphNodeInternal>> inputs_;
    ObjectPtr<MatrixWrapper> resultView_;
    std::vector<Step> preparationOrder_;  // Empty until `OnPreExecute` needs it.
    int32_t outputDimension_ = 0;
    int32_t staticMarks_ = 0;  // The node's own mark, and one for each link to a marked consumer.
    GraphNode* nextToMark_ = nullptr;
    bool hasUnusableInput_ = false;
};

}  // namespace Brackenwold
