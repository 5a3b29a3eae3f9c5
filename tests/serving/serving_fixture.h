#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "brackenwold/brackenwold.h"
#include "support/log_capture.h"
#include "support/matrix_values.h"

namespace Brackenwold::Testing {

using Values = std::vector<float>;

inline void SetRows(IMatrix& matrix, int columns, const Values& values) {
    const int count = static_cast<int>(values.size());
    matrix.Resize(count / columns, columns);
    for (int i = 0; i < count; ++i) {
        matrix.SetValue(i / columns, i % columns, values[i]);
    }
}

/// None for an output that was withheld.
inline Values ValuesIfAny(const ObjectPtr<IMatrix>& output) {
    return output ? ValuesOf(output) : Values{};
}

/// A manager that runs the model "M" on every update: Out = A * B and Action = |A|, for A of 2 columns and B of 1.
class Serving : public testing::Test {
protected:
    static constexpr const char* kDefinition = R"({"Name": "G", "Nodes": [
        {"Name": "A", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
        {"Name": "B", "Type": "BufferInput", "Parameters": {"Dimension": 1}},
        {"Name": "Out", "Type": "Multiply", "Parameters": {"InputA": "A", "InputB": "B"}},
        {"Name": "Action", "Type": "Length", "Parameters": {"Input": "A"}}]})";

    Serving() { manager_->RegisterModel(model_.Get(), "M", 0.0f); }

    static void Feed(IGraphInputOutput& controller, const Values& a, const Values& b) {
        SetRows(*controller.GetInput("A"), 2, a);
        SetRows(*controller.GetInput("B"), 1, b);
    }

    /// A registered controller with those inputs that asks for "Out".
    ObjectPtr<IGraphController> Join(const Values& a, const Values& b, float period = kUpdateWithModel) {
        ObjectPtr<IGraphController> controller = CreateGraphController({});
        manager_->RegisterController(controller.Get(), "M", period);
        Feed(*controller, a, b);
        controller->RequestOutput("Out", kEstimateRowCount);
        return controller;
    }

    LogCapture log_;
    const ObjectPtr<IContext> context_ = CreateContext();
    const ObjectPtr<IGraph> graph_ = CreateGraphFromDefinition({{}, context_.Get()}, kDefinition);
    const ObjectPtr<IStandardGraphModel> model_ = CreateStandardGraphModel({graph_.Get()});
    const ObjectPtr<IGraphManager> manager_ = CreateGraphManager({context_.Get()});
};

}  // namespace Brackenwold::Testing
