/*
 * Checks how text becomes a graph: the documented examples must load and run, damaged ones must be
 * refused with a log message, and a second load must replace the first. Definitions come in as
 * text through Parse or Build, or through Load from the in-memory assets, and the captured log
 * shows what was reported. The log keeps its lines from one step to the next, so the tests clear
 * it or take the expected messages before they check that it is quiet.
 */
#include <json/json.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/object_factory.h"
#include "graph/defined_graph_test.h"
#include "graph/definition/node_parser_registry.h"

namespace Brackenwold::Testing {
namespace {

class GraphDefinitionTest : public DefinedGraphTest {};

// Parses the documented definitions into JSON. The stream operator of JsonCpp throws on text that
// is not JSON, which fails the test that asked for the examples.
std::vector<Json::Value> Examples() {
    std::vector<Json::Value> examples;
    for (const std::string& text : DocumentedDefinitions()) {
        std::istringstream(text) >> examples.emplace_back();
    }
    return examples;
}

TEST_F(GraphDefinitionTest, TheReferenceHasAWorkingExampleOfEveryNodeType) {
    std::set<std::string> types;
    for (const Json::Value& example : Examples()) {
        const std::string name = example["Name"].asString();
        SCOPED_TRACE(name);
        // The asset name is the resource name with "Definition" added, so an example named G is
        // stored as GDefinition and loaded as G.
        assets_.AddJson(name + "Definition", example.toStyledString());
        const auto graph = Load(name.c_str());
        ASSERT_EQ(graph->GetLastLoadResult(), ResultCode::Success);
        // Done before the copies are made, so that they are taken from a graph whose component
        // inputs are settled already.
        graph->BindComponentInputs(nullptr, 0);
        const ObjectPtr<IGraph> copies[] = {graph, graph->DeepCopy(), graph->Instance()};
        for (const Json::Value& node : example["Nodes"]) {
            types.insert(node["Type"].asString());
            for (const auto& copy : copies) {
                EXPECT_FALSE(Output(copy, node["Name"].asCString()).empty()) << node;
            }
        }
        EXPECT_TRUE(log_.IsQuiet());
    }
    // The set is sorted and free of duplicates, and the matcher compares in order, so
    // GetNodeTypeNames must list the names the same way. A type without an example fails here.
    EXPECT_THAT(types, testing::ElementsAreArray(GetNodeTypeNames()));
}

// Puts values of every wrong type, and sizes that cannot be, in place of each value of each example.
TEST_F(GraphDefinitionTest, NoSingleWrongValueGoesUnreportedOrThrows) {
    Json::Value wrongValues;
    std::istringstream(R"([null, true, -1, 0, 2.5, 2147483647, 1e99, "", "No:Such", [], [[1]], {"a": {}}])") >>
        wrongValues;
    const std::vector<Json::Value> examples = Examples();
    // Without this, an empty list would let the test pass with nothing tried.
    ASSERT_FALSE(examples.empty());
    for (Json::Value root : examples) {
        assets_.AddJson(root["Name"].asString() + "Definition", root.toStyledString());
        // Work list of pointers into root, which starts with root itself. For {"Name": "G",
        // "Nodes": []} it takes the object, then Nodes, then Name, because the last one pushed
        // comes off first.
        std::vector<Json::Value*> places{&root};
        while (!places.empty()) {
            Json::Value& place = *places.back();
            places.pop_back();
            for (Json::Value wrong : wrongValues) {
                // The first swap puts the wrong value in and the second puts the old one back, so
                // that one place at most differs from the example in each text. The loop variable
                // is a copy, which leaves wrongValues as it was.
                place.swap(wrong);
                const std::string text = root.toStyledString();
                place.swap(wrong);
                log_.Clear();
                // An accepted text is fine as long as its outputs can be run; a refused one must
                // have left something in the log.
                if (const auto graph = Parse(text)) {
                    for (const auto& output : graph->GetOutputNodes()) {
                        output->Execute();
                    }
                } else {
                    ASSERT_FALSE(log_.IsQuiet()) << text;
                }
                for (const LogCapture::Line& line : log_.Lines()) {
                    ASSERT_THAT(line.Text, testing::Not(testing::HasSubstr("Exception: "))) << text;
                }
            }
            // Collected only now that place has its own value again, so the pointers lead to the
            // example's parts and not to those of a wrong value. A number or a string has no parts
            // and ends the branch.
            for (Json::Value& part : place) {
                places.push_back(&part);
            }
        }
    }
}

TEST_F(GraphDefinitionTest, HostileDefinitionsGiveNullAnErrorAndNoObject) {
    assets_.AddJson("SelfDefinition", DefinitionOf({ComponentEntry("C", "Self", "C")}));
    assets_.AddJson("PingDefinition", DefinitionOf({BufferEntry("X", 1), ComponentEntry("C", "Pong", "C")}));
    assets_.AddJson("PongDefinition", DefinitionOf({ComponentEntry("C", "Ping", "C")}));
    // X is made before L fails, so a refusal here also has to release a finished node.
    assets_.AddJson("HalfDefinition", DefinitionOf({BufferEntry("X", 1), LayerEntry("L", "Nowhere", 1)}));
    // This definition is well formed; it is the stored data under the same resource name that
    // makes the load fail.
    assets_.AddJson("DamagedDefinition", DefinitionOf({BufferEntry("X", 1), LayerEntry("L", "X", 1)}));
    assets_.Assets["DamagedData"] = {0, 0, 0, 0, 1, 0, 0, 0, 7};
    // Level0 leads to Level1 and so on up to Level99, which asks for a Level100 that is not
    // stored. The limit of 64 has to stop the load before it gets there.
    for (int i = 0; i < 100; ++i) {
        assets_.AddJson("Level" + std::to_string(i) + "Definition",
                        DefinitionOf({ComponentEntry("C", "Level" + std::to_string(i + 1), "C")}));
    }

    const auto after = [](const std::string& entry) { return DefinitionOf({BufferEntry("X", 16), entry}); };
    // W itself is accepted, so the refusal has to come from the node that reads it. Three inputs
    // of 2147483647 columns make 6442450941, which cut to 32 bits is 2147483645, still positive,
    // so a test of the sign alone would not notice it.
    const auto wide = [&](const std::string& entry) {
        return DefinitionOf({NodeEntry("W", "ComponentInput", "'Dimension': 2147483647"), entry});
    };
    const auto convolution = [&](const std::string& sizes) {
        return after(NodeEntry("C", "Conv2DLayer", "'Input': 'X', 'InputChannels': 1, " + sizes));
    };
    // With one input channel these sizes make 16 values, the width of X, so what is wrong in a
    // case is the part added after them.
    const std::string image = "'InputWidth': 4, 'InputHeight': 4, ";
    // Pairs of a definition and a part of the error it must log. Some sizes would look different
    // if cut to 32 bits: 4294967297 would be 1, and 65536 times 65536 would be 0. Others overflow
    // only in a sum, such as a start of 1 plus a count of 2147483647.
    const std::pair<std::string, const char*> cases[] = {
        {"", "Graph::LoadFromString(#) - Error parsing graph definition for resource 'R': "},
        {JsonText("{'Name': 'G', 'Nodes': ["), "Error parsing graph definition"},
        {std::string(100000, '['), "Error parsing graph definition"},
        {DefinitionOf({std::string(2000, '[') + std::string(2000, ']')}), "Error parsing graph definition"},
        {"[1]", "Graph::ParseGraphDefinition(#) - Missing 'Name' member on graph root"},
        {JsonText("{'Name': 'G', 'Nodes': {}}"), "Missing 'Nodes' array member on graph root"},
        {DefinitionOf({}, "'SequenceLength': 2.5"), "G - 'SequenceLength' must be an integer type"},
        {DefinitionOf({}, "'SequenceLength': '8'"), "G - 'SequenceLength' must be an integer type"},

        {after("7"), "Graph::ParseNode(#) - Node is missing name"},
        {after("{'Name': [], 'Type': 'Add'}"), "Node is missing name"},
        {after(BufferEntry("A:B", 1)), "VerifyValidGraphNodeName(#) - Graph node name cannot contain ':'"},
        {after("{'Name': 5, 'Type': 'BufferInput', 'Parameters': {'Dimension': 1}}"),
         "ParseGraphNodeProperties(#) - Missing 'Name'"},
        {after(NodeEntry("N", "add", "")), "Unknown node type 'add' for node 'N'"},
        {after("{'Name': 'N', 'Type': 'BufferInput', 'Parameters': 3}"),
         "ParseBufferInputNode(#) - Missing 'Parameters'"},
        {after(NodeEntry("N", "ComponentInput", "'Dimension': '3'")),
         "ParseComponentInputNode(#) - Missing / Invalid 'Dimension'"},
        {after(NodeEntry("N", "Concat", "'Inputs': ['X', {}]")), "Error parsing node 'N'"},
        {after(LayerEntry("L", "L", 1)), "Could not find input 'L'"},
        {after(LayerEntry("L", "{node}", 1)), "Could not find input '{node}'"},
        {after(NodeEntry("N", "NeuronLayerInstance", "'Input': 'X', 'Instance': 'X'")),
         "Could not find neuron layer 'X' to instance"},
        {after(NodeEntry("N", "GraphComponent", "")), "ParseGraphComponent(#) - A graph resource is required"},
        {after(NodeEntry("N", "GraphComponentInstance", "'Instance': 'X'")),
         "Could not find graph component 'X' to instance"},

        {after(ComponentEntry("C", "Self", "C")), "Graph resource 'Self' includes itself"},
        {after(ComponentEntry("C", "Ping", "C")), "Graph resource 'Ping' includes itself"},
        {after(ComponentEntry("C", "Level0", "C")), "nested more than 64 deep"},
        {after(ComponentEntry("C", "Half", "X")), "Could not create graph from resource 'Half'"},
        {after(ComponentEntry("C", "Damaged", "L")), "Could not create graph from resource 'Damaged'"},

        {after(BufferEntry("N", 0)), "BufferInput::ValidateParameters(#) - Invalid dimension"},
        {after(BufferEntry("N", INT32_MAX)), "Invalid dimension"},
        {after(NodeEntry("N", "BufferInput", "'Dimension': 4294967297")), "Missing / Invalid 'Dimension'"},
        {after(NodeEntry("N", "ComponentInput", "'Dimension': -1")),
         "N - Input dimension must be greater than zero. Got -1"},
        {after(NodeEntry("N", "Parameter", "'Dimension': 2147483647")), "Error parsing node 'N'"},
        {after(LayerEntry("L", "X", 0)), "Error parsing node 'L'"},
        {after(LayerEntry("L", "X", INT32_MAX)), "Error parsing node 'L'"},
        {after(LayerEntry("L", "X", 65536, "LSTM")), "Error parsing node 'L'"},
        {wide(LayerEntry("L", "W", 2)), "Error parsing node 'L'"},
        {wide(NodeEntry("N", "Concat", "'Inputs': ['W', 'W', 'W']")), "Error parsing node 'N'"},
        {after(NodeEntry("N", "Extract", "'Input': 'X', 'ColumnStartIndex': 1, 'ColumnCount': 2147483647")),
         "Error parsing node 'N'"},
        {after(
             NodeEntry("N", "Normalize", "'Input': 'X', 'ColumnSpans': [{'Start': 1, 'Count': 9223372036854775807}]")),
         "Error parsing node 'N'"},
        {after(
             NodeEntry("N", "PoolingLayer", "'Input': 'X', 'Type': 'Max', 'InputWidth': 65536, 'InputHeight': 65536")),
         "Error parsing node 'N'"},
        {convolution("'Type': 'Conv2D', 'InputWidth': 65536, 'InputHeight': 65536, 'OutputChannels': 1"),
         "Error parsing node 'C'"},
        {convolution(image + "'Type': 'Conv2D', 'FilterWidth': 5, 'OutputChannels': 1"), "Error parsing node 'C'"},
        {convolution(image + "'Type': 'Conv2D', 'OutputChannels': 2147483647"), "Error parsing node 'C'"},
        {convolution(image + "'Type': 'Conv2DTranspose', 'StrideWidth': 2147483647, 'StrideHeight': 2147483647, "
                             "'OutputChannels': 2147483647"),
         "Error parsing node 'C'"},
    };

    // Counted after the setup and compared after each case, so an object left over is pinned on
    // the definition that left it.
    const size_t liveObjects = ObjectFactory::LiveObjectCount();
    for (const auto& [definition, message] : cases) {
        SCOPED_TRACE(definition.substr(0, 300));
        EXPECT_FALSE(Parse(definition, "R"));
        EXPECT_TRUE(log_.TakeError(message));
        EXPECT_EQ(ObjectFactory::LiveObjectCount(), liveObjects);
    }
    EXPECT_FALSE(CreateGraphFromDefinition({{}, context_.Get()}, nullptr));
    EXPECT_TRUE(log_.TakeError("Error parsing graph definition"));
}

// An entry's mistakes are reported in the order in which its parser reads it. Some parsers read the name first; others
// read it after their parameters and leave a name that is not a string to the factory's own check.
TEST_F(GraphDefinitionTest, AnEntrysRefusalsComeInTheOrderOfItsReading) {
    assets_.AddJson("InnerDefinition", DefinitionOf({NodeEntry("In", "ComponentInput", "'Dimension': 2")}));
    assets_.AddJson("HalfDefinition", DefinitionOf({BufferEntry("Y", 1), LayerEntry("L", "Nowhere", 1)}));
    // The number 5 stands where a name belongs, and ParseNode still prints it as '5' in its own
    // message.
    const auto unnamed = [](const std::string& type, const std::string& parameters) {
        return JsonText("{'Name': 5, 'Type': '" + type + "', 'Parameters': {" + parameters + "}}");
    };
    // Without any Parameters, the first message tells whether the parser looks at the name or at
    // the parameters first.
    const auto bare = [](const std::string& type) { return JsonText("{'Name': 5, 'Type': '" + type + "'}"); };
    // The three messages mark how far an entry got: reading the name, validating the node, and
    // giving up in ParseNode. BufferInput with a good dimension logs all three; with 'x' as its
    // dimension it stops before the name is read and logs neither of the first two.
    const std::string missingName = "ParseGraphNodeProperties(#) - Missing 'Name'";
    const std::string invalidName = "class Brackenwold::GraphNode::ValidateParameters(#) - Invalid name";
    const std::string failed = "class Brackenwold::Graph::ParseNode(#) - Error parsing node '5'";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {unnamed("BufferInput", "'Dimension': 1"), {missingName, invalidName, failed}},
        {unnamed("BufferInput", "'Dimension': 'x'"),
         {"ParseBufferInputNode(#) - Missing / Invalid 'Dimension'", failed}},
        {unnamed("ComponentInput", "'Dimension': 1"), {missingName, invalidName, failed}},
        {unnamed("Concat", "'Inputs': ['X', 'X']"), {missingName, invalidName, failed}},
        {unnamed("Concat", "'Inputs': ['X']"), {"ParseConcatNode - Must have at least two inputs", failed}},
        {bare("Extract"), {missingName, failed}},
        {unnamed("Extract", "'ColumnStartIndex': 0"), {missingName, failed}},
        {unnamed("Choice", "'Input': 'X'"), {missingName, "ParseChoiceNode - Missing Type parameter", failed}},
        {unnamed("Choice", "'Input': 'X', 'Type': 'Max'"), {missingName, invalidName, failed}},
        {unnamed("Multiplexer", "'Selector': 'X', 'Inputs': ['X', 'X']"), {missingName, invalidName, failed}},
        {unnamed("Multiplexer", "'Selector': 'X', 'Inputs': ['X', 'X'], 'SelectionMethod': 0"),
         {missingName, "ParseMultiplexerNode(#) - 5 - 'SelectionMethod' parameter expected to be a string.", failed}},
        {unnamed("Multiplexer", "'Selector': 'Nope'"),
         {"ParseMultiplexerNode(#) - Could not find selector 'Nope' in graph 'G'", failed}},
        {bare("Activation"), {missingName, failed}},
        {unnamed("Activation", "'Input': 'X', 'Type': 'Relu'"), {missingName, failed}},
        {unnamed("Normal", "'Mean': 'X', 'Variance': 'X'"), {missingName, invalidName, failed}},
        {unnamed("StopGradient", "'Input': 'X'"), {missingName, invalidName, failed}},
        {unnamed("Minimum", "'A': 'X', 'B': 'X'"), {missingName, invalidName, failed}},
        {unnamed("Maximum", "'A': 'X'"), {"ParseMaximumNode(#) - Missing 'B' input on Parameters", failed}},
        {bare("Conv2DLayerInstance"), {missingName, failed}},
        {unnamed("Conv2DLayerInstance", "'Input': 'X'"), {missingName, failed}},
        {unnamed("GraphComponent",
                 "'GraphResource': 'Inner', 'InputBindings': [{'InputName': 'In', 'NodeName': 'Nope'}]"),
         {missingName,
          "ParseGraphComponentComponentInputBindings(#) - G | 5 - Could not find node 'Nope' in graph for binding to "
          "component input '\"In\"'",
          invalidName, failed}},
        {unnamed("GraphComponent", "'GraphResource': 'Half'"),
         {"Could not find input 'Nowhere'", "Error parsing node 'L'",
          "ParseGraphComponent(#) - Could not create graph from resource 'Half'", failed}},
    };
    // Turns "Foo(12) - Missing" into "Foo(#) - Missing", so the expected texts need not state the
    // number.
    const auto masked = [](const std::string& text) {
        return std::regex_replace(text, std::regex(R"(\(\d+\) - )"), "(#) - ");
    };
    for (const auto& [entry, expected] : cases) {
        SCOPED_TRACE(entry);
        log_.Clear();
        EXPECT_FALSE(Parse(DefinitionOf({BufferEntry("X", 2), entry})));
        std::vector<std::string> errors;
        for (const LogCapture::Line& line : log_.Lines()) {
            if (line.Level == LogLevel::Error) {
                errors.push_back(masked(line.Text));
            }
        }
        // Must match before the loop below, which indexes errors by the size of expected. It also
        // makes an extra message fail the case.
        ASSERT_EQ(errors.size(), expected.size()) << testing::PrintToString(errors);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_THAT(errors[i], testing::HasSubstr(expected[i]));
        }
    }
    // The last case's errors were read but not taken, so they would otherwise stay in the log
    // after the test.
    log_.Clear();
}

TEST_F(GraphDefinitionTest, SomeMistakesAreLoggedWithoutFailingTheLoad) {
    const auto graph = Build({BufferEntry("X", 2), BufferEntry("X", 3)});
    EXPECT_TRUE(log_.TakeError("Graph::AddNode(#) - Duplicate node 'X' in graph"));
    // The first X stays; the second, 3 wide, is dropped.
    EXPECT_EQ(Get(graph, "X")->GetOutputDimension(), 2);

    EXPECT_EQ(Build({}, "'SequenceLength': 0")->GetSequenceLength(), 1);
    EXPECT_TRUE(log_.TakeError("Step count must be greater than 0"));

    const std::vector<std::string> recurrent{BufferEntry("X", 1), LayerEntry("L", "X", 1, "lstm")};
    Build(recurrent);
    EXPECT_TRUE(log_.TakeWarning("G - It is highly recommended to specify a SequenceLength value"));
    // 4.0 passes as an integer, while 2.5 and '8' are refused elsewhere in these tests.
    EXPECT_EQ(Build(recurrent, "'SequenceLength': 4.0, /* a comment */ 'Unknown': 1,")->GetSequenceLength(), 4);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(GraphDefinitionTest, LoadingAgainForgetsEverythingOfTheEarlierDefinition) {
    assets_.AddJson("InnerDefinition", DefinitionOf({BufferEntry("X", 1)}));
    const auto graph = Build({NodeEntry("In", "ComponentInput", "'Dimension': 1"), LayerEntry("L", "In", 1, "LSTM"),
                              ComponentEntry("C", "Inner", "X")},
                             "'SequenceLength': 2");
    // Ids are kept instead of pointers, since an ObjectPtr held here would keep the node alive and
    // make the checks below fail.
    const ObjectId layer = Get(graph, "L")->GetObjectId();
    const ObjectId component = Get(graph, "C")->GetObjectId();
    ASSERT_EQ(graph->GetOutputNodes().size(), 2u);

    ASSERT_TRUE(graph->LoadFromString(DefinitionOf({BufferEntry("Y", 1)}).c_str()));
    // This call and the next would reach In and the LSTM layer if the graph still listed them.
    graph->BindComponentInputs(nullptr, 0);
    graph->StepNeuronLayers(true);
    EXPECT_FALSE(IsObjectAlive(layer));
    EXPECT_FALSE(IsObjectAlive(component));
    EXPECT_FALSE(graph->RequiresStepping());
    EXPECT_FALSE(graph->GetNode("InBuffer"));
    EXPECT_TRUE(graph->GetOutputNodes().empty());
    EXPECT_TRUE(log_.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
