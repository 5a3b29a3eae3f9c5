/*
 * Passes each recording call on to the matching host function, with the host's UserData as first
 * argument, and stores none of the recorded values itself. ValidateParameters has to succeed
 * first, since the forwarding methods do not check that the functions are set.
 */
#include "training/agents/user_agent.h"

#include "core/exception_barrier.h"
#include "core/report.h"

namespace Brackenwold {

bool UserAgent::ValidateParameters(const UserAgentCInfo& info) {
    if (!info.StartNewExperienceFunction || !info.RecordObservationFunction || !info.RecordActionFunction ||
        !info.GiveRewardFunction || !info.EndEpisodeFunction) {
        ReportError<UserAgent>() << "Invalid user functions";
        return false;
    }
    return true;
}

ResultCode UserAgent::Deserialize(IMemoryBuffer* buffer) {
    // Fills record_ and leaves host_ alone, so a loaded agent keeps the host functions it was
    // created with.
    const auto read = [&](MemoryBuffer& stream) { return AgentSerializer(stream, record_).Deserialize(); };
    return RunRecord(*this, buffer, read);
}

void UserAgent::StartNewExperience() {
    Guard([&] { host_.StartNewExperienceFunction(host_.UserData); });
}

void UserAgent::RecordObservation(const char* name, const float* values, int64_t count) {
    Guard([&] { host_.RecordObservationFunction(host_.UserData, name, values, count); });
}

void UserAgent::RecordAction(const char* name, const float* values, int64_t count) {
    Guard([&] { host_.RecordActionFunction(host_.UserData, name, values, count); });
}

void UserAgent::GiveReward(float reward) {
    Guard([&] { host_.GiveRewardFunction(host_.UserData, reward); });
}

void UserAgent::EndEpisode() {
    Guard([&] { host_.EndEpisodeFunction(host_.UserData); });
}

}  // namespace Brackenwold
