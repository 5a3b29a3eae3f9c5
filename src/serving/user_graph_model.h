/*
 * Lets a host supply its own graph model as a table of functions, each of which gets the host's
 * UserData pointer back as its first argument.
 */
#pragma once

#include "brackenwold/serving.h"
#include "core/object.h"
#include "core/report.h"

namespace Brackenwold {

/// Hands each operation to the host, unchecked.
class UserGraphModel final : public Implements<UserGraphModel, Object, IGraphModel> {
public:
    // All six functions are required because the methods below call them without testing for null.
    // UserData is not checked, so a host may leave it null and receives it back as it is.
    static bool ValidateParameters(const UserGraphModelCInfo& info) {
        if (!info.ClearDataFunction || !info.AddDataFunction || !info.RequestOutputFunction || !info.ExecuteFunction ||
            !info.RetrieveOutputFunction || !info.ResetFunction) {
            ReportError<UserGraphModel>() << "Invalid parameters";
            return false;
        }
        return true;
    }

    explicit UserGraphModel(const UserGraphModelCInfo& info) : host_(info) {}

    void ClearData() override { host_.ClearDataFunction(host_.UserData); }
    void AddData(const char* name, IMatrix* data) override { host_.AddDataFunction(host_.UserData, name, data); }
    void RequestOutput(uint32_t requester, const char* name, int32_t expectedRows) override {
        host_.RequestOutputFunction(host_.UserData, requester, name, expectedRows);
    }
    void Execute() override { host_.ExecuteFunction(host_.UserData); }
    void RetrieveOutput(uint32_t requester, IGraphModelOutput* output) override {
        host_.RetrieveOutputFunction(host_.UserData, requester, output);
    }
    void Reset() override { host_.ResetFunction(host_.UserData); }

private:
    // A copy, so the host's own struct need not outlive the constructor call.
    const UserGraphModelCInfo host_;
};

}  // namespace Brackenwold
