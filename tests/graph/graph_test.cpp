/*
 * Tests a graph as a whole: which nodes are its outputs, what its weight operations cover, how
 * recurrent state advances and how nodes are found by type or path. Graphs are built from text
 * entries, often with components that hold graphs of their own, because the point is usually where
 * an operation stops or crosses that border. Weight operations and saving stay within the graph,
 * while stepping and resetting also reach components. Paths such as "C:Deep:X" name a node through
 * its components.
 */
#include <cmath>

#include "graph/defined_graph_test.h"
#include "graph/graph_util.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

class GraphTest : public DefinedGraphTest {
protected:
    static std::string OutputNames(const ObjectPtr<IGraphInternal>& graph) {
        std::string names;
        for (const auto& node : graph->GetOutputNodes()) {
            names += node->GetName();
        }
        return names;
    }

    /// An LSTM "L" beside a component "C" that holds another, both on one input and with sequences of three steps.
    ObjectPtr<IGraphInternal> Recurrent() {
        // Inside the component the layer reads a component input instead of a buffer. "X" is
        // passed to it when the component is added below.
        assets_.AddJson("CellDefinition", DefinitionOf({NodeEntry("In", "ComponentInput", "'Dimension': 1"),
                                                        LayerEntry("L", "In", 1, "LSTM")},
                                                       "'SequenceLength': 3"));
        auto graph =
            Build({BufferEntry("X", 1), LayerEntry("L", "X", 1, "LSTM"), ComponentEntry("C", "Cell", "L", "X")},
                  "'SequenceLength': 3");
        // Both layers get equal weights and read the same input, so their outputs must agree at
        // each step. A difference means that one of them was stepped or reset without the other.
        Fill(graph, "L", 0.5f);
        Fill(graph, "C:L", 0.5f);
        // The input stays constant, so a change in output can only come from the recurrent state.
        Set(graph, "X", {1});
        return graph;
    }
};

TEST_F(GraphTest, OutputsAreTheNodesThatNoLaterNodeConsumes) {
    const auto graph =
        Build({BufferEntry("X", 1), BufferEntry("Y", 1), LayerEntry("L", "X", 1), LayerEntry("N", "L", 1)});
    // "Y" has no consumer either but is not listed, so an unread buffer does not count as an
    // output.
    EXPECT_EQ(OutputNames(graph), "N");
    // "L" already had a consumer, so a second one only adds "M" to the end. "O" then reads "N" and
    // takes it off the list.
    graph->AddNode(CreateLengthNode({{"M", context_.Get()}, Get(graph, "L").Get()}).Get());
    EXPECT_EQ(OutputNames(graph), "NM");
    graph->AddNode(CreateLengthNode({{"O", context_.Get()}, Get(graph, "N").Get()}).Get());
    EXPECT_EQ(OutputNames(graph), "MO");

    EXPECT_STREQ(graph->GetOutputNode(1)->GetName(), "O");
    // With two outputs the valid indices are 0 and 1, so these lie just outside on either side.
    for (const int index : {-1, 2}) {
        EXPECT_FALSE(graph->GetOutputNode(index));
        EXPECT_TRUE(log_.TakeError("Graph::GetOutputNode(#) - Index out of range"));
    }
}

TEST_F(GraphTest, WeightOperationsCoverTheGraphsOwnLayersOnly) {
    assets_.AddJson("InnerDefinition", DefinitionOf({NodeEntry("P", "Parameter", "'Dimension': 1")}));
    const std::vector<std::string> entries{BufferEntry("X", 2), LayerEntry("L", "X", 1, "Linear"),
                                           NodeEntry("P", "Parameter", "'Dimension': 1"),
                                           ComponentEntry("C", "Inner", "P")};
    const auto source = Build(entries);
    const auto target = Build(entries);
    for (const char* name : {"L", "P", "C:P"}) {
        Fill(source, name, 8);
        Fill(target, name, 0);
    }
    // The component's own "P" keeps 8, so including it by mistake would change the deviation
    // below.
    Fill(source, "P", 4);
    // The layer has two weights and a bias. The mean is 7 and the variance (1 + 1 + 1 + 9) / 4 =
    // 3; a fifth value of 8 would make it 2.56.
    EXPECT_FLOAT_EQ(source->GetWeightStandardDeviation(), std::sqrt(3.0f));  // Of 8, 8, 8 and 4.
    // With no weights there is no mean to measure from, so the result is not a number.
    EXPECT_TRUE(std::isnan(Build({})->GetWeightStandardDeviation()));

    target->CopyWeightsFrom(source.Get(), 0.25f);
    // The input was never set and reads as zeros, so the layer shows only its bias, 8 * 0.25. "P"
    // becomes 4 * 0.25.
    EXPECT_THAT(Output(target, "L"), ElementsAre(2));
    EXPECT_THAT(Output(target, "P"), ElementsAre(1));
    // This graph holds just "P", so the structures differ and the copy is refused.
    target->CopyWeightsFrom(Build({entries[2]}).Get(), 1);
    EXPECT_TRUE(log_.TakeError("Graphs do not have the same structure"));
    target->CopyWeightsFrom(nullptr, 1);
    EXPECT_TRUE(log_.TakeError("Graph::CopyWeightsFrom(#) - Invalid graph"));

    target->SetRandomWeights();
    EXPECT_NE(Output(target, "L"), Floats{2});
    // The component was filled with 0, so this one check shows that neither the copy nor the
    // random weights reached it.
    EXPECT_THAT(Output(target, "C"), ElementsAre(0));
}

TEST_F(GraphTest, SteppingReachesComponentsAndResetsAtTheEndOfASequence) {
    const auto graph = Recurrent();
    const Floats fresh = Output(graph, "L");
    for (int step = 1; step <= 6; ++step) {
        graph->StepNeuronLayers(true);
        // Sequences are three steps long, so the state is back at its start after steps 3 and 6
        // and differs after the others.
        EXPECT_EQ(Output(graph, "L") == fresh, step % 3 == 0) << step;
        EXPECT_EQ(Output(graph, "C"), Output(graph, "L")) << step;
    }

    for (int step = 1; step <= 4; ++step) {
        // Passing false switches off the reset at the end of a sequence, so the state also stays
        // changed at the third step.
        graph->StepNeuronLayers(false);
        EXPECT_NE(Output(graph, "C"), fresh);
    }
    graph->ResetNeuronLayers();
    EXPECT_EQ(Output(graph, "L"), fresh);
    EXPECT_EQ(Output(graph, "C"), fresh);
    // The reset has to restart the count as well. If the steps above still counted, this one could
    // already end a sequence and bring back the fresh output.
    graph->StepNeuronLayers(true);
    EXPECT_NE(Output(graph, "L"), fresh);
}

TEST_F(GraphTest, SteppingWithinARunMatchesSteppingAlone) {
    const auto alone = Recurrent();
    const auto within = Recurrent();
    // Five steps go past the end of a sequence of three, so the last two comparisons also cover
    // the reset.
    for (int step = 0; step < 5; ++step) {
        EXPECT_EQ(Output(within, "L"), Output(alone, "L")) << step;
        EXPECT_EQ(Output(within, "C"), Output(alone, "C")) << step;
        alone->StepNeuronLayers(true);

        // The list starts with an operation that is not part of the state. AddStateOperations
        // appends to it, so the state results do not begin at index 0.
        std::vector<int> ids{Get<IGraphNodeInternal>(within, "X")->BuildOperations()};
        IEngineContext::MatrixList results;
        within->AddStateOperations(ids);
        ASSERT_TRUE(context_->ExecuteGraph(ids, results));
        // The results are handed back whole and in the order of the ids, which is how the new
        // state finds its inputs for the next step.
        within->UpdateStateInputs(results);
    }
}

TEST_F(GraphTest, SearchesCrossComponentsOnlyWhenAsked) {
    assets_.AddJson("InnerDefinition", DefinitionOf({BufferEntry("X", 1)}));
    assets_.AddJson("MiddleDefinition", DefinitionOf({ComponentEntry("Deep", "Inner", "X"), BufferEntry("Y", 1)}));
    const auto graph = Build({ComponentEntry("C", "Middle", "Deep"), BufferEntry("Z", 1),
                              NodeEntry("Sum", "Add", "'InputA': 'C', 'InputB': 'Z'")});

    std::vector<std::string> names;
    for (const auto& found : GraphUtil::GetNodesOfType<IBufferInput>(graph.Get(), true)) {
        names.push_back(found.Name);
        // The reported name must be a path that leads back to the same node.
        EXPECT_EQ(Get<IBufferInput>(graph, found.Name.c_str()), found.Node);
    }
    // Nodes of the graph itself come first, then those of the component, then those nested deeper.
    EXPECT_THAT(names, ElementsAre("Z", "C:Y", "C:Deep:X"));
    EXPECT_EQ(GraphUtil::GetNodesOfType<IBufferInput>(graph.Get(), false).size(), 1u);

    const auto firstBuffer = [&](bool anyGraph) {
        return GraphUtil::FindInputOfType(graph.Get(), IBufferInput::GetClassId(), Get(graph, "Sum").Get(), anyGraph);
    };
    // "Sum" reads "C" first, and "C" puts out "Deep", which puts out "X". "C:Y" feeds neither and
    // is not met. Without crossing components, "Z" is the first buffer.
    EXPECT_EQ(firstBuffer(true), Get(graph, "C:Deep:X").Get());
    EXPECT_EQ(firstBuffer(false), Get(graph, "Z").Get());

    // A name that is simply absent gives null without a log entry. A path through a node that is
    // not a component, or one that ends in an empty name, is an error.
    EXPECT_FALSE(graph->GetNode("C:Nothing"));
    EXPECT_TRUE(log_.IsQuiet());
    EXPECT_FALSE(graph->GetNode("Z:X"));
    EXPECT_TRUE(log_.TakeError("Error retrieving node 'Z:X'. No graph component named 'Z' in graph 'G'"));
    EXPECT_FALSE(graph->GetNode("C:"));
    EXPECT_TRUE(log_.TakeError("Graph::GetNodeInternal(#) - Invalid node name"));
}

}  // namespace
}  // namespace Brackenwold::Testing
