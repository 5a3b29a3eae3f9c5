/*
 * Checks what a copy of a graph shares with its source, once for DeepCopy and once for Instance.
 * Copy picks the call from the test parameter, and IsInstance gives the expected value where the
 * two differ: an instance follows later weight changes of its source, while a deep copy keeps the
 * weights it was made with. Inputs belong to the copy, apart from one that feeds a static layer in
 * an instance.
 */
#include "graph/defined_graph_test.h"
#include "graph/losses/loss_node.h"

namespace Brackenwold::Testing {

// A node whose DeepCopy returns null, for seeing what the graph does then. Base makes it a loss or
// a plain graph node.
template <class Base>
class UncopyableNode final : public Implements<UncopyableNode<Base>, Base> {
public:
    explicit UncopyableNode(const GraphNodeCInfo& info) : Implements<UncopyableNode, Base>(info) {}
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char*, IGraphNodeInternal::NodeList) override { return nullptr; }

private:
    int OnAddOperations(const std::vector<int>&) override { return kNoOperation; }
};

namespace {

using testing::ElementsAre;

/// Runs for deep copies and for instances.
class GraphCopyTest : public DefinedGraphTest, public testing::WithParamInterface<bool> {
protected:
    // kInput is declared further down but is ready here, since default member initialisers run
    // before the constructor body.
    GraphCopyTest() { assets_.AddJson("ScaleDefinition", DefinitionOf({kInput, LayerEntry("L", "In", 1)})); }

    static bool IsInstance() { return GetParam(); }
    static ObjectPtr<IGraph> Copy(const ObjectPtr<IGraph>& graph) {
        return IsInstance() ? graph->Instance() : graph->DeepCopy();
    }

    const std::string kInput = NodeEntry("In", "ComponentInput", "'Dimension': 1");
};

INSTANTIATE_TEST_SUITE_P(, GraphCopyTest, testing::Bool(),
                         [](const auto& test) { return test.param ? "Instance" : "DeepCopy"; });

TEST_P(GraphCopyTest, HasItsOwnInputsAndOnlyAnInstanceFollowsTheWeights) {
    auto graph = Parse(DefinitionOf({BufferEntry("X", 1), LayerEntry("L", "X", 1)}, "'SequenceLength': 8"), "R");
    Fill(graph, "L", 2);
    Set(graph, "X", {1, 1});
    const auto copy = Copy(graph);
    EXPECT_STREQ(copy->GetName(), "G");
    EXPECT_STREQ(copy->GetResourceName(), "R");
    EXPECT_EQ(copy->GetSequenceLength(), 8);
    // The copy starts with an input of its own holding 0, not with the two rows set on the source.
    EXPECT_THAT(Output(copy, "L"), ElementsAre(0));

    Set(copy, "X", {3});
    Fill(graph, "L", 10);
    EXPECT_THAT(Output(graph, "L"), ElementsAre(10, 10));
    // From here on the copy has to work without its source. Its input of 3 gives 3 x 10 = 30 with
    // shared weights and 3 x 2 = 6 with its own.
    graph.Reset();
    EXPECT_THAT(ValuesOf(copy->GetOutputNode(0)->Execute()), ElementsAre(IsInstance() ? 30 : 6));
}

TEST_P(GraphCopyTest, LinksIntoAndOutOfNestedComponentsLeadToTheCopiedNodes) {
    assets_.AddJson("MiddleDefinition", DefinitionOf({kInput, ComponentEntry("Deep", "Scale", "L", "In")}));
    const auto graph = Build({BufferEntry("X", 1), ComponentEntry("C", "Middle", "Deep:L", "X"),
                              ComponentEntry("D", "Scale", "L", "C:Deep:L"), ComponentEntry("Free", "Scale", "L"),
                              NodeEntry("All", "Concat", "'Inputs': ['C', 'D', 'Free', 'C:Deep:L']")});
    Fill(graph, "C:Deep:L", 2);
    Fill(graph, "D:L", 3);
    Fill(graph, "Free:L", 5);

    // The copy in between is released at the end of this statement, so the second copy must not
    // depend on it.
    const auto copy = Copy(Copy(graph));
    Set(copy, "X", {1});
    Set(copy, "Free:InBuffer", {10});
    // C is 1 x 2 = 2, D is 2 x 3 = 6 and Free is 10 x 5 = 50; the last value is C's inner layer
    // again.
    EXPECT_THAT(Output(copy, "All"), ElementsAre(2, 6, 50, 2));
    EXPECT_THAT(Output(graph, "All"), ElementsAre(0, 0, 0, 0));
    Fill(graph, "D:L", 4);
    EXPECT_THAT(Output(copy, "D"), ElementsAre(IsInstance() ? 8 : 6));
    EXPECT_FALSE(copy->GetNode("D:InBuffer"));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_P(GraphCopyTest, ABindingFollowsANodeAddedLaterButNotOneFromOutside) {
    const auto graph = Build({});
    const auto input = CreateBufferInput({{"X", context_.Get()}, 1});
    const ComponentInputBinding binding{"In", input.Get()};
    const auto inner = Load("Scale");
    graph->AddNode(CreateGraphComponent({{"C", context_.Get()}, inner.Get(), "L", &binding, 1}).Get());

    EXPECT_FALSE(Get<IComponentInput>(Copy(inner), "In")->GetInputNode());
    auto copy = Copy(graph);
    // An input from outside the graph is not followed, so the copied component gets a buffer in
    // its place.
    EXPECT_EQ(Get<IComponentInput>(copy, "C:In")->GetInputNode(), Get(copy, "C:InBuffer"));

    graph->AddNode(input.Get());
    copy = Copy(graph);
    EXPECT_EQ(Get<IComponentInput>(copy, "C:In")->GetInputNode(), Get(copy, "X"));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_P(GraphCopyTest, OnlyAnInstanceSharesStaticLayersAndLeavesTheirSteppingToTheSource) {
    const auto graph = Build({BufferEntry("X", 1), LayerEntry("Static", "X", 1, "LSTM", "'StaticInstance': true"),
                              LayerEntry("Head", "Static", 1)},
                             "'SequenceLength': 9");
    Fill(graph, "Static", 0.5f);
    const auto copy = Copy(graph);
    // X feeds the static layer, so an instance shares it along with that layer.
    EXPECT_EQ(Get(copy, "X") == Get(graph, "X"), IsInstance());
    EXPECT_EQ(Get(copy, "Static") == Get(graph, "Static"), IsInstance());
    EXPECT_NE(Get(copy, "Head"), Get(graph, "Head"));

    const Floats fresh = Output(copy, "Static");
    copy->StepNeuronLayers(true);
    // Stepping moves a deep copy's own LSTM on and changes its output, while the shared layer
    // stays where its source left it.
    EXPECT_EQ(Output(copy, "Static") == fresh, IsInstance());
}

TEST_P(GraphCopyTest, LayersThatShareWeightsKeepSharingThem) {
    const auto graph = Build({BufferEntry("X", 1), LayerEntry("L", "X", 1),
                              NodeEntry("Twin", "NeuronLayerInstance", "'Input': 'L', 'Instance': 'L'")});
    const auto copy = Copy(graph);
    Fill(graph, "L", 2);
    Fill(copy, "L", 3);
    Set(copy, "X", {1});
    // 1 x 3 x 3 = 9. A deep copy whose Twin still used the source's weights would give 1 x 3 x 2 =
    // 6.
    EXPECT_THAT(Output(copy, "Twin"), ElementsAre(9));
    // Else saving the copy would leave an asset that its definition cannot load.
    EXPECT_EQ(ReadRecord(*graph, RecordOf(*copy->DeepCopy())), ResultCode::Success);
}

TEST_P(GraphCopyTest, ShortLivedCopiesLeaveNothingBehindOnTheirContext) {
    const auto graph = Build({BufferEntry("X", 1), LayerEntry("L", "X", 1), ComponentEntry("C", "Scale", "L", "L")});
    Fill(graph, "L", 2);
    Fill(graph, "C:L", 3);
    ObjectPtr<IGraph> previous = Copy(graph);
    Set(previous, "X", {0});
    const int firstOperation = Get<IGraphNodeInternal>(previous, "C")->BuildOperations();
    for (float x = 1; x < 50; ++x) {
        const auto copy = Copy(graph);
        ASSERT_TRUE(ValuesOf(Get(copy, "X")->GetLastExecutionResult()).empty());
        Set(copy, "X", {x});
        ASSERT_THAT(Output(copy, "C"), ElementsAre(6 * x));
        // Running a new copy must not disturb the one before it, whose input is still x - 1.
        ASSERT_THAT(Output(previous, "C"), ElementsAre(6 * (x - 1)));
        previous = copy;
    }
    EXPECT_TRUE(log_.IsQuiet());
    // The copy that made this operation was released in the loop, so its id must be unknown by
    // now.
    context_->GetExecutionResult(firstOperation);
    EXPECT_TRUE(log_.TakeError("Invalid operation id"));
}

TEST_P(GraphCopyTest, OnlyANodeThatNothingConsumesMayBeLeftOut) {
    const GraphNodeCInfo info{"N", context_.Get()};
    const auto graph = Build({BufferEntry("X", 1)});
    const auto loss = ObjectFactory::MakeObject<UncopyableNode<LossNode>>(info);
    graph->AddNode(loss.Get());
    const auto copy = Copy(graph);
    EXPECT_TRUE(log_.TakeError("Graph::AddNode(#) - Node cannot be null"));
    EXPECT_TRUE(Get(copy, "X"));
    EXPECT_FALSE(copy->GetNode("N"));

    const auto outer = Build({});
    outer->AddNode(CreateGraphComponent({{"C", context_.Get()}, graph.Get(), "N"}).Get());
    // The component C has N as its output and cannot be made without it, so the whole copy fails
    // instead of leaving a node out.
    EXPECT_FALSE(Copy(outer));
    EXPECT_TRUE(log_.TakeError("Could not copy node 'C'"));

    graph->AddNode(CreateLengthNode({{"Consumer", context_.Get()}, loss.Get()}).Get());
    EXPECT_FALSE(Copy(graph));
    EXPECT_TRUE(log_.TakeError("Could not copy node 'Consumer'"));

    const auto other = Build({BufferEntry("X", 1)});
    other->AddNode(ObjectFactory::MakeObject<UncopyableNode<GraphNode>>(info).Get());
    const auto otherCopy = Copy(other);
    EXPECT_TRUE(log_.TakeError("Graph::AddNode(#) - Node cannot be null"));
    ASSERT_TRUE(otherCopy);
    EXPECT_FALSE(otherCopy->GetNode("N"));
    EXPECT_TRUE(Get(otherCopy, "X"));
    EXPECT_TRUE(log_.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
