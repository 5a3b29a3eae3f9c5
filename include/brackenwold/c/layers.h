/* The nodes that hold weights, and the pooling layers. See brackenwold/c_api.h for the conventions.
 *
 * All are graph nodes. Neuron layers, parameters and convolution layers are serializable too; a record that is refused
 * leaves the node as it was. New weights and biases are drawn from a normal distribution. An instance of a layer
 * computes with that layer's weights, on an input of its own, and keeps the layer alive.
 *
 * Every record starts with the node's name (required, without ':') and its context (required). */
#pragma once

#include <stdint.h>

#include "brackenwold/c/context.h"
#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Neuron layers ---- */

enum {
    BRACKENWOLD_NEURON_LAYER_LINEAR_NO_BIAS = 0, /* activation(x W) */
    BRACKENWOLD_NEURON_LAYER_LINEAR = 1,         /* activation(x W + b) */
    BRACKENWOLD_NEURON_LAYER_LSTM = 2            /* One state per input row; it takes no activation. */
};

typedef struct NeuronLayerCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input; /* Required. */
    /* Makes instances of a graph share this very layer, and all that feeds it. Recommended: 0. */
    uint8_t StaticInstance;
    uint8_t Padding[3];            /* Not read. */
    uint8_t Type;                  /* Recommended: BRACKENWOLD_NEURON_LAYER_LINEAR. */
    int32_t NeuronCount;           /* The output dimension; at least 1. Recommended: 1. */
    uint8_t Activation;            /* Recommended: BRACKENWOLD_ACTIVATION_SIGMOID; ..._NONE for an LSTM. */
    float WeightStandardDeviation; /* With Selu, divided by the root of a neuron's input count. Recommended: 1. */
} NeuronLayerCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle NeuronLayer_CreateInstance(const NeuronLayerCInfoFlat* info);
/* An instance with a recurrent state of its own; null unless `input` is as wide as the layer's. */
BRACKENWOLD_API BrackenwoldHandle NeuronLayer_InstanceLayer(BrackenwoldHandle layer, const char* name,
                                                            BrackenwoldHandle input);
/* Draws the weights and biases anew. Does nothing on an instance. */
BRACKENWOLD_API void NeuronLayer_SetRandomWeights(BrackenwoldHandle layer);
/* Zero an LSTM's state, and advance it by the current input, which executing the layer does not. */
BRACKENWOLD_API void NeuronLayer_Reset(BrackenwoldHandle layer);
BRACKENWOLD_API void NeuronLayer_Step(BrackenwoldHandle layer);

/* ---- Parameters ---- */

typedef struct ParameterCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    int32_t Dimension;             /* At least 1. Recommended: 1. */
    float WeightMean;              /* Recommended: 0. */
    float WeightStandardDeviation; /* Recommended: 1. */
} ParameterCInfoFlat;

/* A node without inputs whose output is one row of trainable values. */
BRACKENWOLD_API BrackenwoldHandle Parameter_CreateInstance(const ParameterCInfoFlat* info);
/* Draws the values anew; on the parameter of a graph's instance, the shared ones. */
BRACKENWOLD_API void Parameter_SetRandomWeights(BrackenwoldHandle parameter);

/* ---- Convolution ----
 * A row holds one image, with channel c of pixel (x, y) in column (y * width + x) * channels + c. A plain convolution
 * has no padding and gives (size - filter) / stride + 1 pixels each way; a transposed one gives
 * (size - 1) * stride + filter. A bias has one value for every element of the output. */

enum {
    BRACKENWOLD_CONV2D = 0,
    BRACKENWOLD_CONV2D_WITH_BIAS = 1,
    BRACKENWOLD_CONV2D_TRANSPOSE = 2,
    BRACKENWOLD_CONV2D_TRANSPOSE_WITH_BIAS = 3
};

typedef struct Conv2DLayerCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    uint8_t Type;            /* Recommended: BRACKENWOLD_CONV2D. */
    uint8_t Activation;      /* Recommended: BRACKENWOLD_ACTIVATION_NONE. */
    BrackenwoldHandle Input; /* Required. */
    /* -1 after a convolution, pooling or unpooling layer, whose size is taken. Required after any other node.
     * Recommended: -1. */
    int32_t InputWidth;
    int32_t InputHeight;
    int32_t InputChannels;
    int32_t FilterWidth;           /* Recommended: 4. */
    int32_t FilterHeight;          /* Recommended: 4. */
    int32_t StrideWidth;           /* Recommended: 1. */
    int32_t StrideHeight;          /* Recommended: 1. */
    int32_t OutputChannels;        /* At least 1. */
    float WeightStandardDeviation; /* Recommended: 1. */
} Conv2DLayerCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle Conv2DLayer_CreateInstance(const Conv2DLayerCInfoFlat* info);
/* An instance; null unless the images of `input` fit the layer's filters and bias. */
BRACKENWOLD_API BrackenwoldHandle Conv2DLayer_InstanceLayer(BrackenwoldHandle layer, const char* name,
                                                            BrackenwoldHandle input);
/* Draws the weights and biases anew. Does nothing on an instance. */
BRACKENWOLD_API void Conv2DLayer_SetRandomWeights(BrackenwoldHandle layer);

/* ---- Pooling ---- */

typedef struct PoolingLayerCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input; /* Required. */
    int32_t Type;            /* 0 Max, any other value Average. Recommended: BRACKENWOLD_POOL_MAX. */
    /* -1 after a convolution layer, and required after any other node. The channel count follows from them.
     * Recommended: -1. */
    int32_t InputWidth;
    int32_t InputHeight;
} PoolingLayerCInfoFlat;

/* Halves the width and height of images, rounding up. */
BRACKENWOLD_API BrackenwoldHandle PoolingLayer_CreateInstance(const PoolingLayerCInfoFlat* info);

typedef struct UnpoolingLayerCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;        /* Required; as wide as the output of PoolingLayer. */
    BrackenwoldHandle PoolingLayer; /* Required. */
} UnpoolingLayerCInfoFlat;

/* Doubles the width and height of pooled images. A value goes where its pooling layer found the maximum, or after
 * average pooling to all four cells. */
BRACKENWOLD_API BrackenwoldHandle UnpoolingLayer_CreateInstance(const UnpoolingLayerCInfoFlat* info);

#ifdef __cplusplus
}
#endif
