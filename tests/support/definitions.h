#pragma once

#include <string>
#include <vector>

// Writes graph definitions. Arguments that are JSON may use ' for ".

namespace Brackenwold::Testing {

std::string JsonText(std::string text);

/// An entry of "Nodes". `parameters` are the members of its "Parameters", without the braces.
std::string NodeEntry(const std::string& name, const std::string& type, const std::string& parameters);
std::string BufferEntry(const std::string& name, int dimension);
/// A neuron layer, by default without activation; `more` are further members.
std::string LayerEntry(const std::string& name, const std::string& input, int neurons,
                       const std::string& type = "LinearNoBias", const std::string& more = "");
/// Further members for `LayerEntry`.
std::string Activated(const std::string& activation, float weightDeviation = 1.0f);
std::string ChoiceEntry(const std::string& name, const std::string& input, const std::string& type = "Random");
/// A component whose input "In" is bound to `input`, unless that is empty.
std::string ComponentEntry(const std::string& name, const std::string& resource, const std::string& output,
                           const std::string& input = "");

/// A graph named "G"; `more` are further members of the root.
std::string DefinitionOf(const std::vector<std::string>& entries, const std::string& more = "");
/// A graph of the buffer input "X" and then `entries`, which may be recurrent.
std::string NetworkOf(int inputDimension, std::vector<std::string> entries);

/// The JSON examples of docs/graph-definitions.md, in order.
std::vector<std::string> DocumentedDefinitions();

}  // namespace Brackenwold::Testing
