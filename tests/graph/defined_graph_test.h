/*
 * Gives graph tests a context, assets in memory and a captured log, with short ways to build a
 * graph, feed it and read it. Parse and Load return null when the factory does, while Build and
 * Get throw through Existing, which GoogleTest reports as a failure of the running test.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "brackenwold/brackenwold.h"
#include "graph/graph_internal.h"
#include "graph/layers/trainable_parameter.h"
#include "support/definitions.h"
#include "support/log_capture.h"
#include "support/matrix_values.h"
#include "support/memory_assets.h"

namespace Brackenwold::Testing {

/// For tests of whole graphs that are built from definitions.
class DefinedGraphTest : public testing::Test {
protected:
    using Floats = std::vector<float>;

    ObjectPtr<IGraphInternal> Parse(const std::string& definition, const char* resource = nullptr) const {
        return CreateGraphFromDefinition({{resource}, context_.Get()}, definition.c_str());
    }

    /// Ends the test if the definition is refused.
    ObjectPtr<IGraphInternal> Build(const std::vector<std::string>& entries, const std::string& more = "") const {
        return Existing(Parse(DefinitionOf(entries, more)), "graph");
    }

    ObjectPtr<IGraphInternal> Load(const char* resource, const char* suffix = nullptr) const {
        return CreateGraphFromResource({{resource}, context_.Get()}, suffix);
    }

    template <class T = IGraphNode>
    static ObjectPtr<T> Get(const ObjectPtr<IGraph>& graph, const char* name) {
        return Existing(Existing(graph, "graph")->GetNode<T>(name), name);
    }

    static void Set(const ObjectPtr<IGraph>& graph, const char* input, const Floats& values) {
        Get<IBufferInput>(graph, input)->SetValues(values.data(), static_cast<int64_t>(values.size()));
    }

    static Floats Output(const ObjectPtr<IGraph>& graph, const char* node) {
        return ValuesOf(Get(graph, node)->Execute());
    }

    /// Sets every weight and bias of the layer.
    static void Fill(const ObjectPtr<IGraph>& graph, const char* layer, float value) {
        std::vector<FloatMatrix*> tensors;
        // The pointer from Get ends with this statement, so the tensors stay valid only while the
        // graph itself holds the layer.
        Get<ITrainableParameter>(graph, layer)->GetTensors(tensors);
        for (FloatMatrix* tensor : tensors) {
            tensor->Fill(value);
        }
    }

    // Members are built in this order and destroyed in reverse, so the log is there before the
    // context is made and outlives it.
    LogCapture log_;
    MemoryAssets assets_;
    ObjectPtr<IEngineContext> context_ = CreateContext();

private:
    template <class T>
    static ObjectPtr<T> Existing(ObjectPtr<T> object, const std::string& what) {
        // The throw has no value of its own, so the whole expression has the type of object.
        return object ? object : throw std::runtime_error("There is no " + what);
    }
};

}  // namespace Brackenwold::Testing
