#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/vulkan/kernel_definition.h"
#include "engine/vulkan/kernel_instance.h"

namespace Brackenwold::Engine::Vulkan {

/// Whether every bound connection of the row was given. The first that is missing is logged in the kernel's name.
bool HasBoundConnections(const KernelInstanceCInfo& info, SourceLocation where = {});

/// Every kernel that is one dispatch. Its row says all the rest.
class ShaderKernelInstance : public KernelInstance {
public:
    static bool ValidateParameters(const KernelInstanceCInfo& info) { return HasBoundConnections(info); }

    bool Initialize() override;

protected:
    explicit ShaderKernelInstance(const KernelInstanceCInfo& info);

private:
    bool Plan() override;
    bool UpdateKernelShape(KernelShapes& shapes);

    const ObjectPtr<KernelDefinition> definition_;
    const KernelRow& row_;
    std::array<KernelConnection, kMaxKernelConnections> connections_;
    const std::vector<KernelWord> words_;
    std::vector<uint32_t> block_;
    std::shared_ptr<KernelDescriptorSet> descriptorSet_;
    DispatchCommand dispatch_;
};

}  // namespace Brackenwold::Engine::Vulkan
