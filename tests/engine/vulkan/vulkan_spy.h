#pragma once

#include <vulkan/vulkan_core.h>

#include <string>
#include <vector>

/// Stands between the library and the Vulkan loader in the GPU test program. Every instance gets the validation layer
/// with synchronisation validation, and a message from it fails the running test.
namespace Brackenwold::Testing::VulkanSpy {

/// How often the library has called one of the functions that vulkan_spy.cpp watches.
int CallCount(const std::string& function);

/// Lets `skipped` more calls of the function through, then makes `times` calls fail with `result`. A function
/// without a result is left out instead. Failures that are still due when the test ends fail it.
void Fail(const std::string& function, VkResult result, int skipped = 0, int times = 1);
/// Cancels the failures that are still due.
void StopFailing();

/// The validation messages so far, which then don't fail the test.
std::vector<std::string> TakeMessages();

/// Changes what every physical device reports about itself from now on, until it is called with null. The library
/// reads it when it makes its device, so a test would lose the device to bring the change in.
void ChangeProperties(void (*change)(VkPhysicalDeviceProperties& properties));

}  // namespace Brackenwold::Testing::VulkanSpy
