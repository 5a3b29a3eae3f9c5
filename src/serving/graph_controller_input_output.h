#pragma once

#include <string>

#include "brackenwold/serving.h"
#include "core/object.h"
#include "core/report.h"

namespace Brackenwold {

/// A controller's names under one prefix. The controller keeps its views, so a view holds no reference back and is
/// told when the controller goes.
class GraphControllerInputOutput final : public Implements<GraphControllerInputOutput, Object, IGraphInputOutput> {
public:
    GraphControllerInputOutput(IGraphInputOutput& controller, std::string prefix);

    ObjectPtr<IGraphInputOutput> GetGraphComponent(const char* name) override;
    ObjectPtr<IMatrix> GetInput(const char* name) override;
    void RequestOutput(const char* name, int32_t expectedRows) override;
    ObjectPtr<IMatrix> GetOutput(const char* name) override;

    void ForgetController() { controller_ = nullptr; }

private:
    /// Puts `name` behind the prefix in `fullName_`. False, after a report, when the call cannot be forwarded.
    bool Prefix(const char* name, const char* refusal, SourceLocation where = {});

    IGraphInputOutput* controller_;
    const size_t prefixLength_;
    std::string fullName_;
};

}  // namespace Brackenwold
