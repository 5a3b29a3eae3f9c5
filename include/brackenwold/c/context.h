/* Compute contexts, and the enumerations of what they compute. See brackenwold/c_api.h for the conventions. */
#pragma once

#include <stdint.h>

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BRACKENWOLD_DEVICE_DEFAULT = 0 /* The CPU. */, BRACKENWOLD_DEVICE_CPU = 1, BRACKENWOLD_DEVICE_GPU = 2 };

/* A new context, or null for an unknown type. Without a usable GPU, asking for one logs a warning and gives a CPU
 * context. Whatever is made on a context keeps it alive. All GPU contexts of a process share one device without
 * locks: never make, use or release two of them, or objects on them, at the same time. */
BRACKENWOLD_API BrackenwoldHandle Context_CreateInstance(uint8_t deviceType);
/* BRACKENWOLD_DEVICE_CPU or BRACKENWOLD_DEVICE_GPU. */
BRACKENWOLD_API uint32_t Context_GetDeviceType(BrackenwoldHandle context);

enum {
    BRACKENWOLD_ACTIVATION_NONE = 0,
    BRACKENWOLD_ACTIVATION_SIGMOID = 1,
    BRACKENWOLD_ACTIVATION_TANH = 2,
    BRACKENWOLD_ACTIVATION_RELU = 3,
    BRACKENWOLD_ACTIVATION_RELU6 = 4,
    BRACKENWOLD_ACTIVATION_LEAKY_RELU = 5,
    BRACKENWOLD_ACTIVATION_SOFTMAX = 6,
    BRACKENWOLD_ACTIVATION_ELU = 7,
    BRACKENWOLD_ACTIVATION_SELU = 8,
    BRACKENWOLD_ACTIVATION_SOFTPLUS = 9,
    BRACKENWOLD_ACTIVATION_NORMALIZE = 10,                    /* Scales each row to length 1. */
    BRACKENWOLD_ACTIVATION_NORMALIZE_ALLOW_SMALL_LENGTHS = 11 /* Only rows longer than 1. */
};

/* What becomes of each 2 x 2 window of an image. */
enum { BRACKENWOLD_POOL_MAX = 0, BRACKENWOLD_POOL_AVERAGE = 1 };

/* How an index is chosen from scores: drawn from their softmax, or that of the first largest. */
enum { BRACKENWOLD_CHOICE_RANDOM = 0, BRACKENWOLD_CHOICE_MAX = 1 };

#ifdef __cplusplus
}
#endif
