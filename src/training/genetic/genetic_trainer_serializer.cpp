/*
 * Saves a genetic trainer's settings, counters and population to a buffer and restores them.
 * Writing runs through the settings, the generation count, the layout entries and then the
 * chromosomes; reading follows the same order and uses the version numbers in the record to decide
 * which fields are present. Reading fills a separate state, tries each chromosome's weights on the
 * trainer's first working graph, and replaces the trainer's own state only once the whole record
 * has been accepted. Gene layouts are not restored from the record: they come from the graph, and
 * the operations that are read are fitted to them.
 */
#include <cmath>
#include <limits>
#include <utility>

#include "core/object_factory.h"
#include "core/serializer.h"
#include "training/genetic/genetic_trainer.h"

namespace Brackenwold {
namespace {

// Each part of the record starts with a version of its own. Those that were never raised are not examined.
constexpr int32_t kFirstVersion = 0;
constexpr int32_t kTrainerVersion = 1;    // Added the layouts and the operations.
constexpr int32_t kMutationVersion = 1;   // Added `NodeCount`.
constexpr int32_t kLayoutVersion = 1;     // Dropped the matrices.
constexpr int32_t kOperationVersion = 1;  // Added the gene weights.

// The least that one entry of each list takes.
constexpr uint64_t kLayoutSize = 4;
constexpr uint64_t kMatrixSize = 20;
// Loss (4), byte count (8) and last index (4), with no weight bytes. Operations are not counted,
// since a record of the first version has none.
constexpr uint64_t kChromosomeSize = 16;
// Version, change count and score, 4 bytes each. An entry of the first version ends there, without
// gene weights.
constexpr uint64_t kOperationSize = 12;
// Version (4), tensor index (4), row (8), column (8) and delta (4) make 28.
constexpr uint64_t kChangeSize = 28;
constexpr uint64_t kGroupSize = 4;

/// The smallest subnormal is the integer 1 read as a float: the sign of a record whose fields have slipped.
bool IsCorrupted(float setting) {
    // `abs` catches the pattern with either sign. Zero and the infinities pass.
    return std::isnan(setting) || std::abs(setting) == std::numeric_limits<float>::denorm_min();
}

ResultCode ReportCorruption() {
    Report(LogLevel::Error) << "Deserialize - Corrupted file";
    return ResultCode::InvalidData;
}

}  // namespace

/// The settings except `TopPerformerCount`, the counters, and each chromosome with its operations.
class GeneticTrainerSerializer final : public Serializer {
public:
    GeneticTrainerSerializer(MemoryBuffer& buffer, GeneticTrainer& trainer)
        : Serializer(kTrainerVersion, buffer), trainer_(trainer) {}

    ResultCode Serialize() override;
    ResultCode Deserialize() override;

private:
    using Chromosome = GeneticTrainer::Chromosome;
    using State = GeneticTrainer::State;

    void WriteSettings(const State& state);
    void WriteChromosome(const Chromosome& chromosome);
    void WriteOperation(const GeneticOperation& operation);

    // False for a record of the first version, which has neither layout entries nor operations. It
    // is asked only after the base's `Deserialize` has run.
    bool HasOperations() const { return static_cast<int32_t>(version_) > kFirstVersion; }
    void ReadSettings(State& state);
    void SkipLayouts();
    ResultCode ReadChromosome(Chromosome& chromosome, const std::vector<GeneLayout>& layouts);
    ResultCode ReadOperation(GeneticOperation& operation, const GeneLayout* layout);

    GeneticTrainer& trainer_;
};

ResultCode GeneticTrainer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<GeneticTrainerSerializer>(*this, buffer);
}

ResultCode GeneticTrainer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<GeneticTrainerSerializer>(*this, buffer);
}

ResultCode GeneticTrainerSerializer::Serialize() {
    const State& state = trainer_.state_;
    Serializer::Serialize();
    WriteSettings(state);
    // Kept outside `State`, so it is written here and assigned on its own when reading.
    buffer_.WriteInt(trainer_.generationCount_);

    buffer_.WriteInt(kFirstVersion);
    buffer_.WriteCount(state.Layouts.size());
    // A bare version stands for each layout. Version 1 tells the reader that no matrices follow,
    // so three layouts take three integers after the count.
    for (size_t i = 0; i < state.Layouts.size(); ++i) {
        buffer_.WriteInt(kLayoutVersion);
    }

    buffer_.WriteCount(state.Population.size());
    for (const Chromosome& chromosome : state.Population) {
        WriteChromosome(chromosome);
    }
    return ResultCode::Success;
}

// The order of the writes is the format, and `ReadSettings` must mirror it. A new field needs a
// raised version for its part and a conditional read, as `NodeCount` has, or older records would
// be read out of step.
void GeneticTrainerSerializer::WriteSettings(const State& state) {
    buffer_.WriteInt(kFirstVersion);
    buffer_.WriteInt(state.InitializeInfo.PopulationCount);
    buffer_.WriteBool(state.InitializeInfo.RandomizeWeights);

    buffer_.WriteInt(kFirstVersion);
    buffer_.WriteFloat(state.Settings.KeepUnchangedCount);
    buffer_.WriteFloat(state.Settings.RandomizeCount);

    const GeneticMutationInfo& mutation = state.Settings.Mutation;
    buffer_.WriteInt(kMutationVersion);
    buffer_.Write(mutation.Target);
    buffer_.WriteFloat(mutation.NodeCount);
    buffer_.WriteFloat(mutation.MutateCount);
    // It adapts between bounds that nothing checks, and must not end on a value that makes the record unreadable.
    buffer_.WriteFloat(IsCorrupted(mutation.StandardDeviation) ? 0.0f : mutation.StandardDeviation);
    buffer_.WriteFloat(mutation.MinStandardDeviation);
    buffer_.WriteBool(mutation.AdaptStandardDeviation);
    buffer_.WriteInt(mutation.FailuresToDecrease);
    buffer_.WriteInt(mutation.SuccessesToIncrease);

    const GeneticCrossoverInfo& crossover = state.Settings.Crossover;
    buffer_.WriteInt(kFirstVersion);
    buffer_.WriteBool(crossover.SwapWholeNeurons);
    buffer_.WriteFloat(crossover.GeneSwapCount);
    buffer_.WriteFloat(crossover.ParentSelectionStandardDeviation);

    buffer_.WriteFloat(state.MaxStandardDeviation);
    buffer_.WriteInt(state.FailureCount);
    buffer_.WriteInt(state.SuccessCount);
}

void GeneticTrainerSerializer::WriteChromosome(const Chromosome& chromosome) {
    buffer_.WriteFloat(chromosome.Loss);
    // Read back as a 64-bit integer, so the type of this count must stay eight bytes wide. Each
    // chromosome must have its weights buffer by now.
    buffer_.Write(chromosome.Weights->GetCount());
    buffer_.WriteBytes(chromosome.Weights->GetData(), chromosome.Weights->GetCount());
    buffer_.WriteInt(chromosome.LastIndex);
    buffer_.WriteInt(kFirstVersion);
    buffer_.WriteCount(chromosome.Operations.size());
    for (const GeneticOperation& operation : chromosome.Operations) {
        WriteOperation(operation);
    }
}

void GeneticTrainerSerializer::WriteOperation(const GeneticOperation& operation) {
    buffer_.WriteInt(kOperationVersion);
    buffer_.WriteCount(operation.GetChanges().size());
    for (const GeneChange& change : operation.GetChanges()) {
        buffer_.WriteInt(kFirstVersion);
        buffer_.WriteInt(change.TensorIndex);
        buffer_.WriteInt64(change.Row);
        buffer_.WriteInt64(change.Column);
        buffer_.WriteFloat(change.Delta);
    }
    buffer_.WriteFloat(operation.GetScore());
    buffer_.WriteCount(operation.GetGeneWeights().size());
    for (const std::vector<float>& group : operation.GetGeneWeights()) {
        buffer_.WriteVector<float>(group);
    }
}

ResultCode GeneticTrainerSerializer::Deserialize() {
    // The first graph is needed to try the weights and the second for crossover, so without both
    // nothing is read.
    if (!trainer_.first_.Graph || !trainer_.second_.Graph) {
        ReportError(this) << "Invalid graph";
        return ResultCode::InvalidObject;
    }
    Serializer::Deserialize();
    // Everything is read into this local state, so an early return leaves the trainer's
    // population, settings and generation count as they were.
    State state;
    // Gives a value to the fields that the record may lack: `TopPerformerCount` in every record,
    // and `NodeCount` where the mutation part is of the first version.
    state.Settings = trainer_.state_.Settings;
    state.Layouts = trainer_.state_.Layouts;
    ReadSettings(state);
    // Checked before the values are examined, so that a failed read returns the buffer's status
    // and is not reported as corruption.
    if (buffer_.Failed()) {
        return buffer_.GetStatus();
    }
    const GeneticTrainingInfo& settings = state.Settings;
    for (const float setting :
         {settings.KeepUnchangedCount, settings.RandomizeCount, settings.Mutation.StandardDeviation,
          settings.Mutation.MutateCount, settings.Crossover.GeneSwapCount,
          settings.Crossover.ParentSelectionStandardDeviation}) {
        if (IsCorrupted(setting)) {
            return ReportCorruption();
        }
    }

    const int32_t generationCount = buffer_.ReadInt();
    if (HasOperations()) {
        SkipLayouts();
        // Has to follow the settings, because the layouts depend on the `SwapWholeNeurons` just
        // read, and precede the chromosomes, whose operations are restored against the layouts.
        BuildGeneLayouts(state.Layouts, trainer_.first_.Nodes, settings.Crossover.SwapWholeNeurons);
    }
    for (size_t left = buffer_.ReadCount(kChromosomeSize); left > 0; --left) {
        const ResultCode result = ReadChromosome(state.Population.emplace_back(), state.Layouts);
        if (result != ResultCode::Success) {
            return result;
        }
    }
    // The loop does not run for a count of 0, so a failure while reading the generation count, the
    // layouts or the population count would otherwise go unnoticed.
    if (buffer_.Failed()) {
        return buffer_.GetStatus();
    }

    // From here on nothing can refuse the record. The loss statistics are not part of it, so they
    // are updated last, when the new population is in place.
    trainer_.state_ = std::move(state);
    trainer_.generationCount_ = generationCount;
    trainer_.isLoaded_ = true;
    trainer_.UpdateLossStatistics();
    return ResultCode::Success;
}

void GeneticTrainerSerializer::ReadSettings(State& state) {
    buffer_.ReadInt();
    state.InitializeInfo.PopulationCount = buffer_.ReadInt();
    state.InitializeInfo.RandomizeWeights = buffer_.ReadBool();

    buffer_.ReadInt();
    state.Settings.KeepUnchangedCount = buffer_.ReadFloat();
    state.Settings.RandomizeCount = buffer_.ReadFloat();

    GeneticMutationInfo& mutation = state.Settings.Mutation;
    const int32_t mutationVersion = buffer_.ReadInt();
    mutation.Target = buffer_.Read<GeneticTarget>();
    // The field sits between the target and the mutate count. Reading it from a record of the
    // first version would shift every later value by four bytes.
    if (mutationVersion > kFirstVersion) {
        mutation.NodeCount = buffer_.ReadFloat();
    }
    mutation.MutateCount = buffer_.ReadFloat();
    mutation.StandardDeviation = buffer_.ReadFloat();
    mutation.MinStandardDeviation = buffer_.ReadFloat();
    mutation.AdaptStandardDeviation = buffer_.ReadBool();
    mutation.FailuresToDecrease = buffer_.ReadInt();
    mutation.SuccessesToIncrease = buffer_.ReadInt();

    GeneticCrossoverInfo& crossover = state.Settings.Crossover;
    buffer_.ReadInt();
    crossover.SwapWholeNeurons = buffer_.Read<uint8_t>() == 1;
    crossover.GeneSwapCount = buffer_.ReadFloat();
    crossover.ParentSelectionStandardDeviation = buffer_.ReadFloat();

    state.MaxStandardDeviation = buffer_.ReadFloat();
    state.FailureCount = buffer_.ReadInt();
    state.SuccessCount = buffer_.ReadInt();
}

/// Layouts come from the graph.
void GeneticTrainerSerializer::SkipLayouts() {
    buffer_.ReadInt();
    FloatMatrix ignored;
    for (size_t layouts = buffer_.ReadCount(kLayoutSize); layouts > 0 && !buffer_.Failed(); --layouts) {
        // The entry's version is read first. Version 0 is followed by a matrix count and the
        // matrices, which are read into one scratch matrix to move past them; version 1 is
        // followed by nothing.
        size_t matrices = buffer_.ReadInt() > kFirstVersion ? 0 : buffer_.ReadCount(kMatrixSize);
        while (matrices > 0 && buffer_.ReadMatrix(ignored)) {
            --matrices;
        }
    }
}

ResultCode GeneticTrainerSerializer::ReadChromosome(Chromosome& chromosome, const std::vector<GeneLayout>& layouts) {
    chromosome.Loss = buffer_.ReadFloat();
    const int64_t byteCount = buffer_.ReadInt64();
    // The count comes from the record, so it is checked before it sizes the allocation below.
    if (!buffer_.CheckCount(byteCount, 1)) {
        return buffer_.GetStatus();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(byteCount));
    buffer_.ReadBuffer(bytes.data(), bytes.size());
    chromosome.Weights = ObjectFactory::MakeObject<MemoryBuffer>();
    chromosome.Weights->SetData(bytes.data(), bytes.size());
    // Loading into the working copy tests whether the weights suit this graph. One chromosome that
    // does not load refuses the whole record. The working copy itself is only scratch space and
    // may be left holding any chromosome's weights.
    const ResultCode weightsResult = GeneticTrainer::LoadChromosome(*trainer_.first_.Graph, chromosome);
    if (weightsResult != ResultCode::Success) {
        return weightsResult;
    }
    chromosome.LastIndex = buffer_.ReadInt();

    if (HasOperations()) {
        buffer_.ReadInt();
        const size_t count = buffer_.ReadCount(kOperationSize);
        for (size_t node = 0; node < count; ++node) {
            // The record may hold more or fewer operations than the graph has layouts. With 3
            // layouts and 5 entries, entries 3 and 4 are read without a layout and cut off by the
            // `resize` below; with 2 entries, `resize` adds a default third one. Either way there
            // is one operation per layout.
            const GeneLayout* layout = node < layouts.size() ? &layouts[node] : nullptr;
            const ResultCode result = ReadOperation(chromosome.Operations.emplace_back(), layout);
            if (result != ResultCode::Success) {
                return result;
            }
        }
    }
    chromosome.Operations.resize(layouts.size());
    for (size_t node = 0; node < layouts.size(); ++node) {
        chromosome.Operations[node].SetLayout(layouts[node]);
    }
    return buffer_.GetStatus();
}

/// Without a layout the entry is only skipped.
ResultCode GeneticTrainerSerializer::ReadOperation(GeneticOperation& operation, const GeneLayout* layout) {
    const int32_t version = buffer_.ReadInt();
    std::vector<GeneChange> changes(buffer_.ReadCount(kChangeSize));
    for (GeneChange& change : changes) {
        buffer_.ReadInt();
        change.TensorIndex = buffer_.ReadInt();
        // Row and column take eight bytes each in the record although they are cast to 32 bits
        // here. A narrower read would put the delta and all that follows out of step.
        change.Row = static_cast<int32_t>(buffer_.ReadInt64());
        change.Column = static_cast<int32_t>(buffer_.ReadInt64());
        change.Delta = buffer_.ReadFloat();
    }
    const float score = buffer_.ReadFloat();
    // An entry of the first version ends with the score, so it gets no groups.
    GeneWeights weights(version > kFirstVersion ? buffer_.ReadCount(kGroupSize) : 0);
    for (std::vector<float>& group : weights) {
        if (!buffer_.ReadVector(group)) {
            break;
        }
    }
    // The order of the tests matters: values from a failed read never reach `Restore`, and neither
    // does an entry without a layout. A `Restore` that returns false makes the record count as
    // corrupted.
    if (!buffer_.Failed() && layout && !operation.Restore(*layout, std::move(changes), score, std::move(weights))) {
        return ReportCorruption();
    }
    return buffer_.GetStatus();
}

}  // namespace Brackenwold
