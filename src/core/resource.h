#pragma once

#include <string>

#include "brackenwold/resource.h"
#include "core/object.h"

namespace Brackenwold {

/// Loads and saves an object as one byte-stream asset, through the derived class's `Serialize` and `Deserialize`.
class Resource : public Implements<Resource, Object, IResource> {
public:
    static bool ValidateParameters(const ResourceCInfo& /*info*/) { return true; }

    const char* GetResourceName() const override { return resourceName_.c_str(); }
    ResultCode GetLastLoadResult() const final { return lastLoadResult_; }
    ResultCode Load(const char* suffix) final;
    ResultCode Save(const char* suffix) final;

protected:
    explicit Resource(const ResourceCInfo& info);

    std::string MakeResourceName(const char* suffix) const;

    /// The work of `Load` and `Save`, for a resource that is stored differently. `Load` remembers the result.
    virtual ResultCode LoadResource(const char* suffix);
    virtual ResultCode SaveResource(const char* suffix);

private:
    std::string resourceName_;
    ResultCode lastLoadResult_ = ResultCode::Success;
};

}  // namespace Brackenwold
