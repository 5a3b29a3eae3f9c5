/*
 * Turns fuzz bytes into graph definitions and puts the engine through its paces with them.
 * FeedDefinitions splits and parses the input, skips networks that would be slow, stores the named
 * definitions as assets and creates the first one. A definition must either be refused with a
 * logged error or give a graph that can be executed, trained, saved, read back and copied. Broken
 * expectations are reported through GoogleTest, not through the return value.
 */
#include "definition_target.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "brackenwold/brackenwold.h"
#include "graph/graph.h"
#include "support/definitions.h"
#include "support/log_capture.h"
#include "support/memory_assets.h"

namespace Brackenwold::Testing {
namespace {

constexpr size_t kMaxDefinitions = 3;
constexpr int kRowCount = 3;
// Tested on the finished graph, since settings that each pass the limit of 100 may together ask
// for a far larger output.
constexpr int kMaxDimensionToRun = 512;

/// A big network takes time and memory by right, so it is left out. One that is too big to exist must be refused.
bool AsksForBigNetwork(const Json::Value& value) {
    constexpr double kBig = 100;
    constexpr double kImpossible = 1 << 30;
    if (value.isObject()) {
        for (const char* key : {"Dimension", "NeuronCount", "InputWidth", "InputHeight", "InputChannels", "FilterWidth",
                                "FilterHeight", "StrideWidth", "StrideHeight", "OutputChannels"}) {
            // A missing member reads as null, which is not numeric, and asDouble must not see a
            // string. 100 passes, 101 is left out, and 1073741824 passes again.
            if (value[key].isNumeric() && value[key].asDouble() > kBig && value[key].asDouble() < kImpossible) {
                return true;
            }
        }
    }
    // Numbers and strings have no elements, which ends the recursion.
    return std::any_of(value.begin(), value.end(), AsksForBigNetwork);
}

/// With those inside components.
std::vector<IGraphNode*> NodesOf(IGraph& graph) {
    std::vector<IGraphNode*> nodes;
    for (const auto& node : Cast<Graph>(&graph)->GetNodes()) {
        if (const auto* component = Cast<IGraphComponent>(node.Get())) {
            // Inner nodes go in before their component, so the last entry is a node of the
            // outermost graph, the one that Use trains. The pointers own nothing and are good only
            // while the graph lives.
            const std::vector<IGraphNode*> inner = NodesOf(*component->GetGraph());
            nodes.insert(nodes.end(), inner.begin(), inner.end());
        }
        nodes.push_back(node.Get());
    }
    return nodes;
}

void Fill(IBufferInput& input) {
    // Use admits at most 512 columns, so this is at most 3 * 512 = 1536 values.
    std::vector<float> values(static_cast<size_t>(kRowCount * input.GetOutputDimension()));
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(static_cast<float>(i));
    }
    input.SetValues(values.data(), std::ssize(values));
}

void Execute(IGraph& graph) {
    for (IGraphNode* node : NodesOf(graph)) {
        if (auto* input = Cast<IBufferInput>(node)) {
            Fill(*input);
        }
    }
    graph.StepNeuronLayers(true);
    for (const auto& output : Cast<Graph>(&graph)->GetOutputNodes()) {
        // A fresh capture for each output ties an error to the node that caused it. A result
        // without rows needs such an error; a null result is accepted.
        LogCapture log;
        if (const ObjectPtr<IMatrix> result = output->Execute(); result && result->RowCount() == 0) {
            EXPECT_TRUE(log.TakeError()) << output->GetName();
        }
    }
}

/// Runs the gradients of all that feeds the last node.
void Train(IGraph& graph, IGraphNode& last) {
    const ObjectPtr<IContext> context = graph.GetContext();
    const ObjectPtr<IBufferInput> targets = CreateBufferInput({{"Targets", context.Get()}, last.GetOutputDimension()});
    // Not every graph can be trained. Without targets or a trainer this step is skipped and
    // nothing is reported.
    if (!targets) {
        return;
    }
    Fill(*targets);
    const ObjectPtr<ILoss> loss = CreateLoss({{"Loss", context.Get()}, &last, targets.Get()});
    if (const auto trainer = CreateGradientDescentTrainer({{{}, context.Get(), &graph}, loss.Get()})) {
        trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
        trainer->Train(1);
    }
}

void Use(IGraph& graph) {
    const std::vector<IGraphNode*> nodes = NodesOf(graph);
    const auto isBig = [](const IGraphNode* node) { return node->GetOutputDimension() > kMaxDimensionToRun; };
    // The test for an empty list also protects the call of back() below.
    if (nodes.empty() || std::any_of(nodes.begin(), nodes.end(), isBig)) {
        return;
    }
    Execute(graph);
    Train(graph, *nodes.back());
    graph.ResetNeuronLayers();
    // The graph has to accept its own record, here with the weights as training left them.
    EXPECT_EQ(ReadRecord(graph, RecordOf(graph)), ResultCode::Success);
    // Both copies are made before either is executed. One that could not be made is skipped.
    for (const ObjectPtr<IGraph>& copy : {graph.DeepCopy(), graph.Instance()}) {
        if (copy) {
            copy->BindComponentInputs(nullptr, 0);
            Execute(*copy);
        }
    }
}

}  // namespace

bool FeedDefinitions(const Bytes& input) {
    const std::vector<std::string> definitions = SplitDefinitions(input);
    // Declared before the graph, so it is destroyed after it.
    MemoryAssets assets;
    for (const std::string& definition : definitions) {
        const Json::Value root = ParseDefinition(definition);
        if (AsksForBigNetwork(root)) {
            return false;
        }
        // A definition named "Sub" is stored as "SubDefinition". One without a name can still be
        // run if it comes first.
        if (root.isObject() && root["Name"].isString()) {
            assets.AddJson(root["Name"].asString() + "Definition", definition);
        }
    }

    LogCapture log;
    const ObjectPtr<IGraph> graph = CreateGraphFromDefinition({{}, CreateContext().Get()}, definitions[0].c_str());
    if (!graph) {
        EXPECT_TRUE(log.TakeError());
        return false;
    }
    Use(*graph);
    return true;
}

std::vector<Bytes> MakeDefinitions() {
    const std::vector<std::string> examples = DocumentedDefinitions();
    // The one example that another includes.
    const auto component = std::find_if(examples.begin(), examples.end(), [](const std::string& example) {
        return example.find("\"ComponentInput\"") != std::string::npos;
    });
    std::vector<Bytes> inputs;
    for (const std::string& example : examples) {
        // The example goes first because only the first definition is run; the component is there
        // to be found by name.
        inputs.push_back(JoinDefinitions({example, *component}));
    }
    return inputs;
}

std::vector<std::string> SplitDefinitions(const Bytes& input) {
    std::vector<std::string> definitions(1);
    for (const uint8_t byte : input) {
        if (byte != 0) {
            // Once there are three definitions, further zero bytes are dropped: a, b, c and d with
            // zeros between them give "a", "b" and "cd". An empty input gives one empty text.
            definitions.back() += static_cast<char>(byte);
        } else if (definitions.size() < kMaxDefinitions) {
            definitions.emplace_back();
        }
    }
    return definitions;
}

Bytes JoinDefinitions(const std::vector<std::string>& definitions) {
    Bytes input;
    for (const std::string& definition : definitions) {
        input.insert(input.end(), definition.begin(), definition.end());
        input.push_back(0);
    }
    // Drops the zero after the last text, so the list must not be empty.
    input.pop_back();
    return input;
}

Json::Value ParseDefinition(const std::string& text) {
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    try {
        Json::Value root;
        // Bad syntax is reported by the result, too deep nesting by an exception. Both end as
        // null, so callers need a single check.
        return reader->parse(text.data(), text.data() + text.size(), &root, nullptr) ? root : Json::Value();
    } catch (const Json::Exception& /*nestedTooDeeply*/) {
        return {};
    }
}

}  // namespace Brackenwold::Testing
