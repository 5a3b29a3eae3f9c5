/* The nodes without weights. See brackenwold/c_api.h for the conventions.
 *
 * Every record starts with the node's name, which is not empty and holds no ':', and the context of its inputs. Every
 * input is required unless it says otherwise. */
#pragma once

#include "brackenwold/c/context.h"
#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A 1 x 1 constant. */
typedef struct ScalarValueNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    float Value; /* Recommended: 0. */
} ScalarValueNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle ScalarValueNode_CreateInstance(const ScalarValueNodeCInfoFlat* info);

/* Element by element. The dimensions are equal; for Add and Multiply one of them may be 1. */
typedef struct ArithmeticNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle InputA;
    BrackenwoldHandle InputB;
} ArithmeticNodeCInfoFlat;

typedef ArithmeticNodeCInfoFlat AddNodeCInfoFlat;
typedef ArithmeticNodeCInfoFlat SubtractNodeCInfoFlat;
typedef ArithmeticNodeCInfoFlat MultiplyNodeCInfoFlat;
typedef ArithmeticNodeCInfoFlat DivideNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle AddNode_CreateInstance(const AddNodeCInfoFlat* info);
BRACKENWOLD_API BrackenwoldHandle SubtractNode_CreateInstance(const SubtractNodeCInfoFlat* info);
BRACKENWOLD_API BrackenwoldHandle MultiplyNode_CreateInstance(const MultiplyNodeCInfoFlat* info);
BRACKENWOLD_API BrackenwoldHandle DivideNode_CreateInstance(const DivideNodeCInfoFlat* info);

/* The smaller or larger of two inputs, element by element. Either may be 1 x 1. */
typedef struct ExtremumNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle A;
    BrackenwoldHandle B;
} ExtremumNodeCInfoFlat;

typedef ExtremumNodeCInfoFlat MinimumNodeCInfoFlat;
typedef ExtremumNodeCInfoFlat MaximumNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle MinimumNode_CreateInstance(const MinimumNodeCInfoFlat* info);
BRACKENWOLD_API BrackenwoldHandle MaximumNode_CreateInstance(const MaximumNodeCInfoFlat* info);

/* Columns of a row that are normalised together. */
typedef struct NormalizeNodeColumnSpanFlat {
    int64_t Start; /* The first column is 0. Recommended: 0. */
    int64_t Count; /* -1 reaches to the last column. Recommended: -1. */
} NormalizeNodeColumnSpanFlat;

/* Scales spans of each row to length 1. */
typedef struct NormalizeNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;
    const NormalizeNodeColumnSpanFlat* ColumnSpans; /* Copied. Recommended: null, for whole rows. */
    int32_t ColumnSpanCount;                        /* Recommended: 0. */
    uint8_t AllowSmallLengths;                      /* Leaves spans shorter than 1 as they are. Recommended: 0. */
} NormalizeNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle NormalizeNode_CreateInstance(const NormalizeNodeCInfoFlat* info);

/* Turns each row of a vector counter-clockwise. */
typedef struct Rotate2DNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle InputVector;   /* Of dimension 2. */
    BrackenwoldHandle InputRotation; /* Of dimension 1, in radians. */
} Rotate2DNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle Rotate2DNode_CreateInstance(const Rotate2DNodeCInfoFlat* info);

/* The Euclidean length of each row. */
typedef struct LengthNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;
} LengthNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle LengthNode_CreateInstance(const LengthNodeCInfoFlat* info);

/* Joins inputs side by side. */
typedef struct ConcatNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    const BrackenwoldHandle* Inputs; /* Null entries are skipped, but not all may be null. */
    int32_t InputCount;              /* From 2 to 512. */
} ConcatNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle ConcatNode_CreateInstance(const ConcatNodeCInfoFlat* info);

/* A range of the input's columns. */
typedef struct ExtractNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;
    int32_t ColumnStartIndex; /* The first column is 0. */
    int32_t ColumnCount;      /* At least 1. */
} ExtractNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle ExtractNode_CreateInstance(const ExtractNodeCInfoFlat* info);

/* The index that the input's raw scores choose. */
typedef struct ChoiceNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;
    uint8_t Type; /* Recommended: BRACKENWOLD_CHOICE_RANDOM. */
    int32_t Axis; /* 1 chooses a column in each row, 0 a row in each column. Recommended: 1. */
} ChoiceNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle ChoiceNode_CreateInstance(const ChoiceNodeCInfoFlat* info);

/* Takes each row from the input that the same row of the selector chooses. */
typedef struct MultiplexerNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Selector;      /* With one column for each input. */
    const BrackenwoldHandle* Inputs; /* All of one dimension. */
    int32_t InputCount;              /* From 1 to 512. */
    uint8_t SelectionMethod;         /* Recommended: BRACKENWOLD_CHOICE_MAX. */
} MultiplexerNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle MultiplexerNode_CreateInstance(const MultiplexerNodeCInfoFlat* info);

/* Applies an activation function. */
typedef struct ActivationNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;
    uint8_t Type; /* A BRACKENWOLD_ACTIVATION_ value. Recommended: BRACKENWOLD_ACTIVATION_NONE. */
} ActivationNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle ActivationNode_CreateInstance(const ActivationNodeCInfoFlat* info);

/* Draws from a normal distribution on every run. */
typedef struct NormalNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Mean;
    BrackenwoldHandle Variance; /* Its softplus is the variance. Of the mean's dimension; it may be a single row. */
} NormalNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle NormalNode_CreateInstance(const NormalNodeCInfoFlat* info);

/* Passes its input on and no gradient back. */
typedef struct StopGradientNodeCInfoFlat {
    const char* Name;
    BrackenwoldHandle Context;
    BrackenwoldHandle Input;
} StopGradientNodeCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle StopGradientNode_CreateInstance(const StopGradientNodeCInfoFlat* info);

#ifdef __cplusplus
}
#endif
