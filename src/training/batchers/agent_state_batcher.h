#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/object.h"
#include "training/agents/agent_data_store_internal.h"
#include "training/batchers/batch_rows.h"

namespace Brackenwold {

class ICuriosityModuleInternal;
class IGraph;

/// Turns stored experiences into the matrices that one trainer trains on.
class IAgentStateBatcherInternal : public Interface<IAgentStateBatcherInternal, IObject> {
public:
    /// Prepares the matrices and calls `train`. False, without a call, when there is too little or unusable data.
    virtual bool ProcessBatches(const std::function<void()>& train) = 0;
    /// The first row of each episode list or sampled sequence.
    virtual const std::vector<int64_t>& GetSessionStarts() const = 0;
};

/// The head of every batcher's creation info. The trainer has checked it.
struct AgentStateBatcherCInfo {
    IAgentDataStore* AgentDataStore = nullptr;
    const char* AgentName = "";
};

/// What the batchers share. A helper that returns false has reported why.
class AgentStateBatcher : public Implements<AgentStateBatcher, Object, IAgentStateBatcherInternal> {
public:
    const std::vector<int64_t>& GetSessionStarts() const override { return sessionStarts_; }

    /// Adds an entry for each of the policy nodes and of the module's action nodes. `curiosityModule` may be null.
    static void AddActionEntries(ActionEntries& entries, ICuriosityModuleInternal* curiosityModule, IGraph* graph,
                                 const NodeNameSet& policyNodeNames);
    /// `name` may lead into a component. One that has an entry already, or names no node, adds none.
    static void AddActionEntry(ActionEntries& entries, IGraph* graph, const std::string& name);

    /// The experience of row 0, or null when the lists hold none.
    static const Experience* FirstExperience(const std::vector<EpisodeList>& lists);

    /// Each makes `rowCount` rows of zeros, in the storage that is there. A row map gets exactly the keys and the
    /// widths of `observations`, and each entry's `Values` its `Dimension`.
    [[nodiscard]] static bool ZeroRows(FloatMatrix& matrix, int32_t rowCount, int32_t columnCount);
    [[nodiscard]] static bool ZeroRows(RowMap& rows, int32_t rowCount, const ValueMap& observations);
    [[nodiscard]] static bool ZeroRows(ActionEntries& entries, int32_t rowCount);

    /// These write one row, which must exist, and stop at the first values that do not fit. A key that `rows` lacks is
    /// such a misfit, and is not added.
    static bool SetRow(int32_t row, FloatMatrix& matrix, std::span<const float> values);
    static bool SetRow(int32_t row, RowMap& rows, const ValueMap& observations);
    static bool SetActionRow(ActionEntries& entries, int32_t row, const ValueMap& actions);

    /// Makes `batch` the `rowCount` rows of `source` that `rows` lists or, when it holds one, that start there.
    static void CopyBatchRows(const FloatMatrix& source, FloatMatrix& batch, const std::vector<int64_t>& rows,
                              int32_t rowCount);

protected:
    explicit AgentStateBatcher(const AgentStateBatcherCInfo& info)
        : dataStore_(info.AgentDataStore), agentId_(HashString(info.AgentName)) {}

    ObjectPtr<IAgentDataStoreInternal> dataStore_;
    uint32_t agentId_;
    std::vector<int64_t> sessionStarts_;
};

}  // namespace Brackenwold
