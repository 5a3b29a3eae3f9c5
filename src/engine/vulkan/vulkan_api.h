#pragma once

// Only for the few files that call Vulkan: vulkan.hpp takes seconds to compile.
//
// Nothing is linked and there is no global dispatch table, so every call names the table of its device. Results are
// neither thrown nor asserted: the caller examines each.
#define VK_NO_PROTOTYPES
#define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 1
#define VULKAN_HPP_ENABLE_DYNAMIC_LOADER_TOOL 0
#define VULKAN_HPP_NO_DEFAULT_DISPATCHER
#define VULKAN_HPP_NO_EXCEPTIONS
#define VULKAN_HPP_ASSERT_ON_RESULT(condition) static_cast<void>(condition)
#define VULKAN_HPP_NO_SETTERS
#define VULKAN_HPP_NO_SPACESHIP_OPERATOR
#include <vulkan/vulkan.hpp>

#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "core/report.h"

namespace Brackenwold::Engine::Vulkan {

class MemoryBlock;

/// The Vulkan objects that belong to no kernel and no buffer. A device reset replaces them as a whole.
struct DeviceResources {
    vk::DispatchLoaderDynamic Api;
    vk::UniqueInstance Instance;
    vk::PhysicalDeviceProperties Properties;
    vk::PhysicalDeviceMemoryProperties MemoryProperties;
    /// The optional features that are enabled.
    vk::PhysicalDeviceFeatures Features;
    /// Whether a dispatch may start past the first work group (Vulkan 1.1), so that one with more work groups than
    /// the device takes at once can be recorded in pieces.
    bool DispatchBase = false;
    vk::UniqueDevice Handle;
    vk::Queue Queue;
    vk::UniqueCommandPool CommandPool;
};

/// Whether a call succeeded. A failure is logged as `message`, " Error: " and the result's name.
inline bool Succeeded(vk::Result result, const std::type_info& reporter, std::string_view message,
                      SourceLocation where = {}) {
    if (result != vk::Result::eSuccess) {
        Report(LogLevel::Error, &reporter, where) << message << " Error: " << vk::to_string(result);
    }
    return result == vk::Result::eSuccess;
}

/// `Succeeded` for a call that makes something, which goes to `value`.
template <class T>
bool Take(T& value, vk::ResultValue<T>&& made, const std::type_info& reporter, std::string_view message,
          SourceLocation where = {}) {
    if (!Succeeded(made.result, reporter, message, where)) {
        return false;
    }
    value = std::move(made.value);
    return true;
}

/// A `Buffer`'s handle and its place in a block of device memory, which it keeps alive.
struct BufferAllocation {
    std::shared_ptr<MemoryBlock> Block;
    uint64_t Offset = 0;
    vk::UniqueBuffer Handle;
};

}  // namespace Brackenwold::Engine::Vulkan
