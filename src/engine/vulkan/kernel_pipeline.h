#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/vulkan/vulkan_api.h"

namespace Brackenwold::Engine::Vulkan {

/// Room for a fixed number of one kernel's descriptor sets.
struct KernelDescriptorSetPool {
    static constexpr uint32_t kSize = 128;

    vk::UniqueDescriptorPool Handle;
    /// Counted here, because asking a full pool for a set is an error under Vulkan 1.0.
    uint32_t SetsInUse = 0;
};

/// One set, which is freed in its pool when it is destroyed.
class KernelDescriptorSet {
public:
    KernelDescriptorSet(std::shared_ptr<KernelDescriptorSetPool> pool, vk::UniqueDescriptorSet handle)
        : pool_(std::move(pool)), handle_(std::move(handle)) {
        ++pool_->SetsInUse;
    }
    ~KernelDescriptorSet() { --pool_->SetsInUse; }

    vk::DescriptorSet GetDescriptorSet() const { return *handle_; }

private:
    const std::shared_ptr<KernelDescriptorSetPool> pool_;
    const vk::UniqueDescriptorSet handle_;
};

/// The Vulkan objects of a `KernelDefinition`.
struct KernelPipeline {
    vk::UniqueShaderModule ShaderModule;
    vk::UniqueDescriptorSetLayout DescriptorSetLayout;
    vk::UniquePipelineLayout Layout;
    vk::UniquePipeline Handle;
    /// Oldest first.
    std::vector<std::shared_ptr<KernelDescriptorSetPool>> Pools;
};

}  // namespace Brackenwold::Engine::Vulkan
