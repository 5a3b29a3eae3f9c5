#pragma once

#include <cstdint>

#include "core/matrix.h"

namespace Brackenwold::Engine::Vulkan {

class Buffer;
class KernelInstance;

/// One output of a kernel: another kernel's input, an operation's value or a gradient. The execution graph owns the
/// kernel. A connection without one stands for a failure.
struct KernelConnection {
    KernelInstance* Kernel = nullptr;
    int32_t Index = 0;

    explicit operator bool() const { return Kernel != nullptr; }
    /// Another output of the same kernel.
    KernelConnection Output(int32_t index) const { return {Kernel, index}; }

    Buffer& GetBuffer() const;
    /// As of the kernel's last update; 0 x 0 without a kernel.
    MatrixShape GetShape() const;
};

}  // namespace Brackenwold::Engine::Vulkan
