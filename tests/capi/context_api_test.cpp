#include <dlfcn.h>
#include <gtest/gtest.h>

#include "brackenwold/c_api.h"
#include "support/log_capture.h"
#include "support/owned_handle.h"

namespace Brackenwold::Testing {
namespace {

#ifdef __SANITIZE_ADDRESS__
// Lavapipe keeps some memory in its globals for as long as it is loaded. Unloaded with the last device, that memory
// would look leaked at the exit; kept loaded, it stays reachable, while a leak of the library's own is still seen.
[[maybe_unused]] void* const keptDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
#endif

TEST(ContextApi, TheDefaultDeviceIsTheCpuAndUnknownOnesAreRefused) {
    LogCapture log;
    for (const uint8_t type : {BRACKENWOLD_DEVICE_DEFAULT, BRACKENWOLD_DEVICE_CPU}) {
        EXPECT_EQ(Context_GetDeviceType(Owned(Context_CreateInstance(type))), BRACKENWOLD_DEVICE_CPU);
    }
    EXPECT_TRUE(log.IsQuiet());

    EXPECT_EQ(Context_CreateInstance(3), nullptr);
    EXPECT_TRUE(log.TakeError("CreateContext(#) - Unknown device type: 3"));
    EXPECT_EQ(Context_GetDeviceType(Owned(MemoryBuffer_CreateInstance())), 0u);
    EXPECT_TRUE(log.TakeError("Context_GetDeviceType(#) - Invalid object"));
}

TEST(ContextApi, ARequestForTheGpuGetsOneOrWarnsAndFallsBack) {
    LogCapture log;
    const uint32_t type = Context_GetDeviceType(Owned(Context_CreateInstance(BRACKENWOLD_DEVICE_GPU)));
    const bool warned =
        log.TakeWarning("CreateContext(#) - Gpu context not available on this device. Falling back to Cpu.");
    EXPECT_EQ(type, warned ? BRACKENWOLD_DEVICE_CPU : BRACKENWOLD_DEVICE_GPU);
}

}  // namespace
}  // namespace Brackenwold::Testing
