/*
 * Builds graph definitions by joining strings, from single node entries up to a whole root object.
 * The specific entry functions format their parameters and hand them to NodeEntry, and
 * DefinitionOf joins the finished entries. Optional members pass through Appended, which keeps the
 * commas right.
 */
#include "support/definitions.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace Brackenwold::Testing {
namespace {

// The comma comes with the members, so empty members leave no stray comma behind.
std::string Appended(const std::string& members) {
    return members.empty() ? "" : ", " + members;
}

}  // namespace

// Replaces every single quote, so no name or value can contain an apostrophe. A second pass
// changes nothing, which lets DefinitionOf convert entries that NodeEntry has already converted.
std::string JsonText(std::string text) {
    std::replace(text.begin(), text.end(), '\'', '"');
    return text;
}

std::string NodeEntry(const std::string& name, const std::string& type, const std::string& parameters) {
    return JsonText("{'Name': '" + name + "', 'Type': '" + type + "', 'Parameters': {" + parameters + "}}");
}

std::string BufferEntry(const std::string& name, int dimension) {
    return NodeEntry(name, "BufferInput", "'Dimension': " + std::to_string(dimension));
}

std::string LayerEntry(const std::string& name, const std::string& input, int neurons, const std::string& type,
                       const std::string& more) {
    return NodeEntry(
        name, "NeuronLayer",
        "'Input': '" + input + "', 'Type': '" + type + "', 'NeuronCount': " + std::to_string(neurons) + Appended(more));
}

std::string Activated(const std::string& activation, float weightDeviation) {
    // std::to_string writes six decimals, so 0.3 becomes 0.300000 and a deviation below 0.0000005
    // becomes zero.
    return "'ActivationType': '" + activation + "', 'WeightStandardDeviation': " + std::to_string(weightDeviation);
}

std::string ChoiceEntry(const std::string& name, const std::string& input, const std::string& type) {
    return NodeEntry(name, "Choice", "'Input': '" + input + "', 'Type': '" + type + "'");
}

std::string ComponentEntry(const std::string& name, const std::string& resource, const std::string& output,
                           const std::string& input) {
    const std::string bindings = "'InputBindings': [{'InputName': 'In', 'NodeName': '" + input + "'}]";
    return NodeEntry(name, "GraphComponent",
                     "'GraphResource': '" + resource + "', 'OutputNode': '" + output + "'" +
                         Appended(input.empty() ? "" : bindings));
}

std::string DefinitionOf(const std::vector<std::string>& entries, const std::string& more) {
    std::string nodes;
    for (const std::string& entry : entries) {
        // The first entry stands bare and later ones bring their comma: A, B and C become "A, B,
        // C".
        nodes += nodes.empty() ? entry : Appended(entry);
    }
    return JsonText("{'Name': 'G', 'Nodes': [" + nodes + "]" + Appended(more) + "}");
}

std::string NetworkOf(int inputDimension, std::vector<std::string> entries) {
    entries.insert(entries.begin(), BufferEntry("X", inputDimension));
    return DefinitionOf(entries, "'SequenceLength': 8");
}

std::vector<std::string> DocumentedDefinitions() {
    std::ostringstream text;
    // The temporary stream lives to the end of this statement, long enough for its buffer to be
    // copied. A page that cannot be opened gives no examples.
    text << std::ifstream(BRACKENWOLD_SOURCE_DIR "/docs/graph-definitions.md").rdbuf();
    const std::string page = text.str();
    const std::string opening = "```json";
    std::vector<std::string> examples;
    for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at)) {
        // Moves past the opening fence, so the next search cannot find it again. The closing fence
        // does not match, as it lacks "json".
        at += opening.size();
        examples.push_back(page.substr(at, page.find("```", at) - at));
    }
    return examples;
}

}  // namespace Brackenwold::Testing
