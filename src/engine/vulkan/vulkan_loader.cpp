#include "engine/vulkan/vulkan_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Brackenwold::Engine::Vulkan {
namespace {

#if defined(_WIN32)
constexpr const char* kLoaderName = "vulkan-1.dll";
#elif defined(__APPLE__)
constexpr const char* kLoaderName = "libvulkan.1.dylib";
#else
constexpr const char* kLoaderName = "libvulkan.so.1";
#endif

constexpr const char* kEntryPointName = "vkGetInstanceProcAddr";

PFN_vkGetInstanceProcAddr OpenLoader() {
#ifdef _WIN32
    const HMODULE loader = LoadLibraryA(kLoaderName);
    return loader ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(GetProcAddress(loader, kEntryPointName)) : nullptr;
#else
    void* loader = dlopen(kLoaderName, RTLD_NOW | RTLD_LOCAL);
    return loader ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, kEntryPointName)) : nullptr;
#endif
}

}  // namespace

PFN_vkGetInstanceProcAddr& VulkanLoaderEntryPoint() {
    static PFN_vkGetInstanceProcAddr entryPoint = OpenLoader();
    return entryPoint;
}

}  // namespace Brackenwold::Engine::Vulkan
