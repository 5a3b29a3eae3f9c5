/*
 * Checks components, which are nodes that run a graph loaded from a resource inside another graph.
 * The fixture registers one small definition, an input followed by a layer, and each test builds
 * an outer graph around it. The tests cover shared weights, refused input bindings, failed loads
 * and attempts at a cycle; inner nodes are reached as "component:node".
 */
#include "graph/defined_graph_test.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

class GraphComponentTest : public DefinedGraphTest {
protected:
    // The asset is called "ScaleDefinition" while components ask for "Scale": the loader appends
    // the suffix. With one input column and one output column, the layer multiplies its input by
    // the weight that Fill sets.
    GraphComponentTest() {
        assets_.AddJson("ScaleDefinition",
                        DefinitionOf({NodeEntry("In", "ComponentInput", "'Dimension': 1"), LayerEntry("L", "In", 1)}));
    }
};

TEST_F(GraphComponentTest, AnInstanceSharesTheWeightsButNotTheInput) {
    const auto graph = Build({BufferEntry("X", 1), BufferEntry("Y", 1), ComponentEntry("C", "Scale", "L", "X"),
                              NodeEntry("D", "GraphComponentInstance",
                                        "'Instance': 'C', 'InputBindings': [{'InputName': 'In', 'NodeName': 'Y'}]"),
                              NodeEntry("Both", "Concat", "'Inputs': ['C', 'D']")});
    // Only C's layer is filled. D has to use the same weight on its own input, so 2 gives 20.
    Fill(graph, "C:L", 10);
    Set(graph, "X", {1});
    Set(graph, "Y", {2});
    EXPECT_THAT(Output(graph, "Both"), ElementsAre(10, 20));
    EXPECT_THAT(ValuesOf(Get(graph, "D")->GetLastExecutionResult()), ElementsAre(20));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(GraphComponentTest, AnInputWhoseBindingIsRefusedGetsItsOwnBuffer) {
    // X is two wide and the component's input one wide, so even the last binding, whose names are
    // right, is refused.
    const std::pair<std::string, const char*> cases[] = {
        {"3", "InputBindings(#) - G | C - 'InputBindings' parameter is not an array"},
        {"[7]", "Binding is missing 'InputName' parameter"},
        {"[{'InputName': 'In'}]", "G | C - Binding 'In' is missing 'NodeName' parameter"},
        {"[{'InputName': 'In', 'NodeName': 'No'}]",
         "G | C - Could not find node 'No' in graph for binding to component input '\"In\"'"},
        {"[{'InputName': '', 'NodeName': 'X'}]", "Invalid component input name at index 0"},
        {"[{'InputName': 'L', 'NodeName': 'X'}]",
         "Graph::BindComponentInputs(#) - G - Could not find component input 'L'"},
        {"[{'InputName': 'In', 'NodeName': 'X'}]", "Mismatch dimension. Expected 1, got 2"},
    };
    for (const auto& [bindings, message] : cases) {
        SCOPED_TRACE(bindings);
        const auto graph =
            Build({BufferEntry("X", 2),
                   NodeEntry("C", "GraphComponent",
                             "'GraphResource': 'Scale', 'OutputNode': 'L', 'InputBindings': " + bindings)});
        EXPECT_TRUE(log_.TakeError(message));
        // A refused binding does not fail the build. The input falls back to a buffer called after
        // it, "InBuffer", and the component works: 3 * 2 = 6.
        Fill(graph, "C:L", 2);
        Set(graph, "C:InBuffer", {3});
        EXPECT_THAT(Output(graph, "C"), ElementsAre(6));
    }
}

TEST_F(GraphComponentTest, AMissingResourceOrOutputNodeGivesAComponentWithoutOutput) {
    const auto graph = Build({ComponentEntry("A", "Scale", "Nothing"), ComponentEntry("B", "Nowhere", "L")});
    EXPECT_TRUE(log_.TakeError("Error loading graph definition asset 'NowhereDefinition'"));
    // The component still owns a graph, and that graph keeps the reason for the failed load.
    EXPECT_EQ(Get<IGraphComponent>(graph, "B")->GetGraph()->GetLastLoadResult(), ResultCode::AssetNotFound);
    for (const char* name : {"A", "B"}) {
        // Taken from a deep copy, so copying has to cope with a component that has no output as
        // well.
        const auto component = Get<IGraphNodeInternal>(graph->DeepCopy(), name);
        EXPECT_EQ(component->GetOutputDimension(), 0);
        EXPECT_FALSE(component->Execute());
        EXPECT_EQ(component->BuildOperations(), kNoOperation);
    }
}

TEST_F(GraphComponentTest, AGraphCannotBeMadeToIncludeItself) {
    const auto graph = Build({ComponentEntry("C", "Scale", "L")});
    const auto inner = Get<IGraphComponent>(graph, "C")->GetGraph();
    const auto whole = CreateGraphComponent({{"Whole", context_.Get()}, graph.Get(), "C"});
    // Adding to the outer graph closes the loop directly, and adding to the inner one closes it
    // through C, which the outer graph contains. Both must leave the target without the node.
    for (IGraph* target : std::initializer_list<IGraph*>{graph.Get(), inner.Get()}) {
        target->AddNode(whole.Get());
        EXPECT_TRUE(log_.TakeError("would make the graph include itself"));
        EXPECT_FALSE(target->GetNode("Whole"));
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
