/*
 * Tests graphs through the C interface: loading nested components, assembling nodes by hand,
 * looking nodes up, stepping recurrent layers and refusing bad arguments. The fixture supplies a
 * CPU context, in-memory assets and a log capture. Tests take the errors they expect from the log,
 * and several end by checking that it is quiet.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "brackenwold/c_api.h"
#include "brackenwold/class_id.h"
#include "support/definitions.h"
#include "support/layer_records.h"
#include "support/log_capture.h"
#include "support/matrix_values.h"
#include "support/memory_assets.h"
#include "support/owned_handle.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

class GraphApiTest : public testing::Test {
protected:
    /// The record of a graph whose only layer, "L", has these weights and no bias.
    static Bytes RecordWith(const Tensor& weights) {
        // The head ends with the hash of the layer's name, and the layer's own record follows it
        // byte by byte.
        Bytes record = RecordWriter().Word(0).Word(1).Word(HashString("L")).Record;
        for (const uint8_t byte : NeuronLayerRecord({weights})) {
            record.push_back(byte);
        }
        return record;
    }

    Owned Define(const std::vector<std::string>& entries, const std::string& more = "") const {
        const GraphCInfoFlat info{nullptr, context_};
        // The definition text is a temporary that lives until the call returns.
        return Graph_CreateFromDefinition(&info, DefinitionOf(entries, more).c_str());
    }

    const std::string kInput = NodeEntry("In", "ComponentInput", "'Dimension': 2");
    LogCapture log_;
    MemoryAssets assets_;
    // Declared last, so it is released first, while the log capture and the assets still exist.
    Owned context_ = Context_CreateInstance(BRACKENWOLD_DEVICE_CPU);
};

TEST_F(GraphApiTest, NestedComponentsComputeWithTheirStoredWeights) {
    // Inner gives (a + 2b, 3a + 4b), Middle adds its input to that, and Outer gives ten times the first less the
    // second.
    assets_.AddJson("InnerDefinition", DefinitionOf({kInput, LayerEntry("L", "In", 2)}));
    // The weights are listed input by input: 1 and 3 are what a adds to the two outputs, 2 and 4
    // what b adds.
    assets_.Assets["InnerData"] = RecordWith({2, 2, {1, 3, 2, 4}});
    assets_.AddJson("MiddleDefinition", DefinitionOf({kInput, ComponentEntry("Deep", "Inner", "L", "In"),
                                                      NodeEntry("Sum", "Add", "'InputA': 'Deep', 'InputB': 'In'")}));
    assets_.AddJson("OuterDefinition", DefinitionOf({BufferEntry("X", 2), ComponentEntry("C", "Middle", "Sum", "X"),
                                                     LayerEntry("L", "C", 1)}));
    // Two inputs and one output: ten times the first less the second.
    assets_.Assets["OuterData"] = RecordWith({2, 1, {10, -1}});

    const GraphCInfoFlat info{"Out", context_};
    // Together "Out" and "er" spell the start of the stored names OuterDefinition and OuterData.
    Owned graphs[3] = {Graph_CreateFromResource(&info, "er")};
    graphs[1] = Graph_DeepCopy(graphs[0]);
    graphs[2] = Graph_Instance(graphs[0]);
    // The test lets go of its context before the graphs run, so they must keep what they need of
    // it alive.
    context_.Reset();
    for (Owned& graph : graphs) {
        // Four values for a dimension of 2 make two rows, (1, 1) and (2, -1).
        const float rows[] = {1, 1, 2, -1};
        BufferInput_SetValues(Owned(Graph_GetNode(graph, "X", "BufferInput")), rows, 4);
        const Owned result = GraphNode_Execute(Owned(Graph_GetOutputNode(graph, 0)));
        // The name is a path through the components: layer L within Deep within C.
        const Owned deep = GraphNode_GetLastExecutionResult(Owned(Graph_GetNode(graph, "C:Deep:L", "NeuronLayer")));
        // Released before its results are read, which must therefore outlive it. As the original
        // goes first, the copy and the instance must also work without it.
        graph.Reset();
        // Row (1, 1) gives (3, 7) in Inner, (4, 8) in Middle and 40 - 8 = 32. Row (2, -1) gives
        // (0, 2), then (2, 1) and 20 - 1 = 19.
        EXPECT_THAT(ValuesOf(result), ElementsAre(32, 19));
        EXPECT_THAT(ValuesOf(deep), ElementsAre(3, 7, 0, 2));
    }
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(GraphApiTest, AGraphIsAssembledNodeByNode) {
    const GraphCInfoFlat graphInfo{nullptr, context_};
    const Owned inner = Graph_CreateEmpty(&graphInfo);
    const ComponentInputCInfoFlat inputInfo{"In", context_, 2};
    const Owned input = ComponentInput_CreateInstance(&inputInfo);
    Graph_AddNode(inner, input);
    // Nothing is bound yet; creating the component below is what connects the input to the buffer.
    EXPECT_EQ(ComponentInput_GetInputNode(input), nullptr);

    const BufferInputCInfoFlat bufferInfo{"X", context_, 2};
    const Owned buffer = BufferInput_CreateInstance(&bufferInfo);
    const ComponentInputBindingFlat binding{"In", buffer};
    // The component's output is its input node itself, so it passes the buffer's rows through
    // unchanged.
    const GraphComponentCInfoFlat componentInfo{"C", context_, inner, "In", &binding, 1};
    const Owned component = GraphComponent_CreateInstance(&componentInfo);
    EXPECT_TRUE(Owned(ComponentInput_GetInputNode(input)) == buffer);
    EXPECT_TRUE(Owned(GraphComponent_GetGraph(component)) == inner);
    EXPECT_TRUE(Owned(Graph_GetContext(inner)) == context_);
    EXPECT_STREQ(GraphNode_GetName(component), "C");
    EXPECT_EQ(GraphNode_GetOutputDimension(component), 2);

    const float values[] = {1, 2, 3, 4};
    BufferInput_SetValues(buffer, values, 4);
    EXPECT_THAT(ValuesOf(Owned(GraphNode_Execute(component))), ElementsAre(1, 2, 3, 4));
    BufferInput_ZeroData(buffer);
    // Zeroing clears the values but keeps the two rows, so the next result still has four numbers.
    EXPECT_EQ(BufferInput_GetRowCount(buffer), 2);
    EXPECT_THAT(ValuesOf(Owned(GraphNode_Execute(component))), ElementsAre(0, 0, 0, 0));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(GraphApiTest, ANodeIsFoundOnlyUnderItsOwnType) {
    const Owned graph = Define({BufferEntry("X", 1)});
    // The general type "GraphNode" finds a buffer input too.
    EXPECT_TRUE(Owned(Graph_GetNode(graph, "X", "GraphNode")));
    // The cast is needed because a bare nullptr has a type of its own, and the list could not be
    // deduced.
    for (const char* type : {"NeuronLayer", "GraphComponent", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(Graph_GetNode(graph, "X", type), nullptr);
    }
    EXPECT_EQ(Graph_GetNode(graph, "Y", "GraphNode"), nullptr);
    // A failed lookup logs nothing, unlike the call below, which passes a context where a graph
    // belongs.
    EXPECT_TRUE(log_.IsQuiet());
    EXPECT_EQ(Graph_GetNode(context_, "X", "GraphNode"), nullptr);
    EXPECT_TRUE(log_.TakeError("Graph_GetNode(#) - Invalid object"));
}

TEST_F(GraphApiTest, OnlyAPositiveFlagResetsAtTheEndOfASequence) {
    const Owned graph = Define({BufferEntry("X", 1), LayerEntry("L", "X", 4, "LSTM")}, "'SequenceLength': 5");
    // Replaces the 5 of the definition, so that a single step already reaches the end of the
    // sequence.
    Graph_SetSequenceLength(graph, 1);
    const Owned layer = Graph_GetOutputNode(graph, 0);
    const std::vector<float> fresh = ValuesOf(Owned(GraphNode_Execute(layer)));
    Graph_StepNeuronLayers(graph, -1);
    // After a flag of -1 the layer keeps its state, so the same input gives another result.
    EXPECT_NE(ValuesOf(Owned(GraphNode_Execute(layer))), fresh);
    Graph_StepNeuronLayers(graph, 1);
    // A flag of 1 resets the layer, and the first result comes back exactly.
    EXPECT_EQ(ValuesOf(Owned(GraphNode_Execute(layer))), fresh);
}

TEST_F(GraphApiTest, BadRecordsAndBindingListsAreRefused) {
    const Owned graph = Define({kInput});
    // A live object of the wrong kind, here a graph in place of the context, must be refused as
    // well.
    const GraphCInfoFlat noContext{nullptr, graph};
    EXPECT_EQ(Graph_CreateEmpty(&noContext), nullptr);
    EXPECT_TRUE(log_.TakeError("Graph::ValidateParameters(#) - Invalid context"));
    const std::pair<BufferInputCInfoFlat, const char*> buffers[] = {
        {{nullptr, context_, 1}, "GraphNode::ValidateParameters(#) - Invalid name"},
        {{"A:B", context_, 1}, "Graph node name cannot contain ':'"},
        {{"X", graph, 1}, "GraphNode::ValidateParameters(#) - Invalid context"},
    };
    for (const auto& [info, message] : buffers) {
        EXPECT_EQ(BufferInput_CreateInstance(&info), nullptr);
        EXPECT_TRUE(log_.TakeError(message));
    }
    const GraphComponentCInfoFlat noGraph{"C", context_, context_, nullptr, nullptr, 0};
    EXPECT_EQ(GraphComponent_CreateInstance(&noGraph), nullptr);
    EXPECT_TRUE(log_.TakeError("GraphComponent::ValidateParameters(#) - Invalid graph"));

    // One more than the 256 bindings allowed.
    const std::vector<ComponentInputBindingFlat> bindings(257, {"In", context_});
    const GraphComponentCInfoFlat tooMany{"C", context_, graph, nullptr, bindings.data(), 257};
    EXPECT_EQ(GraphComponent_CreateInstance(&tooMany), nullptr);
    Graph_BindComponentInputs(graph, bindings.data(), 257);
    EXPECT_TRUE(log_.TakeError("FixUpComponentInputBindings(#) - Binding count exceeded. Expected <= 256, got 257"));
    // The oversized list must leave the graph untouched, so no buffer has been made for "In".
    EXPECT_EQ(Graph_GetNode(graph, "InBuffer", "BufferInput"), nullptr);

    // Exactly 256 passes the count check. The bindings are then refused because a context is not a
    // node, yet the graph gains a buffer for its input.
    Graph_BindComponentInputs(graph, bindings.data(), 256);
    EXPECT_TRUE(log_.TakeError("Invalid input node for input 'In'"));
    EXPECT_TRUE(Owned(Graph_GetNode(graph, "InBuffer", "BufferInput")));
    // A count without a list is refused too; 2 is the last index of three.
    Graph_BindComponentInputs(graph, nullptr, 3);
    EXPECT_TRUE(log_.TakeError("Invalid component input name at index 2"));
}

}  // namespace
}  // namespace Brackenwold::Testing
