/*
 * Checks the nodes that compute one operation on their inputs, through both ways of making them: a
 * JSON graph definition and the flat records of the C interface. Load puts the node under test
 * beside four fixed inputs, and Run fills those inputs, executes the node and returns its values.
 * One table lists results that must hold for the defined graph, its copy and its instance, and
 * another lists definitions that must be refused with a given message. Results are compared with a
 * tolerance of 0.001.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "brackenwold/brackenwold.h"
#include "brackenwold/c_api.h"
#include "capi/boundary.h"
#include "support/log_capture.h"
#include "support/matrix_values.h"
#include "support/owned_handle.h"

namespace Brackenwold::Testing {
namespace {

/// Loads a graph of the inputs X (3 wide), V, W (2 wide) and R (1 wide), and of one more node, N.
class OperationNodes : public testing::Test {
protected:
    // The parameters are pasted in as raw JSON, so a case can also pass an array or null in place
    // of an object. The result is null when the node is refused.
    ObjectPtr<IGraph> Load(const std::string& type, const std::string& parameters) {
        const std::string definition = R"({"Name": "G", "Nodes": [
            {"Name": "X", "Type": "BufferInput", "Parameters": {"Dimension": 3}},
            {"Name": "V", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
            {"Name": "W", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
            {"Name": "R", "Type": "BufferInput", "Parameters": {"Dimension": 1}},
            {"Name": "N", "Type": ")" + type +
                                       R"(", "Parameters": )" + parameters + "}]}";
        return CreateGraphFromDefinition({{}, context_.Get()}, definition.c_str());
    }

    // The node need not belong to the graph; it only has to read the graph's inputs, as nodes made
    // from flat records do. The values are chosen to give round results: X has length 13, and R is
    // a quarter turn.
    static std::vector<float> Run(IGraph& graph, IGraphNode& node) {
        const std::pair<const char*, std::vector<float>> inputs[] = {
            {"X", {3, 4, -12}}, {"V", {1, 200}}, {"W", {4, -100}}, {"R", {std::numbers::pi_v<float> / 2}}};
        for (const auto& [name, values] : inputs) {
            graph.GetNode<IBufferInput>(name)->SetValues(values.data(), std::ssize(values));
        }
        std::vector<float> values = ValuesOf(node.Execute());
        // Every input holds one row, so the number of values equals the output dimension.
        EXPECT_EQ(node.GetOutputDimension(), std::ssize(values));
        return values;
    }

    static auto Near(const std::vector<float>& values) { return testing::Pointwise(testing::FloatNear(1e-3f), values); }

    LogCapture log_;
    const ObjectPtr<IContext> context_ = CreateContext();
};

// The same angle that Run gives R, so that expected values can be written in terms of it.
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;

TEST_F(OperationNodes, ComputeTheSameWhenDefinedCopiedOrInstanced) {
    // A few cases to follow by hand: the quarter turn takes (1, 200) to (-200, 1). The spans of
    // Normalize scale (3, 4) by 5 and -12 by 12, where a count of -1 reaches to the last column.
    // The Multiplexer takes the input whose selector column is largest, so V, with 200 in its
    // second column, picks W. An unknown choice type draws at random, and W as selector, with 4
    // against -100, then picks V at odds of about e^104.
    const std::tuple<const char*, const char*, std::vector<float>> cases[] = {
        {"ScalarValue", R"({"Value": 2.5})", {2.5f}},
        {"Add", R"({"InputA": "R", "InputB": "V"})", {1 + kQuarterTurn, 200 + kQuarterTurn}},
        {"Subtract", R"({"InputA": "V", "InputB": "W"})", {-3, 300}},
        {"Multiply", R"({"InputA": "R", "InputB": "W"})", {4 * kQuarterTurn, -100 * kQuarterTurn}},
        {"Divide", R"({"InputA": "V", "InputB": "W"})", {0.25f, -2}},
        {"Minimum", R"({"A": "R", "B": "V"})", {1, kQuarterTurn}},
        {"Maximum", R"({"A": "V", "B": "W"})", {4, 200}},
        {"Rotate2D", R"({"InputVector": "V", "InputRotation": "R"})", {-200, 1}},
        {"Length", R"({"Input": "X"})", {13}},
        {"Normalize", R"({"Input": "X"})", {3 / 13.f, 4 / 13.f, -12 / 13.f}},
        {"Normalize",
         R"({"Input": "X", "ColumnSpans": [{"Start": 0, "Count": 2}, {"Start": 2, "Count": -1}]})",
         {0.6f, 0.8f, -1}},
        {"Concat", R"({"Inputs": ["V", "X", "V"]})", {1, 200, 3, 4, -12, 1, 200}},
        {"Extract", R"({"Input": "X", "ColumnStartIndex": 1, "ColumnCount": 2.0})", {4, -12}},
        {"Choice", R"({"Input": "X", "Type": "mAX"})", {1}},
        {"Choice", R"({"Input": "V", "Type": "Unknown"})", {1}},  // Drawn, at odds that leave no doubt.
        {"Multiplexer", R"({"Selector": "V", "Inputs": ["V", "W"]})", {4, -100}},
        {"Multiplexer", R"({"Selector": "W", "Inputs": ["V", "W"], "SelectionMethod": "Unknown"})", {1, 200}},
        {"Activation", R"({"Input": "X", "Type": "relu"})", {3, 4, 0}},
        {"StopGradient", R"({"Input": "V"})", {1, 200}},
    };
    for (const auto& [type, parameters, expected] : cases) {
        SCOPED_TRACE(std::string(type) + parameters);
        const ObjectPtr<IGraph> graph = Load(type, parameters);
        ASSERT_TRUE(graph);
        // Copies and instances are built anew from the first graph, and each version has inputs of
        // its own, so Run must be given the version whose node it executes.
        for (const ObjectPtr<IGraph>& version : {graph, graph->DeepCopy(), graph->Instance()}) {
            EXPECT_THAT(Run(*version, *version->GetNode("N")), Near(expected));
        }
    }
    // The unknown choice types above are accepted without a message.
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(OperationNodes, NormalSpreadsOneRowOfVariancesOverTheBatch) {
    // The test runs on a copy, so the pairing of three rows of means with one row of variances has
    // to survive copying too.
    const ObjectPtr<IGraph> graph = Load("Normal", R"({"Mean": "V", "Variance": "W"})")->DeepCopy();
    const float means[] = {1, 2, 3, 4, 5, 6};
    // These are raw inputs, not variances: -60 comes out so close to 0 that the draw stays at the
    // mean, while 10 gives a wide spread.
    const float variances[] = {-60, 10};
    graph->GetNode<IBufferInput>("V")->SetValues(means, 6);
    graph->GetNode<IBufferInput>("W")->SetValues(variances, 2);
    const ObjectPtr<IMatrix> drawn = graph->GetNode("N")->Execute();
    ASSERT_EQ(drawn->RowCount(), 3);
    // The last row is read, because a variance row applied only to the first row would show here.
    // Its means are 5 and 6.
    EXPECT_NEAR(drawn->GetValue(2, 0), 5, 1e-3);
    EXPECT_NE(drawn->GetValue(2, 1), 6);
}

TEST_F(OperationNodes, RefusalsSayWhatIsWrong) {
    // Some neighbouring cases mark where nodes differ: Add accepts an input of dimension 1 next to
    // a wider one, while Subtract wants equal dimensions. For Extract, start 2 leaves one of the
    // three columns, so the range is [1, 1]; the count of 2147483647 shows that the check must not
    // add start and count in an int, where the sum would overflow.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ScalarValue", "{}", "ParseScalarValueNode(#) - NMissing Value on Parameters"},
        {"ScalarValue", R"({"Value": "x"})", "ParseScalarValueNode(#) - N - Invalid Value"},
        {"Add", R"({"InputA": "V", "InputB": "Q"})",
         "ParseBinaryOperationParameters(#) - N - Could not find node 'Q' in graph."},
        {"Divide", R"({"InputA": 1})", "ParseBinaryOperationParameters(#) - N - Invalid InputA parameter"},
        {"Add", R"({"InputA": "X", "InputB": "V"})",
         "AddNode::ValidateParameters(#) - N - Inputs must have same dimension or a dimension of 1. 3 vs 2"},
        {"Subtract", R"({"InputA": "X", "InputB": "R"})",
         "SubtractNode::ValidateParameters(#) - N - Inputs must have same output dimension. 3 vs 1"},
        {"Minimum", R"({"B": "V"})", "ParseMinimumNode(#) - Missing 'A' input on Parameters"},
        {"Maximum", R"({"A": "V", "B": "Q"})", "ParseMaximumNode(#) - Could not find node 'Q' in graph\n"},
        {"Rotate2D", R"({"InputVector": "V", "InputRotation": "W"})",
         "ValidateParameters(#) - N - Input rotation expected to have a dimension of 1. Got 2"},
        {"Length", "[]", "ParseLengthNode(#) - N - Missing 'Parameters'"},
        {"Length", R"({"Input": "Q"})", "N - No node 'Q' found in graph 'G'"},
        {"Normalize", "null", "ParseNormalizeNode - Missing Parameters"},
        {"Normalize", R"({"Input": "X", "ColumnSpans": [{"Start": 1}]})",
         "ParseNormalizeNode(#) - Column span 0 for node 'N' is missing Count value"},
        {"Normalize", R"({"Input": "X", "ColumnSpans": [{"Start": 1, "Count": 3}]})",
         "at span index 0. Expected a value in the range [1..2], got 3"},
        {"Normalize", R"({"Input": "X", "ColumnSpans": [{"Start": 3, "Count": -1}]})",
         "Expected a value in the range [0..3), got 3"},
        {"Normalize", R"({"Input": "X", "AllowSmallLengths": "yes"})",
         "\"N\" - AllowSmallLengths must be a boolean value"},
        {"Concat", R"({"Inputs": ["X"]})", "ParseConcatNode - Must have at least two inputs"},
        {"Concat", R"({"Inputs": ["X", "Q"]})", "ParseConcatNode - Could not find input 'Q'"},
        {"Extract", R"({"Input": "X", "ColumnStartIndex": 2, "ColumnCount": 2147483647})",
         "expected in the range [1, 1], got 2147483647. [Start Index: 2]"},
        {"Extract", R"({"Input": "X", "ColumnStartIndex": -1, "ColumnCount": 1})",
         "Expected in the range [0, 3), got -1"},
        {"Choice", R"({"Input": "X"})", "ParseChoiceNode - Missing Type parameter"},
        {"Choice", R"({"Input": "X", "Type": "Max", "Axis": 2})",
         "ValidateParameters - Axis must be 0 (by row) or 1 (by column)"},
        {"Multiplexer", R"({"Selector": "X", "Inputs": ["V", "W"]})",
         "Selector must have an output dimension of 2, got 3"},
        {"Multiplexer", R"({"Selector": "V", "Inputs": ["V", "X"]})",
         "Invalid input dimension at index 1. Expected 2, got 3"},
        {"Multiplexer", R"({"Selector": "R", "Inputs": ["V"], "SelectionMethod": 0})",
         "N - 'SelectionMethod' parameter expected to be a string."},
        {"Activation", R"({"Input": "X", "Type": "Swish"})",
         "ParseActivationNode(#) - N - Invalid activation type: 'Swish'"},
        {"Normal", R"({"Mean": "X", "Variance": "V"})",
         "ValidateParameters - Mean and variance must have the same output dimension"},
        {"StopGradient", R"({"Input": "Q"})", "ValidateParameters - Invalid input"},
    };
    for (const auto& [type, parameters, message] : cases) {
        // A refusal has two halves: no graph comes back, and the log names the cause.
        EXPECT_FALSE(Load(type, parameters)) << parameters;
        EXPECT_TRUE(log_.TakeError(message));
    }
}

TEST_F(OperationNodes, AreMadeFromFlatRecords) {
    const ObjectPtr<IGraph> graph = Load("Length", R"({"Input": "X"})");
    const Handle context = AsHandle(context_.Get());
    const auto node = [&](const char* name) { return AsHandle(graph->GetNode(name).Get()); };
    // Creates a node from a record, runs it on the graph's inputs and releases it when `made` goes
    // out of scope. A refused record gives an empty list, which matches none of the expected
    // results.
    const auto run = [&](auto create, const auto& record) {
        const Owned made = create(&record);
        return made ? Run(*graph, *GetRawPointer<IGraphNode>(made)) : std::vector<float>{};
    };
    const Handle pair[] = {node("V"), node("W")};
    // Covers the first two columns only. The third is in no span and keeps its -12.
    const NormalizeNodeColumnSpanFlat span = {0, 2};

    EXPECT_THAT(run(SubtractNode_CreateInstance, SubtractNodeCInfoFlat{"M", context, node("V"), node("W")}),
                Near({-3, 300}));
    // Start 2 and count 1 take the last column of X.
    EXPECT_THAT(run(ExtractNode_CreateInstance, ExtractNodeCInfoFlat{"M", context, node("X"), 2, 1}), Near({-12}));
    EXPECT_THAT(run(NormalizeNode_CreateInstance, NormalizeNodeCInfoFlat{"M", context, node("X"), &span, 1, 0}),
                Near({0.6f, 0.8f, -12}));
    EXPECT_THAT(run(MultiplexerNode_CreateInstance,
                    MultiplexerNodeCInfoFlat{"M", context, node("V"), pair, 2, BRACKENWOLD_CHOICE_MAX}),
                Near({4, -100}));

    // Only the handle at index 511 is set. A count of 512 is the largest accepted and just reaches
    // it; the empty handles before it are skipped, so the output is V alone.
    std::vector<Handle> many(513);
    many[511] = node("V");
    EXPECT_THAT(run(ConcatNode_CreateInstance, ConcatNodeCInfoFlat{"M", context, many.data(), 512}), Near({1, 200}));
    EXPECT_TRUE(log_.IsQuiet());

    // One more than the limit is refused for its count alone. A count of 511 stops just short of
    // the one handle that is set, and a null array offers no inputs whatever its count says.
    const std::pair<ConcatNodeCInfoFlat, const char*> refused[] = {
        {{"M", context, many.data(), 513}, "ConcatNode_CreateInstance(#) - Input count exceeds maximum of 512"},
        {{"M", context, many.data(), 511}, "At least two valid inputs"},
        {{"M", context, nullptr, 2}, "At least two valid inputs"},
    };
    for (const auto& [record, message] : refused) {
        EXPECT_FALSE(ConcatNode_CreateInstance(&record));
        EXPECT_TRUE(log_.TakeError(message));
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
