/*
 * Gives tests a context of their own, with helpers that turn plain numbers into operations and
 * operations back into numbers. The Input helpers keep the matrix in the fixture and hand the
 * context a pointer to it, so a test can change the values between passes. Values runs a graph
 * forwards and Gradient backwards, and Are and AreNear compare what they return.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "brackenwold/settings.h"
#include "engine/engine_context.h"
#include "support/log_capture.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {

/// Sets `ThreadCount` for as long as it lives.
class ScopedThreadCount {
public:
    explicit ScopedThreadCount(int count) { UpdateEngineSettings({.ThreadCount = count}); }
    // Goes back to default settings, not to those in force before, so the end of an inner scope
    // also ends an outer one's count.
    ~ScopedThreadCount() { UpdateEngineSettings({}); }
};

/// A context, with inputs that live as long as it does.
class ContextFixture : public testing::Test {
protected:
    explicit ContextFixture(DeviceType type = DeviceType::Cpu) : context(CreateContext(type)) {}

    int Input(FloatMatrix matrix) { return c.MakeInput(&matrices.emplace_back(std::move(matrix))); }
    int Input(int rows, int columns, const std::vector<float>& values) {
        return Input(MatrixOf(rows, columns, values));
    }
    int Row(const std::vector<float>& values) { return Input(1, static_cast<int>(values.size()), values); }
    int Ones(int rows, int columns) { return Input(FloatMatrix(rows, columns, 1.0f)); }

    std::vector<float> Values(int id) { return ValuesOf(c.ExecuteGraph(id)); }

    /// Empty when the pass fails.
    std::vector<float> Gradient(int root, int target) {
        IEngineContext::MatrixList gradients;
        return c.ExecuteGraphBackwards(root, 0, {target}, gradients) ? ValuesOf(*gradients.at(0))
                                                                     : std::vector<float>();
    }

    static auto Are(const std::vector<float>& values) {
        return testing::Pointwise(testing::NanSensitiveFloatEq(), values);
    }
    static auto AreNear(const std::vector<float>& values, float tolerance = 1e-5f) {
        return testing::Pointwise(testing::FloatNear(tolerance), values);
    }

    LogCapture log;
    // A deque, because appending leaves earlier elements where they are, and MakeInput was given
    // their addresses. Declared before the context, so it is destroyed after it.
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context;
    IEngineContext& c = *context;
};

}  // namespace Brackenwold::Testing
