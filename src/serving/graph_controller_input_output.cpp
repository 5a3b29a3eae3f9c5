/*
 * Forwards graph input and output calls to a controller with a fixed prefix before each node name.
 * The four forwarding methods first go through `Prefix`, which rewrites the shared `fullName_`
 * buffer, so its text holds only until the next call.
 */
#include "serving/graph_controller_input_output.h"

#include <utility>

#include "core/exception_barrier.h"
#include "serving/name_check.h"

namespace Brackenwold {

// `prefixLength_` is declared before `fullName_`, so the size is read before the move empties
// `prefix`.
GraphControllerInputOutput::GraphControllerInputOutput(IGraphInputOutput& controller, std::string prefix)
    : controller_(&controller), prefixLength_(prefix.size()), fullName_(std::move(prefix)) {}

ObjectPtr<IGraphInputOutput> GraphControllerInputOutput::GetGraphComponent(const char* name) {
    return Prefix(name, "Invalid component node name") ? controller_->GetGraphComponent(fullName_.c_str()) : nullptr;
}

ObjectPtr<IMatrix> GraphControllerInputOutput::GetInput(const char* name) {
    return Prefix(name, "Invalid node name") ? controller_->GetInput(fullName_.c_str()) : nullptr;
}

void GraphControllerInputOutput::RequestOutput(const char* name, int32_t expectedRows) {
    if (Prefix(name, "Invalid node name")) {
        controller_->RequestOutput(fullName_.c_str(), expectedRows);
    }
}

ObjectPtr<IMatrix> GraphControllerInputOutput::GetOutput(const char* name) {
    return Prefix(name, "Invalid node name") ? controller_->GetOutput(fullName_.c_str()) : nullptr;
}

bool GraphControllerInputOutput::Prefix(const char* name, const char* refusal, SourceLocation where) {
    if (!CheckName(this, name, refusal, where)) {
        return false;
    }
    if (!controller_) {
        ReportError(this, where) << "Invalid controller";
        return false;
    }
    // Cuts the former name and keeps the prefix: with prefix "arm/", "arm/left" becomes
    // "arm/hand". No separator is added.
    return Guard([&] { return fullName_.replace(prefixLength_, std::string::npos, name), true; }, where);
}

}  // namespace Brackenwold
