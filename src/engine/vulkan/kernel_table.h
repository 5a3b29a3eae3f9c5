#pragma once

#include <vector>

#include "core/object_factory.h"
#include "engine/vulkan/kernel_definition.h"
#include "engine/vulkan/kernel_row.h"
#include "engine/vulkan/reduction_kernel_instance.h"
#include "engine/vulkan/shader_kernel_instance.h"

/// Declares a shader kernel by its entry point and the fields of its `KernelRow` from `Module` on:
///
///     BRACKENWOLD_KERNEL(ReluGradKernel, .Module = "relu", .Connections = {Bound("G"), Bound("A")});
///
/// gives the row `kReluGradKernel` and the classes `ReluGradKernelInstance` and `ReluGradKernelDefinition`, which add
/// nothing to their bases but a class id and a name in the log.
#define BRACKENWOLD_KERNEL(Name, ...) BRACKENWOLD_KERNEL_ON(ShaderKernelInstance, Name, __VA_ARGS__)

#define BRACKENWOLD_KERNEL_ON(InstanceBase, Name, ...)                                                     \
    class Name##Instance final : public Implements<Name##Instance, InstanceBase> {                         \
    public:                                                                                                \
        explicit Name##Instance(const KernelInstanceCInfo& info) : Implements(info) {}                     \
    };                                                                                                     \
    class Name##Definition final : public Implements<Name##Definition, KernelDefinition> {                 \
    public:                                                                                                \
        Name##Definition(Device& device, const KernelRow& row) : Implements(device, row) {}                \
    };                                                                                                     \
    extern constexpr KernelRow k##Name = {                                                                 \
        .EntryPoint = #Name, .Classes = KernelClassesOf<Name##Instance, Name##Definition>(), __VA_ARGS__}; \
    static const KernelTableEntry k##Name##Entry(k##Name)

namespace Brackenwold::Engine::Vulkan {

// The rows that chains of several families use.
extern const KernelRow kSquareKernel, kSqrtKernel;

/// Enters a row in the table while the library loads.
class KernelTableEntry {
public:
    explicit KernelTableEntry(const KernelRow& row) noexcept : row_(row), next_(std::exchange(first_, this)) {}

    /// Every shader kernel of the library, in no particular order.
    static std::vector<const KernelRow*> AllRows() {
        std::vector<const KernelRow*> rows;
        for (const KernelTableEntry* entry = first_; entry; entry = entry->next_) {
            rows.push_back(&entry->row_);
        }
        return rows;
    }

private:
    static inline constinit const KernelTableEntry* first_ = nullptr;

    const KernelRow& row_;
    const KernelTableEntry* next_;
};

template <class Instance, class Definition>
constexpr KernelClasses KernelClassesOf() {
    return {&typeid(Instance), Instance::GetClassId(), Definition::GetClassId(),
            [](Device& device, const KernelRow& row) -> ObjectPtr<KernelDefinition> {
                return ObjectFactory::MakeObject<Definition>(device, row);
            },
            [](const KernelInstanceCInfo& info) -> ObjectPtr<KernelInstance> {
                return ObjectFactory::MakeValidObject<Instance>(info);
            }};
}

}  // namespace Brackenwold::Engine::Vulkan
