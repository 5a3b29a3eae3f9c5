#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "brackenwold/serving.h"
#include "core/matrix_wrapper.h"
#include "core/object.h"
#include "core/string_table.h"

namespace Brackenwold {

/// A node's name with its `HashString`, so that a run need not read the text.
struct NodeName {
    uint32_t Id;
    const char* Text;
};

struct ControllerInput {
    NodeName Name;
    ObjectPtr<MatrixWrapper> Matrix;
};

struct OutputRequest {
    NodeName Name;
    int32_t Rows;  // Negative for `GetInputRowCount`.
};

/// A controller as the manager uses it. The lists are in the order of first use; their names live as long as it does.
class IGraphControllerInternal : public Interface<IGraphControllerInternal, IGraphController, IGraphModelOutput> {
public:
    virtual void Reset() = 0;
    /// Drops the inputs, requests and outputs.
    virtual void ClearData() = 0;
    virtual void UpdateInputRowCount() = 0;
    virtual bool HaveNewInputData() const = 0;
    virtual void ClearNewInputData() = 0;
    /// The row count of the inputs that have rows; -1 when they differ.
    virtual int32_t GetInputRowCount() const = 0;
    virtual const std::vector<OutputRequest>& GetOutputRequests() const = 0;
    virtual const std::vector<ControllerInput>& GetInputs() const = 0;

    /// From here on, only outputs that a model asks for again count as delivered.
    virtual void BeginRun() = 0;
    /// Null when the output is absent, or left over from an earlier run.
    virtual const FloatMatrix* GetDeliveredOutput(uint32_t nameHash) const = 0;
    /// What `GetOutputRW` does for an output the controller has, giving the matrix behind the writable view. Null,
    /// with nothing done, when it has none of that name.
    virtual FloatMatrix* FindOutputMatrix(uint32_t nameHash) = 0;
};

class GraphControllerInputOutput;

class GraphController final : public Implements<GraphController, Object, IGraphControllerInternal> {
public:
    static bool ValidateParameters(const GraphControllerCInfo& /*info*/) { return true; }
    explicit GraphController(const GraphControllerCInfo& info);
    ~GraphController() override;

    ObjectPtr<IGraphInputOutput> GetGraphComponent(const char* name) override;
    ObjectPtr<IMatrix> GetInput(const char* name) override;
    void RequestOutput(const char* name, int32_t expectedRows) override;
    ObjectPtr<IMatrix> GetOutput(const char* name) override;
    bool HaveNewOutputData() override;

    ObjectPtr<IMatrix> GetOutputRW(uint32_t nameHash) override;
    ObjectPtr<IMatrix> GetOutputRW(const char* name) override;

    void Reset() override;
    void ClearData() override;
    void UpdateInputRowCount() override;
    bool HaveNewInputData() const override { return newInputData_; }
    void ClearNewInputData() override { newInputData_ = false; }
    int32_t GetInputRowCount() const override { return inputRowCount_; }
    const std::vector<OutputRequest>& GetOutputRequests() const override { return outputRequests_; }
    const std::vector<ControllerInput>& GetInputs() const override { return inputs_; }
    void BeginRun() override { ++run_; }
    const FloatMatrix* GetDeliveredOutput(uint32_t nameHash) const override;
    FloatMatrix* FindOutputMatrix(uint32_t nameHash) override;

    struct OutputRecord {
        NodeName Name;
        uint64_t DeliveredInRun;
        ObjectPtr<MatrixWrapper> ReadWriteView;  // Owns the data.
        ObjectPtr<MatrixWrapper> ReadOnlyView;
    };
    /// The record of the output of that name, with nothing done; null where the controller has none. A model that
    /// checks an output before it writes it looks it up once for both with this and `TakeOutputMatrix`.
    OutputRecord* FindOutputRecord(uint32_t nameHash);
    /// What `FindOutputMatrix` does, for the output of `record`.
    FloatMatrix* TakeOutputMatrix(OutputRecord& record) {
        newOutputData_ = newInputData_;
        record.DeliveredInRun = run_;
        return record.ReadWriteView->GetWritableMatrix();
    }

    /// The stages of `Prefetch`.
    static constexpr int kPrefetchStages = 4;
    /// Starts fetching what a run reads of the controller, its inputs or else its outputs: at stage 3 its own record,
    /// at 2 its lists, at 1 the records of their matrices and at 0 the matrices' values. Each stage reads what the one
    /// above it fetched.
    template <int Stage>
    void Prefetch(bool inputs) const {
        if constexpr (Stage == 0) {
            const auto fetch = [](const FloatMatrix& matrix) {
                const float* line = matrix.Data();
                const float* end = line + std::min(kPrefetchLimit, matrix.Column(matrix.Columns()) - line);
                for (; line < end; line += kLine) {
                    __builtin_prefetch(line);
                }
            };
            if (inputs) {
                for (const ControllerInput& input : inputs_) {
                    fetch(input.Matrix->GetMatrix());
                }
            } else {
                for (const OutputRecord& output : outputs_) {
                    fetch(output.ReadWriteView->GetMatrix());
                }
            }
        } else if constexpr (Stage == 1) {
            // A record may span two lines.
            const auto fetch = [](const MatrixWrapper* record) {
                __builtin_prefetch(record);
                __builtin_prefetch(reinterpret_cast<const char*>(record + 1) - 1);
            };
            if (inputs) {
                for (const ControllerInput& input : inputs_) {
                    fetch(input.Matrix.Get());
                }
            } else {
                for (const OutputRecord& output : outputs_) {
                    fetch(output.ReadWriteView.Get());
                }
            }
        } else if constexpr (Stage == 2) {
            if (inputs) {
                __builtin_prefetch(inputs_.data());
                __builtin_prefetch(outputRequests_.data());
            } else {
                __builtin_prefetch(outputs_.data());
            }
        } else {
            __builtin_prefetch(&newInputData_);
            __builtin_prefetch(&outputs_);
        }
    }

private:
    static constexpr ptrdiff_t kLine = Engine::Eigen::kMatrixAlignment / sizeof(float);
    static constexpr ptrdiff_t kPrefetchLimit = 32 * kLine;  // The processor follows a longer run by itself.

    NodeName Intern(const char* name);

    // A controller has a handful of names, and a run walks all of them, so plain lists serve best.
    bool newInputData_ = false;
    bool newOutputData_ = false;
    int32_t inputRowCount_ = 0;
    uint64_t run_ = 0;
    std::vector<ControllerInput> inputs_;
    std::vector<OutputRequest> outputRequests_;
    std::vector<OutputRecord> outputs_;
    StringTable names_;
    std::map<std::string, ObjectPtr<GraphControllerInputOutput>, std::less<>> views_;  // By full component name.
};

/// Calls `visit(*item)` for each item of [first, last) in order, and starts fetching what the walk reads of the
/// controllers of the items further on, `controllerOf(*item)`: their inputs, or else their outputs. The records of
/// thousands of controllers outgrow the cache, and each is a chain of pointers; so the fetch goes in the stages of
/// `Prefetch`, each a few items before the stage that reads what it fetched, and the matrices' values a few items
/// before the walk reads them.
template <class Iterator, class ControllerOf, class Visit>
void VisitFetchingAhead(Iterator first, Iterator last, bool inputs, ControllerOf controllerOf, Visit visit) {
    constexpr int kDistance = 4;
    // Stage s is (s + 1) * kDistance items on.
    std::array<Iterator, GraphController::kPrefetchStages> ahead;
    Iterator next = first;
    for (Iterator& stage : ahead) {
        for (int i = 0; i < kDistance && next != last; ++i) {
            ++next;
        }
        stage = next;
    }
    const auto fetchAll = [&]<int... Stages>(std::integer_sequence<int, Stages...>) {
        const auto fetch = [&]<int Stage>(std::integral_constant<int, Stage>) {
            if (ahead[Stage] != last) {
                controllerOf(*ahead[Stage]).template Prefetch<Stage>(inputs);
                ++ahead[Stage];
            }
        };
        (fetch(std::integral_constant<int, Stages>{}), ...);
    };
    for (; first != last; ++first) {
        fetchAll(std::make_integer_sequence<int, GraphController::kPrefetchStages>{});
        visit(*first);
    }
}

}  // namespace Brackenwold
