/*
 * Checks CreateContext where the GPU device's life begins and ends: with no driver, with no
 * loader, after the last context is released and at process exit. Each scenario has the resulting
 * context compute a small gradient, so a context that merely exists is not enough. The fallback
 * tests change process-wide state, which scope guards put back.
 */
#include <gmock/gmock.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <string>
#include <utility>

#include "core/scope_guard.h"
#include "engine/vulkan/gpu_test.h"
#include "engine/vulkan/vulkan_loader.h"

namespace Brackenwold::Testing {
namespace {

/// Whether the context computes d/dx -x^2 at 3.
bool Computes(IEngineContext& context) {
    const int x = context.MakeInput(3.0F);
    IEngineContext::MatrixList gradients;
    return context.ExecuteGraphBackwards(context.Negate(context.Square(x)), 0, {x}, gradients) &&
           (*gradients[0])(0, 0) == -6;
}

void ExpectFallback(const char* reason) {
    LogCapture log;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Gpu);
    ASSERT_EQ(log.Lines().size(), 2U);
    EXPECT_THAT(log.Lines()[0].Text, testing::HasSubstr(reason));
    EXPECT_TRUE(log.TakeWarning("CreateContext(#) - Gpu context not available on this device. Falling back to Cpu."));
    EXPECT_EQ(context->GetDeviceType(), DeviceType::Cpu);
    EXPECT_TRUE(Computes(*context));
}

TEST(GpuDevice, WithoutADriverARequestFallsBackToTheCpu) {
    constexpr const char* kVariable = "VK_ICD_FILENAMES";
    const char* chosen = std::getenv(kVariable);
    // The value is copied because setenv may invalidate the pointer from getenv. Unset and empty
    // both end as unset.
    const ScopeGuard restore([before = std::string(chosen ? chosen : "")] {
        before.empty() ? unsetenv(kVariable) : setenv(kVariable, before.c_str(), 1);
    });
    setenv(kVariable, "/nowhere/driver.json", 1);
    ExpectFallback("Could not create Vulkan instance Error: ErrorIncompatibleDriver");
}

TEST(GpuDevice, WithoutALoaderARequestFallsBackToTheCpu) {
    PFN_vkGetInstanceProcAddr& entryPoint = Engine::Vulkan::VulkanLoaderEntryPoint();
    // The exchange runs as the guard is made, so the entry point is null from here to the end of
    // the test.
    const ScopeGuard restore([&, before = std::exchange(entryPoint, nullptr)] { entryPoint = before; });
    ExpectFallback("Could not load the Vulkan loader");
}

TEST(GpuDevice, LivesFromTheFirstContextToTheLast) {
    // Each round must log the device line once: again in the second round, as the first device
    // went with its last context, but not for the second context, which shares the device.
    for (int round = 0; round < 2; ++round) {
        LogCapture log;
        ObjectPtr<IEngineContext> first = CreateContext(DeviceType::Gpu);
        EXPECT_TRUE(log.Take(LogLevel::Info, "Engine::Vulkan::Device::CreateResources(#) - Using Vulkan device '"));
        const ObjectPtr<IEngineContext> second = CreateContext(DeviceType::Gpu);
        ASSERT_EQ(second->GetDeviceType(), DeviceType::Gpu);
        EXPECT_TRUE(Computes(*first));
        first.Reset();
        EXPECT_TRUE(Computes(*second));
        EXPECT_TRUE(log.Lines().empty());
    }
}

[[noreturn]] void ExitWithAContext(bool releaseAfterTheDriver) {
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check();  // In place of the one at the exit, where the driver's objects are left behind on purpose.
#endif
    // Made before the driver is loaded, and so destroyed after the driver's own statics.
    static ObjectPtr<IEngineContext> global;
    // std::exit destroys statics but does not unwind the stack, so a context held here is never
    // released, while one in global is released during the exit.
    ObjectPtr<IEngineContext> local;
    ObjectPtr<IEngineContext>& context = releaseAfterTheDriver ? global : local;
    context = CreateContext(DeviceType::Gpu);
    std::exit(context->GetDeviceType() == DeviceType::Gpu && Computes(*context) ? 0 : 1);
}

TEST(GpuDeviceDeathTest, AProcessMayExitWithALiveContext) {
    // This style runs each child as a fresh process, where no earlier test has loaded the driver
    // before global is made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithAContext(false), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitWithAContext(true), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Brackenwold::Testing
