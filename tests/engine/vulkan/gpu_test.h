#pragma once

#include <gtest/gtest.h>

#include "brackenwold/context.h"
#include "engine/engine_context.h"
#include "engine/static_object.h"
#include "engine/vulkan/device.h"
#include "engine/vulkan/vulkan_spy.h"
#include "support/log_capture.h"

namespace Brackenwold::Testing {

/// Replaces the shared device by one whose properties `change` alters, for as long as it lives, and then by the device
/// as it is. The execution graphs of every context are made anew, on the device of the time.
class ChangedDevice {
public:
    using Change = void (*)(VkPhysicalDeviceProperties& properties);

    explicit ChangedDevice(Change change) { Replace(change); }
    ChangedDevice(const ChangedDevice&) = delete;
    ~ChangedDevice() { Replace(nullptr); }

private:
    static void Replace(Change change) {
        VulkanSpy::ChangeProperties(change);
        const auto device = StaticObject<Engine::Vulkan::Device>::GetOrCreate(Engine::Vulkan::Device::Create);
        device->Get().MarkLost();
        device->Get().ResetDevice();
        EXPECT_FALSE(device->Get().IsLost());
    }
};

/// Gives each test an empty GPU context and an empty CPU context. The tests of a suite share them, and with them the
/// device and the compiled kernels. A fallback to the CPU fails the test.
class GpuTest : public testing::Test {
public:
    static void SetUpTestSuite() {
        gpu = CreateContext(DeviceType::Gpu);
        cpu = CreateContext(DeviceType::Cpu);
    }

    static void TearDownTestSuite() {
        gpu.Reset();
        cpu.Reset();
    }

protected:
    void SetUp() override { ASSERT_EQ(gpu->GetDeviceType(), DeviceType::Gpu); }

    void TearDown() override {
        gpu->Clear();
        cpu->Clear();
    }

    static inline ObjectPtr<IEngineContext> gpu;
    static inline ObjectPtr<IEngineContext> cpu;
    LogCapture log;
};

}  // namespace Brackenwold::Testing
