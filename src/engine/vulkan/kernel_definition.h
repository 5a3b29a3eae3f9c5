#pragma once

#include <memory>
#include <span>

#include "core/object.h"
#include "engine/vulkan/kernel_connection.h"
#include "engine/vulkan/kernel_row.h"

namespace Brackenwold::Engine::Vulkan {

class KernelDescriptorSet;
struct KernelPipeline;

/// What a shader kernel is made from.
struct KernelInstanceCInfo {
    KernelDefinition* Definition = nullptr;
    /// In the order of the definition's row.
    std::span<const KernelConnection> Connections;
    std::span<const KernelWord> Words;

    /// The empty connection where none was given.
    KernelConnection Connection(size_t index) const {
        return index < Connections.size() ? Connections[index] : KernelConnection{};
    }
};

/// The compiled form of one row: its pipeline, and the pools from which its instances take descriptor sets. It must
/// be gone before the device's resources are.
class KernelDefinition : public Implements<KernelDefinition, Object> {
public:
    ~KernelDefinition() override;

    [[nodiscard]] bool Initialize();
    const KernelRow& Row() const { return row_; }
    const KernelPipeline& Pipeline() const { return *pipeline_; }

    /// Null, after a log line, when a bound connection is missing. The instance is not initialised.
    ObjectPtr<KernelInstance> CreateInstance(std::span<const KernelConnection> connections,
                                             std::span<const KernelWord> words);
    /// Null on failure. The set goes back to its pool with its last owner.
    std::shared_ptr<KernelDescriptorSet> AllocateDescriptorSet();

protected:
    KernelDefinition(Device& device, const KernelRow& row);

private:
    bool CreateShaderModule();
    bool CreateDescriptorSetLayout();
    bool CreatePipelineLayout();
    bool CreatePipeline();
    bool CreateDescriptorPool();

    Device& device_;
    const KernelRow& row_;
    std::unique_ptr<KernelPipeline> pipeline_;
};

}  // namespace Brackenwold::Engine::Vulkan
