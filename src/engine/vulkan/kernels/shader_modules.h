#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Brackenwold::Engine::Vulkan {

/// The SPIR-V words that the build made of shaders/<name>.comp; empty when there is no such module. They live as long
/// as the library is loaded.
std::span<const uint32_t> FindShaderModule(std::string_view name);

}  // namespace Brackenwold::Engine::Vulkan
