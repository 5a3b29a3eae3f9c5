/*
 * Chooses the compute backend for a device type and hands out its context, falling back to the Cpu
 * when the Gpu cannot be used.
 */
#include "brackenwold/c/context.h"
#include "brackenwold/context.h"
#include "capi/boundary.h"
#include "engine/cpu/cpu_context.h"
#include "engine/vulkan/vulkan_context.h"

using namespace Brackenwold;

ObjectPtr<IContext> Brackenwold::CreateContext(DeviceType deviceType) {
    // The flat function casts a raw byte to the enum, so a value such as 200 can arrive here and
    // must be refused before the choice below.
    if (deviceType > DeviceType::Gpu) {
        ReportError() << "Unknown device type: " << static_cast<int>(deviceType);
        return nullptr;
    }
    if (deviceType == DeviceType::Gpu) {
        // A failed creation gives null rather than an exception, and control then drops to the Cpu
        // path. A caller that asked for the Gpu may therefore hold a Cpu context.
        if (ObjectPtr<IContext> context = Guard(Engine::Vulkan::VulkanContext::Create)) {
            return context;
        }
        ReportWarning() << "Gpu context not available on this device. Falling back to Cpu.";
    }
    return Guard([] { return ObjectFactory::MakeObject<Engine::Eigen::CpuContext>(); });
}

Handle Context_CreateInstance(uint8_t deviceType) {
    return ToFlat(CreateContext(static_cast<DeviceType>(deviceType)));
}

uint32_t Context_GetDeviceType(Handle context) {
    return Call<IContext>(context, [](IContext& c) { return c.GetDeviceType(); });
}
