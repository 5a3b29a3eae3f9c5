/*
 * Stands between the engine and the Vulkan loader to count calls, make chosen ones fail and
 * collect validation messages. Checker swaps the loader's entry point before the first test. From
 * then on GetInstanceProcAddr hands out replacements for a few instance functions, and
 * GetDeviceProcAddr hands out a Wrapper for each watched device function. They share one State,
 * which Checker examines and resets after each test, each suite and the environments. A function
 * can be counted or made to fail only after the engine has looked it up on a device.
 */
#include "engine/vulkan/vulkan_spy.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <utility>

#include "core/never_destroyed.h"
#include "engine/vulkan/vulkan_loader.h"

namespace Brackenwold::Testing::VulkanSpy {
namespace {

struct Watch {
    int Calls = 0;
    int Skipped = 0;
    int Failures = 0;
    VkResult Failure = VK_SUCCESS;

    // Says whether this call is to fail. With Skipped 1 and Failures 1, the first call uses up the
    // skip and passes, the second fails, and later ones pass because Failures is 0. Skipped is
    // left alone while no failure is planned.
    bool CountAndFail() {
        ++Calls;
        if (Failures == 0 || Skipped-- > 0) {
            return false;
        }
        --Failures;
        return true;
    }
};

struct State {
    PFN_vkGetInstanceProcAddr GetInstanceProcAddr = nullptr;
    PFN_vkGetDeviceProcAddr GetDeviceProcAddr = nullptr;
    // A std::map doesn't move its elements, so the pointers the wrappers keep stay valid as more
    // names are added.
    std::map<std::string, Watch, std::less<>> Watches;
    std::vector<std::string> Messages;
    // There is room for one messenger, so one instance has to be destroyed before the next is
    // created.
    VkDebugUtilsMessengerEXT Messenger = VK_NULL_HANDLE;
    PFN_vkGetPhysicalDeviceProperties GetPhysicalDeviceProperties = nullptr;
    void (*ChangeProperties)(VkPhysicalDeviceProperties&) = nullptr;
};

// The wrappers keep pointers into this state, so it has to outlast Vulkan calls made while other
// statics are being destroyed.
State& TheState() {
    static NeverDestroyed<State> state;
    return *state;
}

// Asks the loader itself, past the replacements below. The instance is null for vkCreateInstance,
// which has to be found before there is one.
template <class Function>
Function Real(VkInstance instance, const char* name) {
    return reinterpret_cast<Function>(TheState().GetInstanceProcAddr(instance, name));
}

template <class Function>
struct Wrapper;

// Vulkan expects plain function pointers, which can't carry data, so the target and its watch are
// static members, one set per signature.
template <class Result, class... Parameters>
struct Wrapper<Result (*)(Parameters...)> {
    static inline Result (*real)(Parameters...);
    static inline Watch* watch;
    /// A wait that fails has still waited: the work on the real device must end before its buffers do.
    static inline bool callsThrough;

    // A planned failure returns its result without reaching the driver, unless callsThrough is
    // set. For functions that return void, such as vkCmdDispatch, the cast drops the result and
    // the call is simply left out.
    static Result Call(Parameters... parameters) {
        if (!watch->CountAndFail()) {
            return real(parameters...);
        }
        if (callsThrough) {
            real(parameters...);
        }
        return static_cast<Result>(watch->Failure);
    }
};

template <class Function>
void WrapIfNamed(std::string_view watched, const char* name, PFN_vkVoidFunction& function) {
    if (watched == name) {
        Wrapper<Function>::real = reinterpret_cast<Function>(function);
        // Creates the entry that CallCount and Fail look for. A lookup for a later device finds
        // the same entry, so its count goes on, while the real function is replaced by that
        // device's.
        Wrapper<Function>::watch = &TheState().Watches[name];
        Wrapper<Function>::callsThrough = watched == "vkDeviceWaitIdle";
        function = reinterpret_cast<PFN_vkVoidFunction>(&Wrapper<Function>::Call);
    }
}

PFN_vkVoidFunction GetDeviceProcAddr(VkDevice device, const char* name) {
    // Answers with itself, so that functions looked up through the device's own pointer are
    // wrapped too.
    if (std::string_view(name) == "vkGetDeviceProcAddr") {
        return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
    }
    PFN_vkVoidFunction function = TheState().GetDeviceProcAddr(device, name);
    // No two of these may have the same signature.
#define WATCH(watched) WrapIfNamed<PFN_##watched>(#watched, name, function)
    WATCH(vkQueueSubmit);
    WATCH(vkDeviceWaitIdle);
    WATCH(vkAllocateCommandBuffers);
    WATCH(vkBeginCommandBuffer);
    WATCH(vkEndCommandBuffer);
    WATCH(vkCmdDispatch);
    WATCH(vkCmdDispatchBase);
    WATCH(vkCmdPipelineBarrier);
    WATCH(vkAllocateMemory);
    WATCH(vkFreeMemory);
    WATCH(vkMapMemory);
    WATCH(vkCreateBuffer);
    WATCH(vkBindBufferMemory);
    WATCH(vkCreateCommandPool);
    WATCH(vkCreateDescriptorPool);
    WATCH(vkAllocateDescriptorSets);
    WATCH(vkCreateComputePipelines);
#undef WATCH
    return function;
}

VkBool32 OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    TheState().Messages.emplace_back(data->pMessage);
    // VK_FALSE lets the Vulkan call that caused the message carry on, so the test runs to its end
    // and fails there.
    return VK_FALSE;
}

/// Asking for the layer by name makes its absence an error, which the environment variable would not.
VkResult CreateInstance(const VkInstanceCreateInfo* original, const VkAllocationCallbacks* allocator,
                        VkInstance* instance) {
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME};
    const VkValidationFeatureEnableEXT synchronization = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    const VkValidationFeaturesEXT features = {
        VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT, nullptr, 1, &synchronization, 0, nullptr};

    // Keeps the caller's flags and application info. The pNext chain, the layers and the
    // extensions are replaced, not merged, so anything the engine comes to need there must be
    // added here as well.
    VkInstanceCreateInfo info = *original;
    info.pNext = &features;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
    info.enabledExtensionCount = std::size(extensions);
    info.ppEnabledExtensionNames = extensions;
    const VkResult result = Real<PFN_vkCreateInstance>(nullptr, "vkCreateInstance")(&info, allocator, instance);
    if (result != VK_SUCCESS) {
        return result;
    }

#ifdef __SANITIZE_ADDRESS__
    // LeakSanitizer can name the source of a leak only while its library is loaded.
    for (const char* library : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"}) {
        // RTLD_NOLOAD takes hold of a library only if it is already loaded, hence the place after
        // the instance is created. RTLD_NODELETE then keeps it in memory when its last user closes
        // it.
        dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif

    const VkDebugUtilsMessengerCreateInfoEXT messenger = {
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
        nullptr,
        0,
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
        OnMessage,
        nullptr};
    // If the messenger can't be made, the caller sees the creation of the instance fail, so no
    // test runs with its messages unheard.
    return Real<PFN_vkCreateDebugUtilsMessengerEXT>(*instance, "vkCreateDebugUtilsMessengerEXT")(
        *instance, &messenger, nullptr, &TheState().Messenger);
}

void DestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
    // The messenger belongs to the instance and has to go first.
    Real<PFN_vkDestroyDebugUtilsMessengerEXT>(instance, "vkDestroyDebugUtilsMessengerEXT")(
        instance, TheState().Messenger, nullptr);
    Real<PFN_vkDestroyInstance>(instance, "vkDestroyInstance")(instance, allocator);
}

void GetPhysicalDeviceProperties(VkPhysicalDevice device, VkPhysicalDeviceProperties* properties) {
    TheState().GetPhysicalDeviceProperties(device, properties);
    // The real properties are filled in first, so a change may alter single limits and leave the
    // rest as the device reports them.
    if (TheState().ChangeProperties) {
        TheState().ChangeProperties(*properties);
    }
}

PFN_vkVoidFunction GetInstanceProcAddr(VkInstance instance, const char* name) {
    const std::string_view function = name;
    if (function == "vkGetPhysicalDeviceProperties") {
        TheState().GetPhysicalDeviceProperties = Real<PFN_vkGetPhysicalDeviceProperties>(instance, name);
        return reinterpret_cast<PFN_vkVoidFunction>(GetPhysicalDeviceProperties);
    }
    if (function == "vkCreateInstance") {
        return reinterpret_cast<PFN_vkVoidFunction>(CreateInstance);
    }
    if (function == "vkDestroyInstance") {
        return reinterpret_cast<PFN_vkVoidFunction>(DestroyInstance);
    }
    if (function == "vkGetDeviceProcAddr") {
        TheState().GetDeviceProcAddr = Real<PFN_vkGetDeviceProcAddr>(instance, name);
        return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
    }
    return TheState().GetInstanceProcAddr(instance, name);
}

void ExpectNothingLeft() {
    // Taking the messages empties the list, so each is reported once, against the test or suite
    // that just ended.
    for (const std::string& message : TakeMessages()) {
        ADD_FAILURE() << message;
    }
    for (const auto& [function, watch] : TheState().Watches) {
        // A failure still pending means that the test never reached the call it meant to break,
        // and so proved nothing about it.
        EXPECT_EQ(watch.Failures, 0) << function << " was to fail, but was not called";
    }
    // Keeps a leftover failure from striking the next test.
    StopFailing();
}

class Checker final : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest&) override {
        PFN_vkGetInstanceProcAddr& entryPoint = Engine::Vulkan::VulkanLoaderEntryPoint();
        // Without an entry point there is nothing to wrap, and the spy stays out of the way. The
        // swap has to come before the engine looks up its first function, since pointers it
        // already holds would go past the spy.
        if (entryPoint) {
            TheState().GetInstanceProcAddr = std::exchange(entryPoint, GetInstanceProcAddr);
        }
    }

    void OnTestEnd(const testing::TestInfo&) override { ExpectNothingLeft(); }
    // Objects that outlive their device are reported when the last context goes.
    void OnTestSuiteEnd(const testing::TestSuite&) override { ExpectNothingLeft(); }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest&) override { ExpectNothingLeft(); }
};

// Initialising this constant registers the listener before main runs, and googletest then owns it.
// End events reach listeners in reverse order, so failures added by Checker come before the
// default printer gives its verdict.
const bool kInstalled = (testing::UnitTest::GetInstance()->listeners().Append(new Checker), true);

}  // namespace

// The count runs on through the whole program and StopFailing doesn't reset it, so a test has to
// compare two readings. A name that hasn't been looked up on a device makes at() throw.
int CallCount(const std::string& function) {
    return TheState().Watches.at(function).Calls;
}

// Replaces an earlier plan for the same function. The skipped calls are counted from now, not from
// the start of the test.
void Fail(const std::string& function, VkResult result, int skipped, int times) {
    Watch& watch = TheState().Watches.at(function);
    watch.Skipped = skipped;
    watch.Failures = times;
    watch.Failure = result;
}

void StopFailing() {
    for (auto& entry : TheState().Watches) {
        // Clearing Failures is enough, as Skipped is ignored without it and Fail sets it anew.
        entry.second.Failures = 0;
    }
}

std::vector<std::string> TakeMessages() {
    return std::exchange(TheState().Messages, {});
}

// Stays in force until it is called again; null brings back the real properties.
void ChangeProperties(void (*change)(VkPhysicalDeviceProperties& properties)) {
    TheState().ChangeProperties = change;
}

}  // namespace Brackenwold::Testing::VulkanSpy

#ifdef __SANITIZE_ADDRESS__
/// The layer and lavapipe both keep some memory of their own after the device is destroyed. Ignoring it hides no leak
/// of ours, because the layer reports every Vulkan object that outlives its device.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
    return "leak:libVkLayer_khronos_validation.so\nleak:libvulkan_lvp.so\n";
}
#endif
