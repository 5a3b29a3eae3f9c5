/*
 * Sets up the Vulkan instance, device, queue and command pool, and takes them down again, on
 * request, after a loss or at process exit. `CreateResources` builds everything in a local object
 * and hands it to the members only when each step has succeeded. `ResetDevice` first lets the
 * registered callbacks drop what they hold, then releases and creates anew. `lost_` is cleared
 * only by a successful creation, and `liveDevice` is set only while its resources exist, which the
 * exit handler relies on.
 */
#include "engine/vulkan/device.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/object_factory.h"
#include "engine/vulkan/memory_manager.h"
#include "engine/vulkan/vulkan_api.h"
#include "engine/vulkan/vulkan_loader.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

constexpr const char* kApplicationName = "Brackenwold";
constexpr uint32_t kApplicationVersion = 100;
/// Two 8 x 8 tiles of floats.
constexpr uint32_t kRequiredSharedMemory = 512;

constinit Device* liveDevice = nullptr;
constinit bool processIsExiting = false;

// Puts a function that does nothing in place of a Vulkan entry point. It returns a
// zero-initialized result, which for a `VkResult` is success.
template <class Result, class... Parameters>
void Disable(Result(VKAPI_PTR*& function)(Parameters...)) {
    function = [](Parameters...) { return Result(); };
}

template <class... Functions>
void DisableAll(Functions&... functions) {
    (Disable(functions), ...);
}

}  // namespace

Device::Device() = default;

Device::~Device() {
    ReleaseResources();
}

ObjectPtr<Device> Device::Create() {
    ObjectPtr<Device> device = ObjectFactory::MakeObject<Device>();
    return device->CreateResources() ? device : nullptr;
}

void Device::ResetDevice() {
    if (!lost_) {
        return;
    }
    // First, since a log handler may run a graph, and what that makes on the device must go too.
    Report(LogLevel::Info, &typeid(Device), {}) << "Resetting device";
    // The callbacks run while the old device still exists, so that what they release can be
    // destroyed on it.
    for (const auto& entry : resetCallbacks_) {
        entry.second();
    }
    ReleaseResources();
    // If this fails, `lost_` stays set and the next call tries again.
    CreateResources();
}

uint32_t Device::AddResetCallback(std::function<void()> callback) {
    resetCallbacks_.emplace(++lastResetCallbackId_, std::move(callback));
    return lastResetCallbackId_;
}

bool Device::CreatePhysicalDevice(DeviceResources& resources, uint32_t& queueFamilyIndex) {
    vk::DispatchLoaderDynamic& api = resources.Api;
    const PFN_vkGetInstanceProcAddr entryPoint = VulkanLoaderEntryPoint();
    if (!entryPoint) {
        ReportError<Device>() << "Could not load the Vulkan loader";
        return false;
    }
    // The function table is filled in three steps, here, with the instance and with the device,
    // because most entry points cannot be looked up before their instance exists.
    api.init(entryPoint);

    // A loader of Vulkan 1.0 may refuse any later version, and has no way to tell its own.
    uint32_t loaderVersion = VK_API_VERSION_1_0;
    if (!api.vkEnumerateInstanceVersion || api.vkEnumerateInstanceVersion(&loaderVersion) != VK_SUCCESS) {
        loaderVersion = VK_API_VERSION_1_0;
    }
    // Capped at 1.1: a 1.3 loader is asked for 1.1, a 1.0 loader for 1.0.
    const uint32_t apiVersion = loaderVersion >= VK_API_VERSION_1_1 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
    const vk::ApplicationInfo application(kApplicationName, kApplicationVersion, kApplicationName, kApplicationVersion,
                                          apiVersion);
    if (!Take(resources.Instance, vk::createInstanceUnique({{}, &application}, nullptr, api), typeid(Device),
              "Could not create Vulkan instance")) {
        return false;
    }
    api.init(*resources.Instance);

    std::vector<vk::PhysicalDevice> physicalDevices;
    if (!Take(physicalDevices, resources.Instance->enumeratePhysicalDevices(api), typeid(Device),
              "Error finding a Vulkan device.")) {
        return false;
    }
    if (physicalDevices.empty()) {
        ReportError<Device>() << "Could not find a Vulkan device";
        return false;
    }

    // The first device listed is used, with no search for a better one if a later check refuses
    // it.
    const vk::PhysicalDevice physicalDevice = physicalDevices.front();
    resources.Properties = physicalDevice.getProperties(api);
    resources.MemoryProperties = physicalDevice.getMemoryProperties(api);
    // Needs both versions, as a 1.1 device under a 1.0 instance may not be used beyond 1.0.
    resources.DispatchBase = apiVersion >= VK_API_VERSION_1_1 && resources.Properties.apiVersion >= VK_API_VERSION_1_1;
    const std::string name = resources.Properties.deviceName.data();
    if (resources.Properties.limits.maxComputeSharedMemorySize < kRequiredSharedMemory) {
        ReportError<Device>() << "Not enough local memory on the device";
        return false;
    }

    const std::vector<vk::QueueFamilyProperties> families = physicalDevice.getQueueFamilyProperties(api);
    // Any family with compute will do, for Vulkan guarantees that its queues can copy and fill
    // too.
    const auto family = std::find_if(families.begin(), families.end(), [](const vk::QueueFamilyProperties& candidate) {
        return candidate.queueCount != 0 && (candidate.queueFlags & vk::QueueFlagBits::eCompute);
    });
    if (family == families.end()) {
        ReportError<Device>() << "Could not find a compute family on device '" << name << "'";
        return false;
    }
    queueFamilyIndex = static_cast<uint32_t>(family - families.begin());

    const float priority = 1;
    const vk::DeviceQueueCreateInfo queue({}, queueFamilyIndex, 1, &priority);
    // Requested only where present, since asking for a missing feature makes device creation fail.
    // `Features` then tells what was enabled.
    resources.Features.shaderInt64 = physicalDevice.getFeatures(api).shaderInt64;
    const vk::DeviceCreateInfo info({}, 1, &queue, 0, nullptr, 0, nullptr, &resources.Features);
    if (!Take(resources.Handle, physicalDevice.createDeviceUnique(info, nullptr, api), typeid(Device),
              "Could not create Vulkan device for '" + name + "'.")) {
        return false;
    }
    api.init(*resources.Handle);
    return true;
}

bool Device::CreateResources() {
    auto resources = std::make_unique<DeviceResources>();
    uint32_t family = 0;
    // The order matters: the pool needs the handle that `CreatePhysicalDevice` makes, and once the
    // process is exiting neither is tried.
    if (processIsExiting || !CreatePhysicalDevice(*resources, family) ||
        !Take(resources->CommandPool, resources->Handle->createCommandPoolUnique({{}, family}, nullptr, resources->Api),
              typeid(Device), "Could not create command pool.")) {
        return false;
    }
    resources->Queue = resources->Handle->getQueue(family, 0, resources->Api);
    // The manager is given the object itself; moving the `unique_ptr` afterwards leaves its
    // address unchanged.
    memoryManager_ = std::make_unique<MemoryManager>(*resources);
    resources_ = std::move(resources);
    lost_ = false;

    // Each instance loads the driver anew, and this must run before the exit handlers that it has just registered.
    liveDevice = this;
    // Exit handlers run in reverse order of registration, so this one has to be registered after
    // the driver's. Each reset registers it once more, and running it repeatedly changes nothing
    // further.
    std::atexit(OnProcessExit);

    Report(LogLevel::Info, &typeid(Device), {})
        << "Using Vulkan device '" << resources_->Properties.deviceName.data() << "'";
    return true;
}

void Device::ReleaseResources() {
    // Another device may have taken the place since, and must stay registered.
    if (liveDevice == this) {
        liveDevice = nullptr;
    }
    lost_ = true;
    // The memory manager goes first, as it was built on the resources.
    memoryManager_.reset();
    resources_.reset();
}

/// A host's static object may release its context after the driver has shut down. From here on the objects of the
/// device are therefore forgotten instead of destroyed, and nothing runs on it.
void Device::OnProcessExit() {
    if (!liveDevice) {
        return;
    }
    processIsExiting = true;
    liveDevice->MarkLost();
    // Unique handles destroy themselves through the table they were created with, so changing its
    // entries here reaches those that already exist.
    vk::DispatchLoaderDynamic& api = liveDevice->resources_->Api;
    DisableAll(api.vkDestroyBuffer, api.vkFreeMemory, api.vkFreeDescriptorSets, api.vkDestroyDescriptorPool,
               api.vkDestroyPipeline, api.vkDestroyPipelineLayout, api.vkDestroyDescriptorSetLayout,
               api.vkDestroyShaderModule, api.vkFreeCommandBuffers, api.vkDestroyCommandPool, api.vkDestroyDevice,
               api.vkDestroyInstance);
}

}  // namespace Brackenwold::Engine::Vulkan
