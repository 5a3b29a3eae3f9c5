/*
 * Provides the steps by which batchers turn experiences into matrices: AddActionEntries settles
 * which actions are needed, the ZeroRows overloads size and clear the storage, and the SetRow
 * overloads and SetActionRow fill it row by row. ZeroRows has to come first, since the writers
 * take the expected widths from the matrices. Observations and actions are matched by key, which
 * for action entries is the hash of the node name.
 */
#include "training/batchers/agent_state_batcher.h"

#include <algorithm>
#include <cmath>

#include "brackenwold/graph.h"
#include "core/report.h"
#include "graph/graph_node_internal.h"
#include "graph/losses/batch_selection.h"
#include "training/curiosity/curiosity_module_internal.h"

namespace Brackenwold {
namespace {

// Marks the chosen action with a 1 and leaves the other columns alone, so the row must be zero
// beforehand.
bool SetOneHot(int32_t row, FloatMatrix& matrix, std::span<const float> values, SourceLocation where = {}) {
    if (values.size() != 1) {
        ReportError<AgentStateBatcher>(where) << "Expected action dimension of 1";
        return false;
    }
    // Compared as a float, so that NaN and huge values never become an index.
    const float index = std::round(values[0]);
    // With 4 columns, 2.4 selects column 2 and -0.4 column 0, while 3.6 rounds to 4 and is
    // rejected.
    if (!(index >= 0.0f && index < static_cast<float>(matrix.Columns()))) {
        ReportError<AgentStateBatcher>(where) << "Action out of bounds.Expected in the range[0.."
                                              << matrix.Columns() - 1 << "]. Got a value of " << index;
        return false;
    }
    matrix(row, static_cast<int32_t>(index)) = 1.0f;
    return true;
}

}  // namespace

void AgentStateBatcher::AddActionEntries(ActionEntries& entries, ICuriosityModuleInternal* curiosityModule,
                                         IGraph* graph, const NodeNameSet& policyNodeNames) {
    for (const std::string& name : policyNodeNames) {
        AddActionEntry(entries, graph, name);
    }
    if (curiosityModule) {
        curiosityModule->AddActionEntries(entries);
    }
}

void AgentStateBatcher::AddActionEntry(ActionEntries& entries, IGraph* graph, const std::string& name) {
    if (name.empty()) {
        return;
    }
    if (const auto node = graph->GetNode<IGraphNodeInternal>(name.c_str())) {
        entries.try_emplace(HashString(name.c_str()), MakeActionEntry(*node));
    }
}

const Experience* AgentStateBatcher::FirstExperience(const std::vector<EpisodeList>& lists) {
    // Empty lists are skipped, as front() needs an element.
    const auto first = std::find_if(lists.begin(), lists.end(), [](const EpisodeList& list) { return !list.empty(); });
    return first != lists.end() ? &first->front() : nullptr;
}

bool AgentStateBatcher::ZeroRows(FloatMatrix& matrix, int32_t rowCount, int32_t columnCount) {
    if (!matrix.Resize(rowCount, columnCount)) {
        return false;
    }
    // Reused storage may still hold an earlier batch, and SetOneHot writes just one column of its
    // row.
    matrix.Fill(0.0f);
    return true;
}

bool AgentStateBatcher::ZeroRows(RowMap& rows, int32_t rowCount, const ValueMap& observations) {
    // Keys of an earlier batch would otherwise linger with their old rows. The matrices of keys
    // that remain are reused.
    std::erase_if(rows, [&](const auto& entry) { return !observations.Find(entry.first); });
    for (const ValueMap::Entry observation : observations) {
        if (!ZeroRows(rows[observation.Key], rowCount, static_cast<int32_t>(observation.Values.size()))) {
            return false;
        }
    }
    return true;
}

bool AgentStateBatcher::ZeroRows(ActionEntries& entries, int32_t rowCount) {
    // Stops at the first matrix that cannot be resized, which leaves the later ones as they were.
    return std::all_of(entries.begin(), entries.end(),
                       [&](auto& entry) { return ZeroRows(entry.second.Values, rowCount, entry.second.Dimension); });
}

bool AgentStateBatcher::SetRow(int32_t row, FloatMatrix& matrix, std::span<const float> values) {
    if (std::ssize(values) != matrix.Columns()) {
        ReportWarning<AgentStateBatcher>() << "Data dimension does not match. Expected " << matrix.Columns() << ", got "
                                           << values.size() << " from agent";
        return false;
    }
    for (int32_t column = 0; column < matrix.Columns(); ++column) {
        matrix(row, column) = values[column];
    }
    return true;
}

bool AgentStateBatcher::SetRow(int32_t row, RowMap& rows, const ValueMap& observations) {
    // Stands in for a key that rows lacks, so that the width check reports it like any other
    // misfit, where rows[key] would add an entry.
    FloatMatrix absent;
    for (const ValueMap::Entry observation : observations) {
        const auto found = rows.find(observation.Key);
        if (!SetRow(row, found != rows.end() ? found->second : absent, observation.Values)) {
            return false;
        }
    }
    return true;
}

bool AgentStateBatcher::SetActionRow(ActionEntries& entries, int32_t row, const ValueMap& actions) {
    // Driven by the entries and not by the recorded actions, so a surplus action is ignored while
    // a missing one fails the row.
    for (auto& [key, entry] : entries) {
        const auto values = actions.Find(key);
        if (!values) {
            ReportError<AgentStateBatcher>() << "Missing action data";
            return false;
        }
        // A discrete entry has a column per choice but a single recorded value, so its size is
        // checked in SetOneHot instead.
        if (!entry.IsDiscrete && std::ssize(*values) != entry.Values.Columns()) {
            ReportError<AgentStateBatcher>() << "Mismatch buffer size. Have buffer of size " << entry.Values.Columns()
                                             << ", but data has size " << values->size();
            return false;
        }
        // When this fails, the entries handled earlier in the loop have already been written.
        if (!(entry.IsDiscrete ? SetOneHot(row, entry.Values, *values) : SetRow(row, entry.Values, *values))) {
            return false;
        }
    }
    return true;
}

void AgentStateBatcher::CopyBatchRows(const FloatMatrix& source, FloatMatrix& batch, const std::vector<int64_t>& rows,
                                      int32_t rowCount) {
    SelectBatchRows(source, batch, rows, rowCount);
}

}  // namespace Brackenwold
