/*
 * Keeps the links between nodes and drives building and running along them. For the library's own
 * nodes `Link` records both directions, an owning pointer to the input and a plain one back to the
 * consumer, which the consumer's destructor takes out again. `BuildOperations` and `OnPreExecute`
 * both get their order from `InputsFirst`: the former works it out afresh over nodes without an
 * operation, the latter keeps it until `AddLateInput` clears it. Static marks travel upstream over
 * the same links as counts.
 */
#include "graph/graph_node.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/exception_barrier.h"
#include "core/report.h"

namespace Brackenwold {
namespace {

/// Null for a host's own node.
GraphNode* OwnNode(const ObjectPtr<IGraphNodeInternal>& input) {
    return Cast<GraphNode>(input.Get());
}

}  // namespace

bool VerifyValidGraphNodeName(std::string_view name) {
    if (name.find(':') != std::string_view::npos) {
        ReportError() << "Graph node name cannot contain ':'";
        return false;
    }
    return true;
}

bool GraphNode::ValidateParameters(const GraphNodeCInfo& info) {
    // Has to come before the ':' check, because a `std::string_view` cannot be made from a null
    // pointer.
    if (!info.Name || !*info.Name) {
        ReportError<GraphNode>() << "Invalid name";
        return false;
    }
    if (!VerifyValidGraphNodeName(info.Name)) {
        return false;
    }
    if (!Cast<IEngineContext>(info.Context)) {
        ReportError<GraphNode>() << "Invalid context";
        return false;
    }
    return true;
}

GraphNode::GraphNode(const GraphNodeCInfo& info) : name_(info.Name), context_(info.Context) {}

GraphNode::~GraphNode() {
    DetachView();
    // Undoes `Link` once per link, so a node that took the same input twice removes two entries
    // and, if static, two marks.
    for (const auto& input : inputs_) {
        if (GraphNode* own = OwnNode(input)) {
            own->RemoveOutput(this);
            if (IsStaticInstance()) {
                own->ChangeStaticMarks(-1);
            }
        }
    }
}

ObjectPtr<IMatrix> GraphNode::Execute() {
    return Guard([&] { return ViewOf(context_->ExecuteGraph(this)); });
}

ObjectPtr<IMatrix> GraphNode::GetLastExecutionResult() {
    return Guard([&] { return ViewOf(context_->GetExecutionResult(this)); });
}

ObjectPtr<IMatrix> GraphNode::ViewOf(const FloatMatrix& result) {
    if (!resultView_) {
        auto view = ObjectFactory::MakeObject<MatrixWrapper>();
        context_->AddResultView(view.Get());
        resultView_ = std::move(view);
    }
    // A matrix handed out by an earlier call is this same object, so it shows the new result too.
    resultView_->SetReadOnlyTarget(result);
    return resultView_;
}

void GraphNode::DetachView() {
    if (resultView_) {
        context_->RemoveResultView(resultView_.Get());
        resultView_->Detach();
        resultView_.Reset();
    }
}

void GraphNode::MoveView(const FloatMatrix& result) {
    if (resultView_) {
        resultView_->SetReadOnlyTarget(result);
    }
}

void GraphNode::AddInput(IGraphNode* input) {
    if (auto* node = Cast<IGraphNodeInternal>(input)) {
        // With inputs of dimensions 64 and 32 the node gets 64, unless the kind has already set a
        // nonzero value.
        if (inputs_.empty() && outputDimension_ == 0) {
            outputDimension_ = node->GetOutputDimension();
        }
        if (auto* own = Cast<GraphNode>(node)) {
            Link(*own);
        } else {
            inputs_.emplace_back(node);
        }
    } else {
        // Nothing is stored, so later inputs move up one index. The flag makes
        // `BuildOwnOperations` stop before it uses them.
        hasUnusableInput_ = true;
    }
}

// Gathers this node and its consumers, direct and indirect. If A feeds B and B feeds C, then A is
// refused both C and itself, since either would close a cycle. The output dimension stays as it
// was, unlike in `AddInput`.
bool GraphNode::AddLateInput(GraphNode& input) {
    std::vector<GraphNode*> downstream{this};
    std::unordered_set<GraphNode*> seen{this};
    for (size_t i = 0; i < downstream.size(); ++i) {
        for (GraphNode* consumer : downstream[i]->outputs_) {
            if (seen.insert(consumer).second) {
                downstream.push_back(consumer);
            }
        }
    }
    if (seen.contains(&input)) {
        return false;
    }
    // These cached orders may include this node but not the new input, which would then go
    // unprepared.
    for (GraphNode* node : downstream) {
        node->preparationOrder_.clear();
    }
    Link(input);
    return true;
}

void GraphNode::Link(GraphNode& input) {
    // An operation id means nothing, or something else, on another context.
    hasUnusableInput_ |= input.context_ != context_;
    inputs_.emplace_back(&input);
    // A late input can meet a consumer that is already marked, and the new link has to carry its
    // mark.
    if (IsStaticInstance()) {
        input.ChangeStaticMarks(1);
    }
    input.outputs_.push_back(this);
}

void GraphNode::RemoveOutput(const GraphNode* consumer) {
    // From the back, since graphs release their nodes last first.
    const auto found = std::find(outputs_.rbegin(), outputs_.rend(), consumer);
    if (found != outputs_.rend()) {
        // `base()` points one past the element found, hence the `next`. From {X, Y, X}, removing X
        // erases the last entry and leaves {X, Y}.
        outputs_.erase(std::next(found).base());
    }
}

void GraphNode::MarkStaticInstance() {
    ChangeStaticMarks(1);
}

// A change passes on to the inputs only when a count moves between zero and positive. With two
// marked consumers a node has 2 marks: losing one leaves it static and ends the walk there, losing
// the other takes a mark from its inputs as well.
void GraphNode::ChangeStaticMarks(int32_t change) noexcept {
    // The nodes whose answer changed are chained through themselves, because destructors must not allocate.
    GraphNode* changed = nullptr;
    const auto mark = [&](GraphNode& node) {
        const bool wasStatic = node.IsStaticInstance();
        node.staticMarks_ += change;
        if (node.IsStaticInstance() != wasStatic) {
            // All changes in one call have the same sign, so a node's answer flips at most once
            // and its chain pointer is not overwritten while in use.
            node.nextToMark_ = std::exchange(changed, &node);
        }
    };
    mark(*this);
    while (changed) {
        const GraphNode* node = std::exchange(changed, changed->nextToMark_);
        for (const auto& input : node->inputs_) {
            if (GraphNode* own = OwnNode(input)) {
                mark(*own);
            }
        }
    }
}

void GraphNode::CollectInputs(WalkOrder order, const std::function<bool(IGraphNodeInternal*)>& visitor) const {
    std::deque<IGraphNodeInternal*> work;
    std::unordered_set<IGraphNodeInternal*> seen;
    for (const auto& input : inputs_) {
        work.push_back(input.Get());
    }
    while (!work.empty()) {
        IGraphNodeInternal* node = work.front();
        work.pop_front();
        if (seen.insert(node).second && visitor(node)) {
            for (const auto& input : node->GetInputs()) {
                // Depth first, inputs go to the front one by one, so those of a visited node come
                // out last to first.
                work.insert(order == WalkOrder::BreadthFirst ? work.end() : work.begin(), input.Get());
            }
        }
    }
}

/// This node and those upstream of it, each once and after its inputs. The walk stops at nodes that `include` refuses,
/// and does not enter a host's node.
template <class Filter>
std::vector<GraphNode::Step> GraphNode::InputsFirst(Filter include) {
    struct Visit {
        GraphNode* Node;
        size_t NextInput;
    };
    std::vector<Step> order;
    // If this node takes X and Y, and both take Z, the order is Z, X, Y, this node. The filter is
    // not asked about this node itself.
    std::vector<Visit> path{{this, 0}};
    std::unordered_set<IGraphNodeInternal*> seen;
    while (!path.empty()) {
        Visit& visit = path.back();
        if (visit.NextInput == visit.Node->inputs_.size()) {
            order.push_back({visit.Node, visit.Node});
            path.pop_back();
            continue;
        }
        // Advanced before the `push_back` below, which may invalidate `visit`. The walk then
        // resumes at the next input.
        IGraphNodeInternal* input = visit.Node->inputs_[visit.NextInput++].Get();
        if (!seen.insert(input).second) {
            continue;
        }
        if (GraphNode* own = Cast<GraphNode>(input); include(*input, own)) {
            if (own) {
                path.push_back({own, 0});
            } else {
                order.push_back({input, nullptr});
            }
        }
    }
    return order;
}

void GraphNode::OnPreExecute() {
    // A computed order holds at least this node, so empty can stand for "not computed".
    if (preparationOrder_.empty()) {
        preparationOrder_ = InputsFirst([](IGraphNodeInternal&, GraphNode*) { return true; });
    }
    for (const Step& step : preparationOrder_) {
        if (step.Own) {
            step.Own->PrepareExecution();
        } else {
            step.Node->OnPreExecute();
        }
    }
}

int GraphNode::BuildOperations() {
    int id = context_->GetOperationId(this);
    if (id == kNoOperation) {
        const auto isUnbuilt = [this](IGraphNodeInternal& node, GraphNode* own) {
            // An input may sit on another context, so its operation is looked up there. A host's
            // node is looked up on this one.
            return (own ? own->context_ : context_)->GetOperationId(&node) == kNoOperation;
        };
        for (const Step& step : InputsFirst(isUnbuilt)) {
            // This node is the last step, so `id` ends as its own operation.
            id = step.Own ? step.Own->BuildOwnOperations() : step.Node->BuildOperations();
        }
    }
    return id;
}

int GraphNode::BuildOwnOperations() {
    if (hasUnusableInput_) {
        ReportError(this, "BuildOperations") << name_ << " - Inputs must be nodes on the same context";
        return kNoOperation;
    }
    std::vector<int> inputIds;
    for (const auto& input : inputs_) {
        inputIds.push_back(context_->GetOperationId(input.Get()));
    }
    int id = context_->PushNameScope(this);
    // An id returned by the push is used as it stands, without recording operations again. The pop
    // below follows either way, even with `kNoOperation`, to match the push.
    if (id == kNoOperation) {
        id = GuardOr(kNoOperation, [&] { return OnAddOperations(inputIds); });
    }
    context_->PopNameScope(this, id);
    return id;
}

}  // namespace Brackenwold
