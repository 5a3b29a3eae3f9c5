#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "engine/vulkan/kernel_row.h"

namespace Brackenwold::Engine::Vulkan {

class Buffer;
class KernelDescriptorSet;

struct DispatchCommand {
    const KernelDefinition* Definition = nullptr;
    const KernelDescriptorSet* DescriptorSet = nullptr;
    /// In binding order, ending with the parameter block.
    std::array<const Buffer*, kMaxKernelOutputs + kMaxKernelConnections + 1> Bindings = {};
    /// Work groups along the columns and along the rows. The command list splits a dispatch that is larger than the
    /// device takes at once.
    uint32_t GroupsX = 0;
    uint32_t GroupsY = 0;

    friend bool operator==(const DispatchCommand&, const DispatchCommand&) = default;
};

/// Offsets and sizes are in bytes.
struct CopyCommand {
    const Buffer* Source = nullptr;
    uint64_t SourceOffset = 0;
    const Buffer* Destination = nullptr;
    uint64_t DestinationOffset = 0;
    uint64_t Size = 0;

    friend bool operator==(const CopyCommand&, const CopyCommand&) = default;
};

struct FillCommand {
    const Buffer* Destination = nullptr;
    uint64_t Size = 0;
    float Value = 0;

    friend bool operator==(const FillCommand&, const FillCommand&) = default;
};

/// One step of a kernel, as plain data: it holds all that a recording depends on, so a recording is good for exactly
/// as long as the commands compare equal.
struct KernelCommand {
    std::variant<DispatchCommand, CopyCommand, FillCommand> Action;
    /// A barrier separates the passes of a kernel. The commands of one pass must not overlap.
    int32_t Pass = 0;
    /// Counts towards `EngineSettings::CommandBufferWorkLimit`.
    int64_t Work = 0;

    friend bool operator==(const KernelCommand&, const KernelCommand&) = default;
};

}  // namespace Brackenwold::Engine::Vulkan
