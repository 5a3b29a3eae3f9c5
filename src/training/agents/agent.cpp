/*
 * Collects observations, actions and rewards into experiences and passes them to the data store
 * once their discounted rewards can be computed. StartNewExperience opens the experience that the
 * recording methods then fill. Experiences wait in a ring, because a reward depends on those that
 * follow: when the ring is full, the oldest is flushed to make room, and EndEpisode flushes those
 * still waiting. Recording is refused while nothing waits, as before the first StartNewExperience
 * or after an episode's flush has emptied the ring.
 */
#include "training/agents/agent.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/exception_barrier.h"
#include "training/agents/agent_serializer.h"

namespace Brackenwold {
namespace {

void Refuse(const char* operation, const char* reason) {
    Report(LogLevel::Error) << operation << " - " << reason;
}

void ReportIncomplete() {
    Refuse("FlushExperiences",
           "Invalid experience state. Check that observations and actions were recorded with each call to "
           "StartNewExperience()");
}

bool IsComplete(const Experience& experience) {
    return !experience.Observations.IsEmpty() && experience.HasValidActions();
}

// Adds to whatever the key already holds, so the limit applies to the sum: held values plus new
// ones must stay below kValueLimit. Null values pass if the count is zero, and a negative count is
// taken as zero.
void AppendValues(ValueMap& map, uint32_t key, const float* values, int64_t count, SourceLocation where = {}) {
    const auto held = map.Find(key);
    if (!values && count > 0) {
        Refuse(where.Tag, "Invalid values");
    } else if (count >= ValueMap::kValueLimit - (held ? std::ssize(*held) : 0)) {
        Refuse(where.Tag, "Invalid count");
    } else {
        Guard([&] { map.Append(key, {values, static_cast<size_t>(std::max<int64_t>(count, 0))}); }, where);
    }
}

}  // namespace

bool Agent::ValidateParameters(const AgentCInfo& info) {
    if (!Cast<IAgentDataStoreInternal>(info.DataStore)) {
        ReportError<Agent>() << "Data store is invalid";
        return false;
    }
    if (!info.Name || !*info.Name) {
        ReportError<Agent>() << "Invalid agent name";
        return false;
    }
    if (info.LookAheadSteps < 0) {
        ReportError<Agent>() << "Look ahead steps must be >= 0";
        return false;
    }
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(info.Gamma >= 0.0f && info.Gamma <= 1.0f)) {
        ReportError<Agent>() << "Gamma must be in the range [0..1]";
        return false;
    }
    if (info.ActionNodeNames.empty()) {
        ReportError<Agent>() << "Must have at least one action node";
        return false;
    }
    if (const auto empty = info.ActionNodeNames.find(""); empty != info.ActionNodeNames.end()) {
        ReportError<Agent>() << "Invalid action node name at index "
                             << std::distance(info.ActionNodeNames.begin(), empty);
        return false;
    }
    return true;
}

// The ring holds two more than the look-ahead steps: the experience to be flushed, one for each
// step, and the newest, which gives only its observations. With 3 steps that is 5 slots, and a
// flush sums 4 rewards. The cast comes before the addition, so a large step count can't overflow
// int32_t.
Agent::Agent(const AgentCInfo& info)
    : agentId_(HashString(info.Name)),
      dataStore_(info.DataStore),
      actionNodeNames_(info.ActionNodeNames),
      ringCapacity_(static_cast<size_t>(info.LookAheadSteps) + 2),
      gamma_(info.Gamma),
      usePrioritizedReplay_(info.UsePrioritizedReplay) {
    if (usePrioritizedReplay_) {
        dataStore_->CreateAgentStore(agentId_);
    }
}

Agent::~Agent() {
    // The store knows us by our address, which another agent may get.
    dataStore_->EndEpisode(this);
}

ResultCode Agent::Serialize(IMemoryBuffer* buffer) {
    return AgentSerializer::Write(*this, buffer);
}

ResultCode Agent::Deserialize(IMemoryBuffer* /*buffer*/) {
    ReportError(this) << "Agent does not support deserialization";
    return ResultCode::Unsupported;
}

void Agent::StartNewExperience() {
    Guard([&] {
        // A full ring gives up its oldest slot even if FlushOldest refused to store it. Until then
        // the ring grows a slot at a time, and slots left from an earlier episode are reused,
        // which is why the new one must be cleared.
        if (waitingCount_ == ringCapacity_) {
            FlushOldest();
            oldest_ = (oldest_ + 1) % ringCapacity_;
            --waitingCount_;
        } else if (waitingCount_ == ring_.size()) {
            ring_.emplace_back();
        }
        Waiting(waitingCount_++).Clear();
    });
}

void Agent::RecordObservation(const char* name, const float* values, int64_t count) {
    if (!name || !*name) {
        Refuse("RecordObservation", "Invalid input name");
    } else if (Experience* current = Current()) {
        AppendValues(current->Observations, HashString(name), values, count);
    }
}

void Agent::RecordAction(const char* name, const float* values, int64_t count) {
    if (!name || !*name) {
        Refuse("RecordAction", "Invalid action name");
    } else if (Experience* current = Current()) {
        const uint32_t key = HashString(name);
        // Observations may be extended by further calls, but an action that holds values is final
        // for this experience. A key recorded with no values can still be filled.
        if (const auto held = current->Actions.Find(key); held && !held->empty()) {
            Refuse("RecordAction",
                   "Action can only be recorded once per experience. Call StartNewExperience() before calling this "
                   "method");
        } else {
            AppendValues(current->Actions, key, values, count);
        }
    }
}

void Agent::GiveReward(float reward) {
    if (Experience* current = Current()) {
        current->Reward += reward;
    }
}

void Agent::EndEpisode() {
    if (waitingCount_ > 0) {
        Guard([&] { FlushEpisode(); });
    }
    dataStore_->EndEpisode(this);
}

void Agent::SetAgentName(const std::string& name) {
    const uint32_t oldId = std::exchange(agentId_, HashString(name.c_str()));
    dataStore_->OnAgentNameChanged(this, oldId, agentId_);
}

// Index 0 is the oldest experience, waitingCount_ - 1 the newest. Both terms are below the
// capacity, so one subtraction is enough to wrap: with capacity 3 and oldest_ 2, index 1 gives
// slot 3, which becomes 0.
Experience& Agent::Waiting(size_t index) {
    const size_t slot = oldest_ + index;
    return ring_[slot < ringCapacity_ ? slot : slot - ringCapacity_];
}

Experience* Agent::Current(SourceLocation where) {
    if (waitingCount_ == 0) {
        Refuse(where.Tag, "Must call StartNewExperience before calling this method");
        return nullptr;
    }
    return &Waiting(waitingCount_ - 1);
}

void Agent::FlushOldest() {
    Experience& oldest = Waiting(0);
    const Experience& newest = Waiting(waitingCount_ - 1);
    // The newest needs no actions here, since only its observations are used.
    if (!IsComplete(oldest) || newest.Observations.IsEmpty()) {
        ReportIncomplete();
        return;
    }
    float sum = 0.0f;
    // Runs backwards from the second newest, leaving out the newest one's reward. With gamma 0.5
    // and rewards 1, 2 and 4, the sum is 2, then 2 * 0.5 + 1 = 2.
    for (size_t i = waitingCount_ - 1; i-- > 0;) {
        sum = sum * gamma_ + Waiting(i).Reward;
    }
    oldest.DiscountedReward = sum;
    oldest.NextObservations = Waiting(1).Observations;
    oldest.LookAheadObservations = newest.Observations;
    Store(oldest);
}

void Agent::FlushEpisode() {
    if (!IsComplete(Waiting(waitingCount_ - 1))) {
        Refuse("FlushExperiences",
               "Invalid experience state. Check that observations and actions were recorded before calling "
               "EndEpisode()");
        return;
    }
    // Also when memory runs out midway, so that nothing is stored twice.
    const ScopeGuard emptyRing([&] { oldest_ = waitingCount_ = 0; });

    float sum = 0.0f;
    // No later reward can come, so each experience sums all that remain, the newest included.
    // Rewards 1, 2 and 4 with gamma 0.5 give 4, 4 and 3, from last to first.
    for (size_t i = waitingCount_; i-- > 0;) {
        sum = sum * gamma_ + Waiting(i).Reward;
        Waiting(i).DiscountedReward = sum;
    }
    for (size_t i = 0; i < waitingCount_; ++i) {
        Experience& experience = Waiting(i);
        // An incomplete experience is skipped, but its reward still counts in the sums of those
        // before it.
        if (!IsComplete(experience)) {
            ReportIncomplete();
            continue;
        }
        // The last experience has no successor, so its NextObservations are not set here.
        if (i + 1 < waitingCount_) {
            experience.NextObservations = Waiting(i + 1).Observations;
        }
        Store(experience);
    }
}

void Agent::Store(const Experience& experience) {
    if (usePrioritizedReplay_) {
        dataStore_->CreateAgentStore(agentId_);  // Clearing the store takes the ring away.
    }
    dataStore_->AddExperience(this, experience);
}

}  // namespace Brackenwold
