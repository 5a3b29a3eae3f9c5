/*
 * Works out the first and last step at which each buffer is used, then replays those steps against
 * the memory manager, binding at the first and releasing at the last. The plan is made once in the
 * constructor and can be replayed. WriteBuffers needs a successful AllocateMemory before it, which
 * gives the buffers their memory.
 */
#include "engine/vulkan/memory_graph.h"

#include <algorithm>
#include <unordered_map>

#include "core/scope_guard.h"
#include "engine/vulkan/kernel_instance.h"
#include "engine/vulkan/memory_manager.h"

namespace Brackenwold::Engine::Vulkan {

MemoryGraph::MemoryGraph(std::span<const KernelLayer> layers, std::span<Buffer* const> pinned)
    : steps_(layers.size() + 1) {
    std::vector<Buffer*> buffers;
    std::unordered_map<const Buffer*, size_t> lastUses;
    const auto use = [&](Buffer* buffer, size_t step) {
        // Insertion succeeds at the first use alone; later uses just move the last step forward.
        // With three layers, a buffer used in layers 0 and 2 is allocated at step 0 and released
        // at step 2.
        if (lastUses.insert_or_assign(buffer, step).second) {
            buffers.push_back(buffer);
            (buffer->Usage() == BufferUsage::CpuToGpu ? hostWritten_ : steps_[step].Allocations).push_back(buffer);
        }
    };

    // Lives follow buffers, not their owners: a kernel that works in place hands on a buffer that another owns.
    for (size_t step = 0; step < layers.size(); ++step) {
        for (const KernelInstance* kernel : layers[step]) {
            for (const auto& buffer : kernel->Buffers()) {
                use(buffer.get(), step);
            }
            for (const KernelConnection& input : kernel->Inputs()) {
                use(&input.GetBuffer(), step);
            }
        }
    }
    // The extra step lies behind all layers, so no layer can take over a pinned buffer's range.
    for (Buffer* buffer : pinned) {
        use(buffer, layers.size());
    }
    for (Buffer* buffer : buffers) {
        steps_[lastUses[buffer]].Releases.push_back(buffer);
    }
}

bool MemoryGraph::AllocateMemory(MemoryManager& manager) const {
    // The guard also ends the plan when a bind fails halfway.
    const ScopeGuard endPlan([&] { manager.ResetBlocks(); });
    const auto bindAll = [&](const std::vector<Buffer*>& buffers) {
        return std::all_of(buffers.begin(), buffers.end(), [&](Buffer* buffer) { return manager.Bind(*buffer); });
    };

    if (!bindAll(hostWritten_)) {
        return false;
    }
    for (const Step& step : steps_) {
        if (!bindAll(step.Allocations)) {
            return false;
        }
        // Releases follow all binds of the step, so kernels of one layer, which run without
        // barriers, never share a range.
        for (const Buffer* buffer : step.Releases) {
            MemoryManager::ReleaseRange(*buffer);
        }
    }
    return true;
}

bool MemoryGraph::WriteBuffers() const {
    return std::all_of(hostWritten_.begin(), hostWritten_.end(), [](Buffer* buffer) { return buffer->WriteData(); });
}

}  // namespace Brackenwold::Engine::Vulkan
