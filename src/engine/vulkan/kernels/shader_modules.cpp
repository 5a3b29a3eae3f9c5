/*
 * Finds the words of an embedded shader by scanning the table for its name; the first match wins,
 * and the span returned refers to the embedded words themselves.
 */
#include "engine/vulkan/kernels/shader_modules.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

struct EmbeddedModule {
    std::string_view Name;
    std::span<const uint32_t> Words;
};

// Written by cmake/shaders.cmake; defines kEmbeddedModules.
#include "embedded_modules.inc"

}  // namespace

std::span<const uint32_t> FindShaderModule(std::string_view name) {
    for (const EmbeddedModule& module : kEmbeddedModules) {
        if (module.Name == name)
            return module.Words;
    }
    return {};
}

}  // namespace Brackenwold::Engine::Vulkan
