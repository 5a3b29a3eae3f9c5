#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graph/graph_internal.h"
#include "graph/nodes/buffer_input.h"
#include "training/batchers/agent_state_batcher.h"
#include "training/batchers/buffer_input_swap.h"
#include "training/batchers/recurrent_state_swap.h"
#include "training/curiosity/curiosity_module_internal.h"

namespace Brackenwold {

/// A batcher that takes all stored experiences at once. While it calls `train`, the graph's inputs hold their
/// observations and the batch matrices all rows.
class ITrajectoryStateBatcher : public Interface<ITrajectoryStateBatcher, IAgentStateBatcherInternal> {
public:
    /// Of the last trajectory.
    virtual int32_t GetRowCount() const = 0;
    /// Leaves only the rows of that batch in the batch matrices.
    virtual void SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) = 0;
    /// The batch matrices. They keep their addresses, so that a loss can bind them.
    virtual ActionEntries& GetActionEntries() = 0;
    virtual FloatMatrix& GetAdvantages() = 0;
    virtual FloatMatrix& GetValueTargets() = 0;
};

struct TrajectoryStateBatcherCInfo : AgentStateBatcherCInfo {
    IContext* Context = nullptr;
    IGraph* Graph = nullptr;
    ICuriosityModule* CuriosityModule = nullptr;
    NodeNameSet PolicyNodeNames;
    const char* ValueNodeName = "";
    int32_t TrajectorySize = 1;
    float Gamma = 0.99f;
};

/// All of the PPO and A2C batchers but the arithmetic of value targets and advantages. A trajectory that cannot be used
/// is discarded, or every later step would fail on it again.
class TrajectoryStateBatcher : public Implements<TrajectoryStateBatcher, AgentStateBatcher, ITrajectoryStateBatcher> {
public:
    bool ProcessBatches(const std::function<void()>& train) final;

    int32_t GetRowCount() const final { return advantages_.Rows(); }
    void SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) final;
    ActionEntries& GetActionEntries() final { return actionEntries_; }
    FloatMatrix& GetAdvantages() final { return advantageBatch_; }
    FloatMatrix& GetValueTargets() final { return valueTargetBatch_; }

protected:
    /// What becomes of a trajectory in which the values of an experience do not fit.
    enum class OnMisfit { Train, Discard };

    TrajectoryStateBatcher(const TrajectoryStateBatcherCInfo& info, int32_t curiosityEpochCount, OnMisfit onMisfit);

    /// Fills `valueTargets_` and `advantages_`, whose rows are the lists' experiences in order.
    virtual void ComputeTargets(const std::vector<EpisodeList>& lists) = 0;
    /// 0 without a curiosity module.
    float CuriosityReward(int32_t row) const;

    // One row per experience, one column.
    FloatMatrix currentValues_;
    FloatMatrix lookAheadValues_;  // Meaningless for an experience without a look-ahead state.
    FloatMatrix valueTargets_;
    FloatMatrix advantages_;

private:
    bool TrainOn(const std::vector<EpisodeList>& lists, int32_t rowCount, const std::function<void()>& train);
    bool FillRows(const std::vector<EpisodeList>& lists, int32_t rowCount);
    bool SetExperienceRow(int32_t row, const Experience& experience);
    bool TrainCuriosity();
    bool EvaluateValues(FloatMatrix& values);

    ObjectPtr<IEngineContext> context_;
    ObjectPtr<ICuriosityModuleInternal> curiosityModule_;
    ObjectPtr<IGraphNodeInternal> valueNode_;
    BufferInputMap bufferInputs_;
    RecurrentStateSwap hostState_;
    int32_t trajectorySize_;
    int32_t curiosityEpochCount_;
    OnMisfit onMisfit_;

    RowMap observationRows_;
    RowMap nextObservationRows_;  // Only with a curiosity module.
    RowMap lookAheadObservationRows_;
    ActionEntries actionEntries_;
    FloatMatrix valueTargetBatch_;
    FloatMatrix advantageBatch_;
};

}  // namespace Brackenwold
