#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/object.h"

namespace Brackenwold::Engine::Vulkan {

class MemoryManager;
struct DeviceResources;

/// The first Vulkan device of the machine, with its compute queue and its memory. All GPU contexts share one, through
/// `StaticObject<Device>`. It has no locks.
class Device final : public Implements<Device, Object> {
public:
    /// Null, after a log line that says why, when there is no usable device.
    static ObjectPtr<Device> Create();

    Device();
    ~Device() override;

    /// Nothing may run on a lost device until `ResetDevice`.
    bool IsLost() const { return lost_; }
    void MarkLost() { lost_ = true; }
    /// Calls the reset callbacks and replaces all resources of a lost device. If that fails, it stays lost.
    void ResetDevice();

    /// The callback must drop every Vulkan object that its owner made. Ids count from 1.
    uint32_t AddResetCallback(std::function<void()> callback);
    void RemoveResetCallback(uint32_t id) { resetCallbacks_.erase(id); }

    // Not for a lost device, which may have neither.
    const DeviceResources& Resources() const { return *resources_; }
    MemoryManager& Memory() const { return *memoryManager_; }

private:
    bool CreateResources();
    void ReleaseResources();
    static bool CreatePhysicalDevice(DeviceResources& resources, uint32_t& queueFamilyIndex);
    static void OnProcessExit();

    std::unique_ptr<DeviceResources> resources_;
    std::unique_ptr<MemoryManager> memoryManager_;
    bool lost_ = true;
    uint32_t lastResetCallbackId_ = 0;
    std::map<uint32_t, std::function<void()>> resetCallbacks_;
};

}  // namespace Brackenwold::Engine::Vulkan
