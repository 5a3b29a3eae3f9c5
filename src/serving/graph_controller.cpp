/*
 * Keeps the named matrices that pass between a caller and the models run for it. The caller fills
 * inputs and requests outputs, a model writes through the `GetOutputRW` family, and the caller
 * reads the result through a separate view. Lists are searched by name hash, while flags and a run
 * counter tell new data from old. `ClearData` empties the lists, and `Reset` also clears the flags
 * and the row count; component views and interned names outlast both.
 */
#include "serving/graph_controller.h"

#include <algorithm>
#include <utility>

#include "core/exception_barrier.h"
#include "core/object_factory.h"
#include "serving/graph_controller_input_output.h"
#include "serving/name_check.h"

namespace Brackenwold {
namespace {

// Compares ids only, as an output made from a hash has no text. The pointer is const for a const
// list and goes stale when the list grows or is cleared.
template <class List>
auto FindById(List& list, uint32_t id) -> decltype(list.data()) {
    for (auto& entry : list) {
        if (entry.Name.Id == id) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

GraphController::GraphController(const GraphControllerCInfo& /*info*/) {}

GraphController::~GraphController() {
    ClearData();
    // A caller may still hold a component view after the controller is gone, so each is told to
    // drop its reference.
    for (const auto& [name, view] : views_) {
        view->ForgetController();
    }
}

ObjectPtr<IGraphInputOutput> GraphController::GetGraphComponent(const char* name) {
    if (!CheckName(this, name, "Invalid component node name")) {
        return nullptr;
    }
    return Guard([&] {
        auto found = views_.find(name);
        if (found == views_.end()) {
            // The view gets the name with a colon added, "arm" becoming "arm:", while the map is
            // keyed by the plain name. Asking again for "arm" returns the same view.
            const auto view = ObjectFactory::MakeObject<GraphControllerInputOutput>(*this, std::string(name) + ':');
            found = views_.emplace(name, view).first;
        }
        return found->second;
    });
}

ObjectPtr<IMatrix> GraphController::GetInput(const char* name) {
    if (!CheckName(this, name, "Invalid node name")) {
        return nullptr;
    }
    // Set on every call with a valid name, even for an input that exists, because the caller can
    // write through the returned matrix unseen.
    newInputData_ = true;
    return Guard([&]() -> ObjectPtr<IMatrix> {
        if (const ControllerInput* input = FindById(inputs_, HashString(name))) {
            return input->Matrix;
        }
        inputs_.push_back({Intern(name), ObjectFactory::MakeObject<MatrixWrapper>()});
        return inputs_.back().Matrix;
    });
}

void GraphController::RequestOutput(const char* name, int32_t expectedRows) {
    if (!CheckName(this, name, "Invalid node name")) {
        return;
    }
    if (OutputRequest* request = FindById(outputRequests_, HashString(name))) {
        // A repeated request changes the row count in place, so an output is listed once and keeps
        // its position.
        request->Rows = expectedRows;
    } else {
        Guard([&] { outputRequests_.push_back({Intern(name), expectedRows}); });
    }
}

ObjectPtr<IMatrix> GraphController::GetOutput(const char* name) {
    if (!CheckName(this, name, "Invalid node name")) {
        return nullptr;
    }
    const OutputRecord* output = FindById(outputs_, HashString(name));
    return output ? output->ReadOnlyView.Get() : nullptr;
}

bool GraphController::HaveNewOutputData() {
    // Reading clears the flag: after a delivery on new input the first call gives true and the
    // next gives false.
    return std::exchange(newOutputData_, false);
}

ObjectPtr<IMatrix> GraphController::GetOutputRW(uint32_t nameHash) {
    // Output counts as new only while the input flag is set, so a delivery without new input turns
    // this back to false.
    newOutputData_ = newInputData_;
    return Guard([&]() -> ObjectPtr<IMatrix> {
        if (OutputRecord* output = FindById(outputs_, nameHash)) {
            output->DeliveredInRun = run_;
            return output->ReadWriteView;
        }
        const auto data = ObjectFactory::MakeObject<MatrixWrapper>();
        // The read-only view points at the matrix inside `data` and does not own it, which is why
        // `ClearData` detaches it before the records go. The name's text stays null, as only the
        // hash is known here.
        const auto view = ObjectFactory::MakeObject<MatrixWrapper>(MatrixWrapperCInfo{&data->GetMatrix()});
        outputs_.push_back({{nameHash, nullptr}, run_, data, view});
        return data;
    });
}

ObjectPtr<IMatrix> GraphController::GetOutputRW(const char* name) {
    return CheckName(this, name, "Invalid node name") ? GetOutputRW(HashString(name)) : nullptr;
}

void GraphController::Reset() {
    ClearData();
    newOutputData_ = false;
    newInputData_ = false;
    inputRowCount_ = 0;
}

void GraphController::ClearData() {
    // Must precede the clearing: a caller may still hold a view, and the matrix it points at can
    // be freed with its record.
    for (const OutputRecord& output : outputs_) {
        output.ReadOnlyView->Detach();
    }
    inputs_.clear();
    outputRequests_.clear();
    outputs_.clear();
}

void GraphController::UpdateInputRowCount() {
    inputRowCount_ = 0;
    for (const ControllerInput& input : inputs_) {
        const int32_t rows = input.Matrix->RowCount();
        if (rows > 0 && rows != inputRowCount_) {
            // The first positive count is taken and a different one turns it into -1, which then
            // stays. Rows 4, 0, 4 give 4, and rows 4, 8, 4 give 4, -1, -1.
            inputRowCount_ = inputRowCount_ == 0 ? rows : -1;
        }
    }
}

const FloatMatrix* GraphController::GetDeliveredOutput(uint32_t nameHash) const {
    const OutputRecord* output = FindById(outputs_, nameHash);
    return output && output->DeliveredInRun == run_ ? &output->ReadWriteView->GetMatrix() : nullptr;
}

FloatMatrix* GraphController::FindOutputMatrix(uint32_t nameHash) {
    OutputRecord* output = FindById(outputs_, nameHash);
    return output ? TakeOutputMatrix(*output) : nullptr;
}

// The pointer is good until `GetOutputRW` adds an output or `ClearData` empties the list.
GraphController::OutputRecord* GraphController::FindOutputRecord(uint32_t nameHash) {
    return FindById(outputs_, nameHash);
}

// The id from `Add` has to equal `HashString(name)`, since lookups search by that hash.
NodeName GraphController::Intern(const char* name) {
    const uint32_t id = names_.Add(name);
    return {id, names_.Find(id)};
}

}  // namespace Brackenwold
