#pragma once

#include <cstdint>
#include <map>
#include <string>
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
    /// Starts fetching what a run reads of the controller: its inputs, or else its outputs.
    virtual void Prefetch(bool inputs) const = 0;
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
    /// The matrix that `FindOutputMatrix` would give, with nothing done.
    FloatMatrix* GetOutputMatrix(uint32_t nameHash) const;
    void Prefetch(bool inputs) const override;

private:
    struct OutputRecord {
        NodeName Name;
        uint64_t DeliveredInRun;
        ObjectPtr<MatrixWrapper> ReadWriteView;  // Owns the data.
        ObjectPtr<MatrixWrapper> ReadOnlyView;
    };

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

}  // namespace Brackenwold
