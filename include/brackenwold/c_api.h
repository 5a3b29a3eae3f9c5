/* The flat C API of Brackenwold, in C99. Functions are named <Family>_<Method>, and take the object first.
 * <Family>_CreateInstance makes a new object, as a rule from a <Family>CInfoFlat record.
 *
 * Ownership
 *   Objects are reference-counted and cross this API as handles. A handle that a function returns carries one
 *   reference, which you give back with Object_Release. Handles, strings, arrays and records that you pass in are
 *   borrowed for the call: an object copies or takes a reference to whatever it keeps. A returned string or data
 *   pointer belongs to the object.
 *
 * Failures
 *   A failure is a line in the log (see SetLogHandler) and a failure value: null or 0 unless the function names
 *   another, and BRACKENWOLD_INVALID_OBJECT for a result code. A null handle, or one of the wrong kind, logs
 *   "Invalid object" and has no other effect. A null record is refused. No exception leaves the library. A handle
 *   whose last reference was released cannot be recognised and must not be used.
 *
 * Types
 *   A truth value is an int32_t as an argument or a result. In records, truth values and enumerations are one byte
 *   unless declared otherwise. A zeroed record is not the defaults: a field that has a default gives it as its
 *   recommended value, also in a nested record, and the others you must set.
 *
 * Threads
 *   Objects are not locked: use one, with the objects it refers to, from one thread at a time. Objects on different
 *   CPU contexts are independent. Logging, the settings and reference counts are safe on any thread.
 */
#pragma once

#include "brackenwold/c/agent.h"
#include "brackenwold/c/context.h"
#include "brackenwold/c/core.h"
#include "brackenwold/c/curiosity.h"
#include "brackenwold/c/genetic_agent_trainer.h"
#include "brackenwold/c/graph.h"
#include "brackenwold/c/layers.h"
#include "brackenwold/c/loss.h"
#include "brackenwold/c/operation_nodes.h"
#include "brackenwold/c/rl_trainer.h"
#include "brackenwold/c/serving.h"
#include "brackenwold/c/trainers.h"
