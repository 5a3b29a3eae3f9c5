/*
 * Builds small graphs by hand and checks how nodes bind, are walked, built, run, marked static and
 * released. ProbeNode is the instrument: it counts its own builds and appends its name to a string
 * owned by the fixture, so a test can read off both reuse and order. Running a node builds the
 * operations it depends on, prepares the nodes and fills a result handle that stays the same from
 * run to run. Refused calls are recognised by the log text they leave, and the checks after them
 * expect the earlier state to have survived.
 */
#include "graph/graph_node.h"

#include "graph/defined_graph_test.h"
#include "graph/graph_util.h"
#include "graph/nodes/component_input.h"
#include "graph/nodes/last_read_check.h"

namespace Brackenwold::Testing {

/// Sums its inputs, and notes when it is built and prepared.
class ProbeNode final : public Implements<ProbeNode, GraphNode> {
public:
    // Inputs are added in the order given and may repeat, as in Probe("S", shared, shared). The
    // string is kept by reference, so it must outlive the node.
    ProbeNode(const GraphNodeCInfo& info, const std::vector<IGraphNode*>& inputs, std::string& prepared)
        : Implements(info), prepared_(prepared) {
        for (IGraphNode* input : inputs) {
            AddInput(input);
        }
    }

    using GraphNode::MarkStaticInstance;
    // Yields no copy, so a test that copies a graph has to use other nodes, as the long chain
    // does.
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char*, NodeList) override { return nullptr; }

    // A value of 1 after several runs means that the operations were reused.
    int Builds = 0;

private:
    int OnAddOperations(const std::vector<int>& inputs) override {
        ++Builds;
        return Context().AddN(inputs);
    }
    // Happens again in every run, unlike OnAddOperations, so names pile up in run order until a
    // test clears the string.
    void PrepareExecution() override { prepared_ += GetName(); }

    std::string& prepared_;
};

namespace {

using testing::ElementsAre;

class GraphNodeTest : public DefinedGraphTest {
protected:
    ObjectPtr<IBufferInput> Buffer(const char* name, int dimension = 1) const {
        return CreateBufferInput({{name, context_.Get()}, dimension});
    }

    ObjectPtr<IComponentInputInternal> Unbound(const char* name, int dimension = 1) const {
        return CreateComponentInput({{name, context_.Get()}, dimension});
    }

    // The inputs may be temporaries, as in Probe("B", Probe("A", input)). The inner node outlives
    // the statement only because its consumer holds it.
    template <class... Inputs>
    ObjectPtr<ProbeNode> Probe(const char* name, const Inputs&... inputs) {
        return ObjectFactory::MakeObject<ProbeNode>(GraphNodeCInfo{name, context_.Get()},
                                                    std::vector<IGraphNode*>{inputs.Get()...}, prepared_);
    }

    std::string prepared_;
};

TEST_F(GraphNodeTest, BufferInputsTakeWholeRowsOnly) {
    const auto input = Buffer("X", 3);
    // A buffer that was never set reads as one row of zeros.
    EXPECT_THAT(ValuesOf(input->Execute()), ElementsAre(0, 0, 0));

    const float values[] = {1, 2, 3, 4, 5, 6, 7};
    // Six values make two rows of three. Seven do not divide into rows, so the next call is
    // refused and leaves the two rows alone.
    input->SetValues(values, 6);
    input->SetValues(values, 7);
    EXPECT_TRUE(log_.TakeError("SetValues - Invalid count"));
    input->SetValues(nullptr, 3);
    EXPECT_TRUE(log_.TakeError("SetValues - Invalid values"));
    // This count is a multiple of 3, so the row check alone would let it pass, and cut to 32 bits
    // it would become 0.
    input->SetValues(values, int64_t{3} << 40);
    EXPECT_TRUE(log_.TakeError());
    // Row 1, column 0 is the fourth value, which shows that the data survived the three refusals.
    EXPECT_EQ(input->Execute()->GetValue(1, 0), 4);

    // Zeroing keeps the two rows, hence six zeros, while a count of 0 goes back to a single row. A
    // null pointer is accepted only with that count.
    input->ZeroData();
    EXPECT_EQ(ValuesOf(input->Execute()), Floats(6, 0.0f));
    input->SetValues(values, 6);
    input->SetValues(nullptr, 0);
    EXPECT_THAT(ValuesOf(input->Execute()), ElementsAre(0, 0, 0));
}

TEST_F(GraphNodeTest, ABufferInputShowsWhatTheLastRunRead) {
    ExpectBufferInputsShowWhatTheLastRunRead(context_.Get());
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(GraphNodeTest, ABindingMustBeTheFirstFitAndMakeNoCycle) {
    const auto input = Unbound("In");
    const auto consumer = Probe("B", Probe("A", input));
    const auto source = Buffer("X");

    input->BindInput(nullptr);
    EXPECT_TRUE(log_.TakeError("ComponentInput::BindInput(#) - Invalid input"));
    input->BindInput(Buffer("Wide", 3).Get());
    EXPECT_TRUE(log_.TakeError("In - Cannot bind to input 'Wide'. Mismatch dimension. Expected 1, got 3"));
    // Binding the input to itself is the shortest loop. The consumer closes a longer one, since
    // "B" reads "A" and "A" reads "In".
    for (IGraphNode* looped : std::initializer_list<IGraphNode*>{input.Get(), consumer.Get()}) {
        input->BindInput(looped);
        EXPECT_TRUE(log_.TakeError("cycle"));
    }
    // None of the four refusals may leave a partial binding, or the valid one below would be
    // turned away as a second.
    EXPECT_FALSE(input->GetInputNode());

    input->BindInput(source.Get());
    input->BindInput(Buffer("Y").Get());
    EXPECT_TRUE(log_.TakeError("In - Cannot bind to input 'Y'. Input already bound to 'X'"));
    EXPECT_EQ(input->GetInputNode().Get(), source.Get());
}

TEST_F(GraphNodeTest, WalksMeetEachNodeOfADiamondOnce) {
    const auto d = Probe("D", Buffer("X"));
    // "A" reads "B" and "C", which both read "D", which reads "X". The walks leave out "A" itself,
    // the node they start from.
    const auto a = Probe("A", Probe("B", d), Probe("C", d));
    const auto visits = [&](WalkOrder order, const std::string& stopAt) {
        std::string names;
        a->CollectInputs(order, [&](IGraphNodeInternal* node) {
            names += node->GetName();
            // Returning false keeps the walk from going below this node, but does not end the
            // walk.
            return node->GetName() != stopAt;
        });
        return names;
    };
    EXPECT_EQ(visits(WalkOrder::BreadthFirst, ""), "BCDX");
    EXPECT_EQ(visits(WalkOrder::DepthFirst, ""), "BDXC");
    // "D" is not entered through "B" here, yet it is still met through "C", so only the order
    // changes. Stopping at "D" in the next check does lose "X", as no other way leads there.
    EXPECT_EQ(visits(WalkOrder::DepthFirst, "B"), "BCDX");
    EXPECT_EQ(visits(WalkOrder::BreadthFirst, "D"), "BCD");

    a->Execute();
    a->Execute();
    // Inputs are prepared before their consumers, each probe once per run. "X" is missing because
    // it is not a probe.
    EXPECT_EQ(prepared_, "DBCADBCA");
    EXPECT_EQ(d->Builds, 1);
}

TEST_F(GraphNodeTest, StackedDiamondsCostNoMoreThanTheirNodes) {
    const auto input = Unbound("In");
    const auto first = Probe("P", input);
    ObjectPtr<ProbeNode> top = first;
    for (int i = 0; i < 60; ++i) {
        // Each round adds three nodes but doubles the number of paths down to "P". After 60 rounds
        // there are 2^60 paths, so a walk that followed each path would not finish.
        top = Probe("J", Probe("L", top), Probe("R", top));
    }
    EXPECT_EQ(top->BuildOperations(), kNoOperation);
    EXPECT_TRUE(log_.TakeError("In - Input not bound. Did you forget to call BindComponentInputs() on the graph?"));
    // "P" is built once even though its input yields no operation, so a failure must be remembered
    // during the build just as a success is.
    EXPECT_EQ(first->Builds, 1);
    EXPECT_FALSE(GraphUtil::FindInputOfType<IBufferInput>(top.Get()));
    // This walk takes place while "In" is still unbound, so an order kept from it would lack the
    // probe "!" that is bound below.
    top->OnPreExecute();

    // What was bound later is prepared too.
    const auto source = Buffer("X");
    const float one = 1;
    source->SetValues(&one, 1);
    input->BindInput(Probe("!", source).Get());
    prepared_.clear();
    // Each "J" adds two equal inputs, so the value 1 doubles 60 times. That it runs at all shows
    // that the failed build above was not final.
    EXPECT_THAT(ValuesOf(top->Execute()), ElementsAre(0x1p60f));
    // The run prepares 60 times three probes, plus "P" and "!", and each has a name of one
    // character.
    EXPECT_EQ(prepared_.size(), 182u);
    EXPECT_EQ(prepared_.front(), '!');
    EXPECT_EQ(GraphUtil::FindInputOfType<IBufferInput>(top.Get()), source.Get());
}

TEST_F(GraphNodeTest, AChainOfAHundredThousandNodesIsBuiltRunCopiedAndReleased) {
    std::vector<std::string> entries{BufferEntry("0", 1)};
    constexpr int kLength = 100000;
    // Each entry reads the one before it, down to the buffer "0". Code that recursed once per node
    // would risk running out of stack at this depth.
    for (int i = 1; i <= kLength; ++i) {
        entries.push_back(NodeEntry(std::to_string(i), "StopGradient", "'Input': '" + std::to_string(i - 1) + "'"));
    }
    entries.push_back(LayerEntry("Last", std::to_string(kLength), 1, "LinearNoBias", "'StaticInstance': true"));
    ObjectPtr<IGraph> graph = Build(entries);
    Fill(graph, "Last", 2);
    // The static mark on "Last" reaches the whole chain, so an instance shares even the far end
    // instead of copying it.
    EXPECT_EQ(Get(graph->Instance(), "0"), Get(graph, "0"));
    graph = graph->DeepCopy();
    Set(graph, "0", {21});

    // The last node alone holds the chain now, and releases it from the far end.
    const auto last = Get(graph, "Last");
    graph.Reset();
    // The result is 21 times the weight 2 that was filled in before the copy, so the copy carried
    // the weight along.
    EXPECT_THAT(ValuesOf(last->Execute()), ElementsAre(42));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(GraphNodeTest, TheStaticMarkCoversWhatFeedsALiveStaticNode) {
    const auto input = Unbound("In");
    const auto shared = Probe("A", input);
    const auto bystander = Probe("B", shared);
    auto first = Probe("S", shared, shared);
    auto second = Probe("T", shared);
    first->MarkStaticInstance();
    second->MarkStaticInstance();
    const ObjectPtr<IGraphNodeInternal> late = Buffer("X");
    // Binding comes after both marks, so a mark has to travel to nodes that join later. It goes
    // towards inputs only, which is why "B" stays unmarked.
    input->BindInput(late.Get());
    EXPECT_TRUE(late->IsStaticInstance());
    EXPECT_FALSE(bystander->IsStaticInstance());

    // "T" still needs the mark after "S" is gone. It is lifted only with the last static consumer.
    first.Reset();
    EXPECT_TRUE(late->IsStaticInstance());
    second.Reset();
    EXPECT_FALSE(late->IsStaticInstance());
    // "S" was linked twice through its repeated input, and both links must be gone.
    EXPECT_THAT(shared->GetOutputs(), ElementsAre(bystander.Get()));
}

TEST_F(GraphNodeTest, AnInputOnAnotherContextFailsInsteadOfReadingAnUnrelatedOperation) {
    const auto local = Buffer("Local");
    // Operations are plain integers, so running a local node first gives this context operations
    // of its own that a foreign number could be mistaken for.
    local->Execute();
    const auto foreign = CreateBufferInput({{"Foreign", CreateContext().Get()}, 1});
    foreign->Execute();
    EXPECT_TRUE(ValuesOf(Probe("P", foreign)->Execute()).empty());
    EXPECT_TRUE(log_.TakeError("P - Inputs must be nodes on the same context"));
}

TEST_F(GraphNodeTest, TheResultHandleRecoversFromAFailedRunAndFromClearing) {
    const auto input = Unbound("In");
    const auto node = Probe("Twice", input, input);
    // The input is unbound, so this run fails, but it still returns a handle. Later runs must fill
    // that same handle.
    const ObjectPtr<IMatrix> result = node->Execute();
    EXPECT_TRUE(ValuesOf(result).empty());

    const auto source = Buffer("X");
    const float values[] = {3, 4};
    source->SetValues(values, 1);
    input->BindInput(source.Get());
    EXPECT_EQ(node->Execute(), result);
    // One row holding 3 is read twice, giving 3 + 3.
    EXPECT_THAT(ValuesOf(result), ElementsAre(6));
    EXPECT_TRUE(result->IsReadOnly());

    context_->Clear();
    // Clearing the context leaves the values in a handle that was already given out, while the
    // node itself reports no result until the next run.
    EXPECT_THAT(ValuesOf(result), ElementsAre(6));
    EXPECT_TRUE(ValuesOf(node->GetLastExecutionResult()).empty());
    source->SetValues(values, 2);
    // Only the consumer is executed, yet the node's own last result is refreshed too, now with two
    // rows.
    Probe("Consumer", node, node)->Execute();
    EXPECT_THAT(ValuesOf(node->GetLastExecutionResult()), ElementsAre(6, 8));
}

TEST_F(GraphNodeTest, ResultHandlesOutliveTheirNodesGraphAndContext) {
    auto graph = Build({BufferEntry("X", 2), NodeEntry("P", "Parameter", "'Dimension': 2"),
                        NodeEntry("Same", "Activation", "'Input': 'P', 'Type': 'None'"),
                        NodeEntry("Sum", "Add", "'InputA': 'X', 'InputB': 'Same'")});
    Set(graph, "X", {1, 2});
    Fill(graph, "P", 10);
    // Braced initializers are evaluated from left to right, so the run of "Sum" has already filled
    // the last result of "P" when it is read. "Sum" gives 1 + 10 and 2 + 10.
    const ObjectPtr<IMatrix> results[] = {Get(graph, "Sum")->Execute(), Get(graph, "X")->Execute(),
                                          Get(graph, "P")->GetLastExecutionResult(), Get(graph, "Same")->Execute()};
    // The id is taken first because the context can only be asked for it while it exists. The
    // handles must not be what keeps it alive.
    const ObjectId contextId = context_->GetObjectId();
    graph.Reset();
    context_.Reset();

    EXPECT_FALSE(IsObjectAlive(contextId));
    EXPECT_THAT(ValuesOf(results[0]), ElementsAre(11, 12));
    EXPECT_THAT(ValuesOf(results[1]), ElementsAre(1, 2));
    EXPECT_THAT(ValuesOf(results[2]), ElementsAre(10, 10));
    EXPECT_THAT(ValuesOf(results[3]), ElementsAre(10, 10));
}

}  // namespace
}  // namespace Brackenwold::Testing
