#pragma once

// The whole C++ interface. It needs C++20; brackenwold/c_api.h is the same library for C.
//
// Objects are made by the `Create<X>` factories and held through `ObjectPtr`. Pointers passed in, also those inside a
// creation info, are borrowed for the call: an object copies or takes a reference to whatever it keeps. A failure is
// a line in the log and a null, false or other stated result, never an exception. A factory that refuses its
// creation info gives null. A returned `ObjectPtr` holds a reference of its own; a returned string or data pointer
// belongs to the object.
//
// Objects are not locked: use one, with the objects it refers to, from one thread at a time. Objects on different CPU
// contexts are independent. Logging, the settings and reference counts are safe on any thread.
//
// The interfaces named `...Internal`, with `IEngineContext` and `ITrainableParameter`, are those through which the
// library's own parts work together. A host casts to them, or implements them, to record operations of its own: see
// brackenwold/graph_internal.h.

#include "brackenwold/agent.h"
#include "brackenwold/context.h"
#include "brackenwold/curiosity.h"
#include "brackenwold/curiosity_internal.h"
#include "brackenwold/engine_context.h"
#include "brackenwold/engine_matrix.h"
#include "brackenwold/engine_settings.h"
#include "brackenwold/genetic_agent_trainer.h"
#include "brackenwold/genetic_settings.h"
#include "brackenwold/graph.h"
#include "brackenwold/graph_internal.h"
#include "brackenwold/graph_node.h"
#include "brackenwold/layers.h"
#include "brackenwold/log.h"
#include "brackenwold/loss.h"
#include "brackenwold/matrix.h"
#include "brackenwold/memory_buffer.h"
#include "brackenwold/object.h"
#include "brackenwold/operation_nodes.h"
#include "brackenwold/policy_losses.h"
#include "brackenwold/random.h"
#include "brackenwold/resource.h"
#include "brackenwold/rl_trainer.h"
#include "brackenwold/serving.h"
#include "brackenwold/settings.h"
#include "brackenwold/trainable_parameter.h"
#include "brackenwold/trainers.h"
#include "brackenwold/training_info.h"
