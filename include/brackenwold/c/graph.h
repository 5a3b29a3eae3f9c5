/* Graphs, what all nodes share, inputs and components. See brackenwold/c_api.h for the conventions, and
 * docs/graph-definitions.md for the JSON format. */
#pragma once

#include <stdint.h>

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Graphs ----
 * A graph is also a resource. Under the name N it loads the JSON asset N + "Definition" and, if there is one, the byte
 * stream N + "Data" with its weights; it saves only the latter. The weights inside components belong to their own
 * graphs: the outer graph does not save, copy, randomise or measure them. */

typedef struct GraphCInfoFlat {
    const char* ResourceName;  /* Recommended: null, for none. */
    BrackenwoldHandle Context; /* Required. */
} GraphCInfoFlat;

enum { BRACKENWOLD_MAX_COMPONENT_INPUT_BINDINGS = 256 };

typedef struct ComponentInputBindingFlat {
    const char* InputName;  /* A component input of the graph. */
    BrackenwoldHandle Node; /* The node that feeds it, of the same dimension. */
} ComponentInputBindingFlat;

/* A graph without nodes, for Graph_AddNode. Nothing is loaded. */
BRACKENWOLD_API BrackenwoldHandle Graph_CreateEmpty(const GraphCInfoFlat* info);
/* Null when the JSON text does not describe a graph. */
BRACKENWOLD_API BrackenwoldHandle Graph_CreateFromDefinition(const GraphCInfoFlat* info, const char* definition);
/* Loads from the resource name followed by `suffix`, which may be null. The graph is returned whatever the load gave:
 * ask Resource_GetLastLoadResult. */
BRACKENWOLD_API BrackenwoldHandle Graph_CreateFromResource(const GraphCInfoFlat* info, const char* suffix);

/* The name in the definition, or empty. */
BRACKENWOLD_API const char* Graph_GetName(BrackenwoldHandle graph);
BRACKENWOLD_API BrackenwoldHandle Graph_GetContext(BrackenwoldHandle graph);

/* A graph of the same nodes with weights of its own, or null when a node that others need cannot be copied. */
BRACKENWOLD_API BrackenwoldHandle Graph_DeepCopy(BrackenwoldHandle graph);
/* Likewise, but sharing the graph's weights. Having none of its own, an instance refuses Resource_Save. */
BRACKENWOLD_API BrackenwoldHandle Graph_Instance(BrackenwoldHandle graph);

/* Binds component inputs for good; a binding that is refused is logged and skipped. Each input that is then still
 * unbound gets a new buffer input, named after it with "Buffer" appended. More than
 * BRACKENWOLD_MAX_COMPONENT_INPUT_BINDINGS are logged and bind nothing. */
BRACKENWOLD_API void Graph_BindComponentInputs(BrackenwoldHandle graph, const ComponentInputBindingFlat* bindings,
                                               int32_t count);

/* Moves each weight by the fraction `factor` towards that of a graph of the same structure; 1 or more copies. */
BRACKENWOLD_API void Graph_CopyWeightsFrom(BrackenwoldHandle graph, BrackenwoldHandle source, float factor);
/* Draws all weights and biases anew, as when their nodes were made. */
BRACKENWOLD_API void Graph_SetRandomWeights(BrackenwoldHandle graph);
/* Over all weights and biases; NaN when there are none. */
BRACKENWOLD_API float Graph_GetWeightStandardDeviation(BrackenwoldHandle graph);

/* The graph keeps the node alive. One whose name is taken is logged and not added. */
BRACKENWOLD_API void Graph_AddNode(BrackenwoldHandle graph, BrackenwoldHandle node);
/* Null, without a log line, when the node is missing or not of that type. "Component:Node" names a node inside a
 * component. The type "GraphNode" matches every node; "BufferInput", "ComponentInput", "NeuronLayer", "Parameter",
 * "Conv2DLayer", "PoolingLayer" and "UnpoolingLayer" match their own kind. */
BRACKENWOLD_API BrackenwoldHandle Graph_GetNode(BrackenwoldHandle graph, const char* name, const char* typeName);
/* The nodes, other than inputs, that no later node takes as an input, in the order in which they were added. An index
 * out of range is logged and gives null. */
BRACKENWOLD_API BrackenwoldHandle Graph_GetOutputNode(BrackenwoldHandle graph, int32_t index);

/* The number of steps after which recurrent layers are reset, at first 1. A length below 1 is logged and ignored. */
BRACKENWOLD_API int32_t Graph_GetSequenceLength(BrackenwoldHandle graph);
BRACKENWOLD_API void Graph_SetSequenceLength(BrackenwoldHandle graph, int32_t length);
/* Clears the state of the recurrent layers, those of components included, and starts a new sequence. */
BRACKENWOLD_API void Graph_ResetNeuronLayers(BrackenwoldHandle graph);
/* Advances them by one step on the current inputs. `resetAtSequenceEnd` is true when it is above 0. */
BRACKENWOLD_API void Graph_StepNeuronLayers(BrackenwoldHandle graph, int32_t resetAtSequenceEnd);

/* ---- Any node, layer or loss ----
 * A node's record starts with its name, which is not empty and holds no ':', and its context, which is required and
 * the same as that of its inputs. A node keeps its inputs alive. */

BRACKENWOLD_API const char* GraphNode_GetName(BrackenwoldHandle node);
/* The number of columns of the output. */
BRACKENWOLD_API int32_t GraphNode_GetOutputDimension(BrackenwoldHandle node);
/* Runs the node and all that feeds it. The result is a read-only matrix, 0 x 0 after a failure. Every call gives the
 * same matrix, whose values the next run may overwrite; it keeps its last values once the node is gone. */
BRACKENWOLD_API BrackenwoldHandle GraphNode_Execute(BrackenwoldHandle node);
/* The same matrix without running anything; 0 x 0 before the first run. */
BRACKENWOLD_API BrackenwoldHandle GraphNode_GetLastExecutionResult(BrackenwoldHandle node);

/* ---- Inputs ---- */

typedef struct BufferInputCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    int32_t Dimension; /* The number of columns, at least 1. */
} BufferInputCInfoFlat;

/* An input that holds rows of values, at first a single row of zeros. */
BRACKENWOLD_API BrackenwoldHandle BufferInput_CreateInstance(const BufferInputCInfoFlat* info);
BRACKENWOLD_API int64_t BufferInput_GetRowCount(BrackenwoldHandle input);
/* Copies `count` values, row after row; none leaves one row of zeros. Null values, or a count that is not a multiple
 * of the dimension, are logged and change nothing. */
BRACKENWOLD_API void BufferInput_SetValues(BrackenwoldHandle input, const float* values, int64_t count);
/* Sets every value to 0 and keeps the row count. */
BRACKENWOLD_API void BufferInput_ZeroData(BrackenwoldHandle input);

typedef struct ComponentInputCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    int32_t Dimension; /* The number of columns, at least 1. */
} ComponentInputCInfoFlat;

/* An input of a graph that is used as a component. Once bound, it stands for the node that it is bound to. */
BRACKENWOLD_API BrackenwoldHandle ComponentInput_CreateInstance(const ComponentInputCInfoFlat* info);
/* The node that it is bound to; null while it is unbound. */
BRACKENWOLD_API BrackenwoldHandle ComponentInput_GetInputNode(BrackenwoldHandle input);

/* ---- Components ---- */

typedef struct GraphComponentCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle InnerGraph;                   /* Required. Shared, not copied. */
    const char* OutputNode;                         /* A node of the inner graph. Null or empty for none. */
    const ComponentInputBindingFlat* InputBindings; /* As for Graph_BindComponentInputs. Null for none. */
    int32_t InputBindingCount;                      /* From 0 to BRACKENWOLD_MAX_COMPONENT_INPUT_BINDINGS. */
} GraphComponentCInfoFlat;

/* A whole graph as one node of another. Without an output node its dimension is 0 and its results are null. */
BRACKENWOLD_API BrackenwoldHandle GraphComponent_CreateInstance(const GraphComponentCInfoFlat* info);
/* The inner graph. */
BRACKENWOLD_API BrackenwoldHandle GraphComponent_GetGraph(BrackenwoldHandle component);

#ifdef __cplusplus
}
#endif
