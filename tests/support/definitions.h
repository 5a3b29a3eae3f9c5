#pragma once

#include <string>
#include <vector>

// Writes graph definitions. Arguments that are JSON may use ' for ".

namespace Brackenwold::Testing {

std::string JsonText(std::string text);

/// An entry of "Nodes". `parameters` are the members of its "Parameters", without the braces.
std::string NodeEntry(const std::string& name, const std::string& type, const std::string& parameters);
std::string BufferEntry(const std::string& name, int dimension);
/// A neuron layer without activation; `more` are further members.
std::string LayerEntry(const std::string& name, const std::string& input, int neurons,
                       const std::string& type = "LinearNoBias", const std::string& more = "");
/// A component whose input "In" is bound to `input`, unless that is empty.
std::string ComponentEntry(const std::string& name, const std::string& resource, const std::string& output,
                           const std::string& input = "");

/// A graph named "G"; `more` are further members of the root.
std::string DefinitionOf(const std::vector<std::string>& entries, const std::string& more = "");

/// The JSON examples of docs/graph-definitions.md, in order.
std::vector<std::string> DocumentedDefinitions();

}  // namespace Brackenwold::Testing
