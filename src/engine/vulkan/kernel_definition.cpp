/*
 * Compiles one kernel row into a Vulkan compute pipeline, then creates kernel instances and
 * descriptor sets for it. `Initialize` has to succeed first: its four steps run in a fixed order,
 * because the later ones use handles that the earlier ones have stored in `pipeline_`, and it
 * stops at the first failure. Descriptor sets are allocated on demand from a list of pools that
 * grows when all of them are full.
 */
#include "engine/vulkan/kernel_definition.h"

#include <algorithm>
#include <array>

#include "engine/vulkan/device.h"
#include "engine/vulkan/kernel_instance.h"
#include "engine/vulkan/kernel_pipeline.h"
#include "engine/vulkan/kernels/shader_modules.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// Whether a SPIR-V module declares the Int64 capability. Capabilities are the first instructions after the header.
bool UsesInt64(std::span<const uint32_t> code) {
    constexpr size_t kHeaderWords = 5;
    // In SPIR-V the first word of an instruction holds its length in words above its opcode: this
    // one is two words long with opcode 17.
    constexpr uint32_t kOpCapability = 0x00020011;
    constexpr uint32_t kInt64 = 11;
    // Steps over two-word instructions and stops at the first that is no capability. With Int64 as
    // the second one, the header takes words 0 to 4, the pairs start at 5 and 7, and word 8
    // matches. The bound also covers empty or cut-off code.
    for (size_t i = kHeaderWords; i + 1 < code.size() && code[i] == kOpCapability; i += 2) {
        if (code[i + 1] == kInt64) {
            return true;
        }
    }
    return false;
}

}  // namespace

KernelDefinition::KernelDefinition(Device& device, const KernelRow& row)
    : device_(device), row_(row), pipeline_(std::make_unique<KernelPipeline>()) {}

// Defined here because the unique pointer can only delete a `KernelPipeline` where that type is
// complete, which takes `kernel_pipeline.h`.
KernelDefinition::~KernelDefinition() = default;

bool KernelDefinition::Initialize() {
    return CreateShaderModule() && CreateDescriptorSetLayout() && CreatePipelineLayout() && CreatePipeline();
}

ObjectPtr<KernelInstance> KernelDefinition::CreateInstance(std::span<const KernelConnection> connections,
                                                           std::span<const KernelWord> words) {
    return row_.Classes.MakeInstance({this, connections, words});
}

bool KernelDefinition::CreateShaderModule() {
    const DeviceResources& device = device_.Resources();
    const std::span<const uint32_t> code = FindShaderModule(row_.Module);
    if (code.empty()) {
        ReportError<KernelDefinition>() << "Invalid code";
        return false;
    }
    // Handing a driver a module that needs a feature it lacks is undefined, not an error.
    const char* failure = "Could not create shader module.";
    if (UsesInt64(code) && !device.Features.shaderInt64) {
        // No Vulkan call has failed here; the error code sends this case down the same path as one
        // that had.
        return Succeeded(vk::Result::eErrorFeatureNotPresent, typeid(KernelDefinition), failure);
    }
    // Vulkan wants the size in bytes, so 10 words are passed as 40.
    return Take(pipeline_->ShaderModule,
                device.Handle->createShaderModuleUnique({{}, code.size_bytes(), code.data()}, nullptr, device.Api),
                typeid(KernelDefinition), failure);
}

bool KernelDefinition::CreateDescriptorSetLayout() {
    const DeviceResources& device = device_.Resources();
    const auto storageCount = static_cast<uint32_t>(row_.StorageBindingCount());
    const char* failure = "Failed to create descriptor set layout.";
    if (storageCount > device.Properties.limits.maxPerStageDescriptorStorageBuffers) {
        return Succeeded(vk::Result::eErrorTooManyObjects, typeid(*this), failure);
    }

    std::vector<vk::DescriptorSetLayoutBinding> bindings;
    // Runs up to and including `storageCount`, which adds the parameter block as the last binding.
    // Three storage buffers take bindings 0 to 2 and the uniform buffer takes 3, the order that
    // `DispatchCommand::Bindings` follows.
    for (uint32_t i = 0; i <= storageCount; ++i) {
        const auto type = i < storageCount ? vk::DescriptorType::eStorageBuffer : vk::DescriptorType::eUniformBuffer;
        bindings.emplace_back(i, type, 1, vk::ShaderStageFlagBits::eCompute);
    }
    return Take(pipeline_->DescriptorSetLayout,
                device.Handle->createDescriptorSetLayoutUnique({{}, bindings}, nullptr, device.Api), typeid(*this),
                failure);
}

bool KernelDefinition::CreatePipelineLayout() {
    const DeviceResources& device = device_.Resources();
    const vk::PipelineLayoutCreateInfo info({}, 1, &*pipeline_->DescriptorSetLayout);
    return Take(pipeline_->Layout, device.Handle->createPipelineLayoutUnique(info, nullptr, device.Api),
                typeid(KernelDefinition), "Could not create pipeline layout.");
}

bool KernelDefinition::CreatePipeline() {
    const DeviceResources& device = device_.Resources();
    const std::array<uint32_t, 3> workGroupSize = {kLocalSize, kLocalSize, 1};
    std::array<vk::SpecializationMapEntry, 3> constants;
    for (uint32_t i = 0; i < constants.size(); ++i) {
        // Constants 0, 1 and 2 are the work-group size in x, y and z, at byte offsets 0, 4 and 8.
        constants[i] = vk::SpecializationMapEntry(i, i * uint32_t{sizeof(uint32_t)}, sizeof(uint32_t));
    }
    const vk::SpecializationInfo specialization(constants.size(), constants.data(), sizeof(workGroupSize),
                                                workGroupSize.data());
    const vk::PipelineShaderStageCreateInfo stage({}, vk::ShaderStageFlagBits::eCompute, *pipeline_->ShaderModule,
                                                  row_.EntryPoint, &specialization);
    // Lets a dispatch too large for the device go in pieces whose work-group ids continue where the last one ended.
    const vk::PipelineCreateFlags flags =
        device.DispatchBase ? vk::PipelineCreateFlagBits::eDispatchBase : vk::PipelineCreateFlags();
    return Take(pipeline_->Handle,
                device.Handle->createComputePipelineUnique({}, {flags, stage, *pipeline_->Layout}, nullptr, device.Api),
                typeid(KernelDefinition), "Could not create pipeline.");
}

bool KernelDefinition::CreateDescriptorPool() {
    const DeviceResources& device = device_.Resources();
    constexpr uint32_t kSets = KernelDescriptorSetPool::kSize;
    const std::array<vk::DescriptorPoolSize, 2> sizes = {{
        {vk::DescriptorType::eStorageBuffer, static_cast<uint32_t>(row_.StorageBindingCount()) * kSets},
        {vk::DescriptorType::eUniformBuffer, kSets},
    }};
    // Each set is freed on its own when its unique handle goes, which Vulkan allows only with this
    // flag.
    const vk::DescriptorPoolCreateInfo info(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet, kSets, sizes);

    auto pool = std::make_shared<KernelDescriptorSetPool>();
    if (!Take(pool->Handle, device.Handle->createDescriptorPoolUnique(info, nullptr, device.Api), typeid(*this),
              "Failed to create descriptor pool.")) {
        return false;
    }
    pipeline_->Pools.push_back(std::move(pool));
    return true;
}

std::shared_ptr<KernelDescriptorSet> KernelDefinition::AllocateDescriptorSet() {
    auto& pools = pipeline_->Pools;
    const auto withRoom = std::find_if(
        pools.begin(), pools.end(), [](const auto& pool) { return pool->SetsInUse < KernelDescriptorSetPool::kSize; });
    // Kept as an index, because adding a pool may invalidate the iterator. With no room anywhere
    // it equals the old pool count, which is just where `CreateDescriptorPool` puts the new pool.
    const auto index = static_cast<size_t>(withRoom - pools.begin());
    if (index == pools.size() && !CreateDescriptorPool()) {
        return nullptr;
    }

    const DeviceResources& device = device_.Resources();
    const vk::DescriptorSetAllocateInfo info(*pools[index]->Handle, 1, &*pipeline_->DescriptorSetLayout);
    // One layout asks for one set, so `front` is there once `Take` has succeeded.
    std::vector<vk::UniqueDescriptorSet> sets;
    if (!Take(sets, device.Handle->allocateDescriptorSetsUnique(info, device.Api), typeid(KernelDescriptorSetPool),
              "Could not create descriptor set.", "AllocateOne")) {
        return nullptr;
    }
    return std::make_shared<KernelDescriptorSet>(pools[index], std::move(sets.front()));
}

}  // namespace Brackenwold::Engine::Vulkan
