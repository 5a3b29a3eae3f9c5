#pragma once

#include "core/report.h"
#include "graph/graph_node_internal.h"

namespace Brackenwold {

/// Whether a creation info's input is set, and to a node that this library made.
inline bool IsLibraryNode(IGraphNode* node) {
    return Cast<IGraphNodeInternal>(node) != nullptr;
}

/// Gives `condition`; when it is false, logs the caller's bare name and `refusal`.
inline bool Require(bool condition, const char* refusal, SourceLocation where = {}) {
    if (!condition) {
        Report(LogLevel::Error) << where.Tag << " - " << refusal;
    }
    return condition;
}

}  // namespace Brackenwold
