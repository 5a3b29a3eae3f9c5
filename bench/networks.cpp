/*
 * Writes network descriptions as JSON text. One writer opens the document with the input node,
 * appends a node per call and hands back its name, which callers pass on as the input of the next
 * node. That chain of names is what links the layers, so nodes are added in order from input to
 * output, and Finish closes the text.
 */
#include "networks.h"

#include <iomanip>
#include <sstream>

namespace Brackenwold::Bench {
namespace {

class DefinitionWriter {
public:
    explicit DefinitionWriter(int inputWidth) {
        text_ << R"({"Name": "Bench", "Nodes": [{"Name": "In", "Type": "BufferInput", "Parameters": {"Dimension": )"
              << inputWidth << "}}";
    }

    /// Adds a node with the parameters `key, value, key, value...`, and gives its name.
    template <class... Parameters>
    std::string Add(std::string name, const char* type, const Parameters&... parameters) {
        // Generated names run Node1, Node2 and so on. Named nodes do not advance the count.
        if (name.empty()) {
            name = "Node" + std::to_string(++count_);
        }
        // The leading comma is right for every node, as the constructor has already written the
        // first.
        text_ << R"(, {"Name": ")" << name << R"(", "Type": ")" << type << R"(", "Parameters": {)";
        WriteMembers(parameters...);
        text_ << "}}";
        return name;
    }

    std::string AddDense(const std::string& name, const std::string& input, int width, const char* activation) {
        return Add(name, "NeuronLayer", "Input", input, "Type", "Linear", "NeuronCount", width, "ActivationType",
                   activation, "WeightStandardDeviation", 0.1);
    }

    std::string Finish() const { return text_.str() + "]}"; }

private:
    // Takes one pair off the list and recurses on the rest, so keys and values must alternate. The
    // pairs "NeuronCount", 64, "Type", "Linear" become "NeuronCount": 64, "Type": "Linear".
    template <class Value, class... Rest>
    void WriteMembers(const char* key, const Value& value, const Rest&... rest) {
        text_ << std::quoted(key) << ": ";
        if constexpr (std::is_arithmetic_v<Value>) {
            text_ << value;
        } else {
            text_ << std::quoted(value);
        }
        if constexpr (sizeof...(rest) > 0) {
            text_ << ", ";
            WriteMembers(rest...);
        }
    }

    std::ostringstream text_;
    int count_ = 0;
};

}  // namespace

std::string Definition(const DenseNetwork& network) {
    DefinitionWriter writer(network.Widths.front());
    std::string last = "In";
    // Stops before the last width, which becomes "Out" without an activation. Widths 32, 64, 64, 8
    // give Node1, Node2 and Out.
    for (size_t i = 1; i + 1 < network.Widths.size(); ++i) {
        last = writer.AddDense("", last, network.Widths[i], network.Hidden == Activation::Tanh ? "Tanh" : "Relu");
    }
    writer.AddDense("Out", last, network.Widths.back(), "None");
    return writer.Finish();
}

std::string Definition(ConvNetwork network) {
    int size = network.kImageSize;
    DefinitionWriter writer(size * size * network.kChannels[0]);
    std::string last = "In";
    for (size_t i = 1; i < std::size(network.kChannels); ++i) {
        last = writer.Add("", "Conv2DLayer", "Input", last, "Type", "Conv2D", "ActivationType", "Relu", "InputWidth",
                          size, "InputHeight", size, "InputChannels", network.kChannels[i - 1], "FilterWidth",
                          network.kFilterSize, "FilterHeight", network.kFilterSize, "StrideWidth", 1, "StrideHeight", 1,
                          "OutputChannels", network.kChannels[i], "WeightStandardDeviation", 0.1);
        last = writer.Add("", "PoolingLayer", "Input", last, "Type", "Max");
        // Follows the unpadded filter and the pooling: 28 becomes 12, then 4. The next layer's
        // InputWidth depends on it.
        size = (size - network.kFilterSize + 1) / 2;
    }
    writer.AddDense("Out", last, network.kOutputs, "None");
    return writer.Finish();
}

std::string BranchesDefinition(int count, int width) {
    DefinitionWriter writer(width);
    std::vector<std::string> sums;
    for (int i = 0; i < count; ++i) {
        sums.push_back(writer.AddDense("", writer.AddDense("", "In", width, "Tanh"), width, "Tanh"));
    }
    // In pairs, so that all branches are equally far from the output.
    for (size_t i = 0; i + 1 < sums.size(); i += 2) {
        // The list grows while it is walked. Four branches add sums 4 and 5, and at i = 4 the last
        // two entries are left, so their sum is "Out". It takes at least two branches to get an
        // "Out", and a power of two to keep them equally far from it.
        sums.push_back(writer.Add(i + 2 == sums.size() ? "Out" : "", "Add", "InputA", sums[i], "InputB", sums[i + 1]));
    }
    return writer.Finish();
}

std::string ChainDefinition(int length) {
    // One width more than layers, as the first is the input's: a length of 256 gives 257 widths of
    // 8.
    return Definition(DenseNetwork{std::vector<int>(length + 1, 8), Activation::Tanh});
}

}  // namespace Brackenwold::Bench
