/* The mean squared error node. See brackenwold/c_api.h for the conventions. */
#pragma once

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stands in for a loss that has not been, or could not be, computed. */
#define BRACKENWOLD_NO_LOSS 100000.0f

typedef struct LossCInfoFlat {
    const char* Name;                /* Required; without ':'. */
    BrackenwoldHandle Context;       /* Required. */
    BrackenwoldHandle NetworkOutput; /* Required: the node that predicts. */
    BrackenwoldHandle TargetValues;  /* Required: the node with the wanted values, in the same shape. */
} LossCInfoFlat;

/* A node whose output is the mean of (target - output)^2 over all rows and columns. */
BRACKENWOLD_API BrackenwoldHandle Loss_CreateInstance(const LossCInfoFlat* info);
/* Executes the loss on the current inputs. BRACKENWOLD_NO_LOSS on any failure. */
BRACKENWOLD_API float Loss_GetLoss(BrackenwoldHandle loss);

#ifdef __cplusplus
}
#endif
