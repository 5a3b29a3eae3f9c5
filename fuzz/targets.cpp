/*
 * Turns each kind of stored record into a fuzz target that checks what must hold whether the input
 * is accepted or refused. `Run` seeds the random numbers and calls `Feed`, which for a record
 * builds a fresh subject, reads the input into its `Reader` and uses it only if that read
 * succeeds. Broken rules surface as GoogleTest failures; a false result just means that the input
 * was refused.
 */
#include "targets.h"

#include <gtest/gtest.h>

#include "core/object_factory.h"
#include "core/random.h"
#include "definition_target.h"
#include "record_subjects.h"
#include "support/log_capture.h"

namespace Brackenwold::Testing {
namespace {

template <class Subject>
bool FeedRecord(const Bytes& input) {
    Subject subject;
    const Bytes before = RecordOf(*subject.Reader);
    LogCapture log;
    if (ReadRecord(*subject.Reader, input) != ResultCode::Success) {
        EXPECT_TRUE(log.TakeError());
        // A graph alone keeps what it read before the damage, node by node.
        EXPECT_TRUE(Cast<IGraph>(subject.Reader.Get()) || RecordOf(*subject.Reader) == before)
            << "a refused record changed the object";
        return false;
    }
    subject.Use();
    // Comes after `Use`, so the record also covers state that using the object has changed.
    EXPECT_EQ(ReadRecord(*subject.Reader, RecordOf(*subject.Reader)), ResultCode::Success)
        << "the object refuses its own record";
    return true;
}

/// Those of a new object, and of one that has been used once and twice.
template <class Subject>
std::vector<Bytes> MakeRecords() {
    // Starting inputs are made without `Run`, so they need a seed of their own to come out the
    // same each time.
    SeedRandomEngine(1);
    const LogCapture log;
    Subject subject;
    std::vector<Bytes> records = {RecordOf(*subject.Reader)};
    for (int i = 0; i < 2; ++i) {
        subject.Use();
        // Not virtual: a subject's own version hides the empty one in `RecordSubject`, so call it
        // on the concrete type.
        subject.LeaveState();
        records.push_back(RecordOf(*subject.Reader));
    }
    EXPECT_TRUE(log.IsQuiet()) << "a use that the library refuses exercises little";
    return records;
}

template <class Subject>
constexpr FuzzTarget RecordTarget(std::string_view name) {
    return {name, FeedRecord<Subject>, MakeRecords<Subject>};
}

constexpr FuzzTarget kTargets[] = {
    {"definition", FeedDefinitions, MakeDefinitions},
    RecordTarget<GraphSubject>("graph"),
    RecordTarget<GradientDescentSubject>("gradient_descent"),
    RecordTarget<GeneticSubject>("genetic"),
    RecordTarget<GeneticAgentSubject>("genetic_agent"),
    RecordTarget<PPOSubject>("ppo"),
    RecordTarget<A2CSubject>("a2c"),
    RecordTarget<D4PGSubject>("d4pg"),
    RecordTarget<CuriositySubject>("curiosity"),
    RecordTarget<DataStoreSubject>("data_store"),
    RecordTarget<AgentSubject>("agent"),
};

}  // namespace

bool FuzzTarget::Run(const Bytes& input) const {
    SeedRandomEngine(1);
    // A baseline, not zero, since other objects may already be alive: with 3 before, 3 must remain
    // once `Feed` has destroyed its subject.
    const size_t liveCount = ObjectFactory::LiveObjectCount();
    const bool accepted = Feed(input);
    EXPECT_EQ(ObjectFactory::LiveObjectCount(), liveCount);
    return accepted;
}

std::span<const FuzzTarget> GetFuzzTargets() {
    return kTargets;
}

}  // namespace Brackenwold::Testing
