#pragma once

#include "brackenwold/graph_node.h"
#include "capi/boundary.h"

namespace Brackenwold {

/// The name and the context with which every node's flat record starts.
template <class Flat>
GraphNodeCInfo NodeHeadOf(const Flat& flat) {
    return {flat.Name, GetRawPointer<IContext>(flat.Context)};
}

}  // namespace Brackenwold
