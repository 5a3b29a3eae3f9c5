#pragma once

#include <span>
#include <vector>

namespace Brackenwold::Engine::Vulkan {

class Buffer;
class KernelInstance;
class MemoryManager;

/// Kernels that don't depend on each other, and so run without barriers between them.
using KernelLayer = std::vector<KernelInstance*>;

/// When each buffer of an execution graph is alive, so that those whose lives don't overlap can share memory.
class MemoryGraph {
public:
    /// `layers` are in execution order. `pinned` buffers are read after the last layer, and may belong to no kernel.
    MemoryGraph(std::span<const KernelLayer> layers, std::span<Buffer* const> pinned);

    /// Binds every buffer anew. False after a log line.
    [[nodiscard]] bool AllocateMemory(MemoryManager& manager) const;
    /// Uploads all that the host writes. None of it may be skipped as unchanged, since later layers and other graphs
    /// reuse its memory.
    [[nodiscard]] bool WriteBuffers() const;

private:
    struct Step {
        std::vector<Buffer*> Allocations;
        std::vector<Buffer*> Releases;
    };

    /// Alive from before the first layer.
    std::vector<Buffer*> hostWritten_;
    /// One for each layer, and one for what follows the last.
    std::vector<Step> steps_;
};

}  // namespace Brackenwold::Engine::Vulkan
