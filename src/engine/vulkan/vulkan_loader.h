#pragma once

#include <vulkan/vulkan_core.h>

namespace Brackenwold::Engine::Vulkan {

/// The function through which every new device finds all the others; null on a machine without the Vulkan loader.
/// The loader is opened on first use and stays open. Whoever needs to watch the calls may put a wrapper here.
PFN_vkGetInstanceProcAddr& VulkanLoaderEntryPoint();

}  // namespace Brackenwold::Engine::Vulkan
