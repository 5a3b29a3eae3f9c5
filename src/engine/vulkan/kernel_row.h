#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <typeinfo>

#include "brackenwold/object.h"
#include "core/matrix.h"

namespace Brackenwold::Engine::Vulkan {

class Device;
class KernelDefinition;
class KernelInstance;
struct KernelInstanceCInfo;
struct KernelRow;

inline constexpr size_t kMaxKernelConnections = 4;
inline constexpr size_t kMaxKernelOutputs = 2;
/// The edge of a work group. It equals the padding of a matrix, so every invocation has an element of its own.
inline constexpr int32_t kLocalSize = Eigen::kMatrixPadding;

/// A list inside a row. Too many items do not compile.
template <class T, size_t Capacity>
class RowList {
public:
    constexpr RowList(std::initializer_list<T> items) {
        for (const T& item : items) {
            items_.at(size_++) = item;
        }
    }

    constexpr size_t size() const { return size_; }
    constexpr const T* begin() const { return items_.data(); }
    constexpr const T* end() const { return items_.data() + size_; }
    constexpr const T& operator[](size_t index) const { return items_[index]; }

private:
    std::array<T, Capacity> items_{};
    size_t size_ = 0;
};

enum class ConnectionRole : uint8_t {
    /// Must be given, runs before the kernel and has a binding.
    Bound,
    /// Runs before the kernel, which reads only its shape.
    Registered,
    /// Gives at most its shape, and need not run.
    Held,
};

struct ConnectionSlot {
    const char* Name = nullptr;
    ConnectionRole Role = ConnectionRole::Held;
};

constexpr ConnectionSlot Bound(const char* name) {
    return {name, ConnectionRole::Bound};
}
constexpr ConnectionSlot Registered(const char* name) {
    return {name, ConnectionRole::Registered};
}
constexpr ConnectionSlot Held(const char* name) {
    return {name, ConnectionRole::Held};
}

/// Where a (columns, rows) pair of the parameter block comes from.
struct ExtentSource {
    bool IsOutput = false;
    size_t Index = 0;
};

constexpr ExtentSource Output(size_t index) {
    return {true, index};
}
constexpr ExtentSource Connection(size_t index) {
    return {false, index};
}

/// One 32-bit word of a parameter block, fixed when the kernel is made.
class KernelWord {
public:
    KernelWord(int32_t value) : bits_(static_cast<uint32_t>(value)) {}
    KernelWord(float value) : bits_(std::bit_cast<uint32_t>(value)) {}

    uint32_t Bits() const { return bits_; }

private:
    uint32_t bits_;
};

/// What a shape rule reads and writes.
struct KernelShapes {
    /// The shapes of the row's connections, in its order.
    std::array<MatrixShape, kMaxKernelConnections> In;
    std::span<const KernelWord> Words;

    /// The rule sets `Out[0]`, unless the kernel works in place. `Out[1]` and `Dispatch` follow it if left alone.
    std::array<MatrixShape, kMaxKernelOutputs> Out;
    MatrixShape Dispatch;

    int32_t Word(size_t index) const { return static_cast<int32_t>(Words[index].Bits()); }
};

/// Runs before every execution, and logs why when it refuses. Empty and oversized outputs are refused for it.
using KernelShapeRule = bool (*)(KernelShapes&);

template <size_t Index>
bool SameShapeAs(KernelShapes& shapes) {
    shapes.Out[0] = std::get<Index>(shapes.In);
    return true;
}

/// The named classes of a kernel; `BRACKENWOLD_KERNEL` supplies them.
struct KernelClasses {
    const std::type_info* InstanceType = nullptr;
    ClassId InstanceId = 0;
    ClassId DefinitionId = 0;
    ObjectPtr<KernelDefinition> (*MakeDefinition)(Device&, const KernelRow&) = nullptr;
    ObjectPtr<KernelInstance> (*MakeInstance)(const KernelInstanceCInfo&) = nullptr;
};

/// `Outputs` of a kernel that adds into the buffer of its first connection, which is then its output 0.
inline constexpr size_t kInPlace = 0;

/// All that sets one shader kernel apart. Its bindings are its own outputs, its bound connections and, last, its
/// parameter block: the `Extents`, then the words that the chain gave it.
struct KernelRow {
    const char* EntryPoint = nullptr;
    KernelClasses Classes = {};
    /// A reduction binds an output and an input for each of its `Outputs`.
    bool IsReduction = false;

    /// The shader's file name without its ending.
    const char* Module = nullptr;
    RowList<ConnectionSlot, kMaxKernelConnections> Connections = {};
    size_t Outputs = 1;
    RowList<ExtentSource, kMaxKernelOutputs + kMaxKernelConnections> Extents = {Output(0)};
    KernelShapeRule Shape = SameShapeAs<0>;
    /// With 1 or 2, the size of the first or second connection multiplies the work estimate of a dispatch.
    size_t WorkInput = 0;

    constexpr size_t StorageBindingCount() const {
        size_t count = Outputs;
        for (const ConnectionSlot& slot : Connections) {
            count += slot.Role == ConnectionRole::Bound ? 1 : 0;
        }
        return IsReduction ? 2 * Outputs : count;
    }
};

}  // namespace Brackenwold::Engine::Vulkan
