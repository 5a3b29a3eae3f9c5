/*
 * Builds a small policy graph from a list of node definitions and describes it to a curiosity
 * module. The creation info points into the policy object, so the policy has to stay alive and in
 * place while the info is used.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "brackenwold/brackenwold.h"
#include "support/definitions.h"
#include "support/matrices.h"
#include "training/curiosity/curiosity_module_internal.h"

namespace Brackenwold::Testing {

/// A policy on a context of its own. Without other nodes it has one action of every kind.
struct CuriousPolicy {
    // Nodes refer to earlier ones by name. `AfterPick` and `LaterLogits` continue behind a choice,
    // and the two samples share `Variance`.
    static std::vector<std::string> EveryKindOfAction() {
        return {LayerEntry("Hidden", "X", 8, "Linear", Activated("Selu")),
                LayerEntry("Plain", "Hidden", 2, "Linear", Activated("Tanh", 0.3f)),
                LayerEntry("Logits", "Hidden", 3, "Linear", "'WeightStandardDeviation': 0.3"),
                ChoiceEntry("Pick", "Logits"),
                NodeEntry("AfterPick", "StopGradient", "'Input': 'Pick'"),
                LayerEntry("LaterLogits", "Pick", 4, "Linear"),
                ChoiceEntry("LaterPick", "LaterLogits"),
                LayerEntry("Mean", "Hidden", 2, "Linear", "'WeightStandardDeviation': 0.3"),
                NodeEntry("Variance", "Parameter", "'Dimension': 2"),
                NodeEntry("Sample", "Normal", "'Mean': 'Mean', 'Variance': 'Variance'"),
                NodeEntry("OtherSample", "Normal", "'Mean': 'Plain', 'Variance': 'Variance'")};
    }

    explicit CuriousPolicy(int inputDimension = 2, const std::vector<std::string>& nodes = EveryKindOfAction())
        : Context(CreateContext()),
          Graph(CreateGraphFromDefinition({{}, Context.Get()}, NetworkOf(inputDimension, nodes).c_str())) {}

    /// Valid until the next call.
    CuriosityModuleCInfo Info(std::vector<const char*> actionNames) {
        // Keeps the array of pointers that the info refers to. The characters are not copied, so
        // the caller's strings must live as long.
        actionNames_ = std::move(actionNames);
        return {{}, Context.Get(), Graph.Get(), actionNames_.data(), static_cast<int32_t>(actionNames_.size())};
    }

    // Declared before the graph, because members are initialized in this order and the graph is
    // created from the context.
    ObjectPtr<IContext> Context;
    ObjectPtr<IGraph> Graph;

private:
    std::vector<const char*> actionNames_;
};

}  // namespace Brackenwold::Testing
