/*
 * Sets up small graphs, trainers, agents and stores whose saved state can be read back and then
 * put to use. The constructors build the surroundings and place the object that reads a record in
 * Reader; Use then drives that object through calls that work on its state. LeaveState gives some
 * subjects a state worth recording first. The reinforcement learning subjects share one path: Play
 * runs a short episode through a graph manager, and the trainer steps on what its agent recorded.
 */
#include "record_subjects.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/definitions.h"

namespace Brackenwold::Testing {
namespace {

constexpr int kStateSize = 2;
// Also the trajectory size of the PPO and A2C trainers, so a single call of Play supplies a whole
// trajectory.
constexpr int kEpisodeLength = 3;
constexpr int kPopulationCount = 3;
// Both names must exist as nodes in Policy. The genetic trainer takes only the first.
constexpr const char* kActionNames[] = {"Action", "Throttle"};

// Counts from 1, so no value is zero: the first three are about 0.84, 0.91 and 0.14. They are the
// same in every run.
std::vector<float> SomeValues(int count) {
    std::vector<float> values;
    for (int i = 1; i <= count; ++i) {
        values.push_back(std::sin(static_cast<float>(i)));
    }
    return values;
}

// Two paths lead from Grown to Sum, one through Shrunk and Dense and one through instances of
// those layers, so shared weights are used twice in one pass. Both paths end with the two neurons
// of Dense, which lets Sum add them. Out has one column, to match the targets in
// SupervisedSubject.
std::string EveryLayerDefinition() {
    const std::string filter = "'FilterWidth': 1, 'FilterHeight': 2, 'OutputChannels': 1";
    return DefinitionOf(
        {BufferEntry("Image", 2),
         NodeEntry("Grown", "Conv2DLayer",
                   "'Input': 'Image', 'Type': 'Conv2DTranspose', 'InputWidth': 2, 'InputHeight': 1, "
                   "'InputChannels': 1, " +
                       filter),
         NodeEntry("Shrunk", "Conv2DLayer", "'Input': 'Grown', 'Type': 'Conv2DWithBias', " + filter),
         NodeEntry("ShrunkAgain", "Conv2DLayerInstance", "'Input': 'Grown', 'Instance': 'Shrunk'"),
         LayerEntry("Dense", "Shrunk", 2, "Linear", "'ActivationType': 'Softmax'"),
         NodeEntry("DenseAgain", "NeuronLayerInstance", "'Input': 'ShrunkAgain', 'Instance': 'Dense'"),
         NodeEntry("Sum", "Add", "'InputA': 'Dense', 'InputB': 'DenseAgain'"), LayerEntry("Narrow", "Sum", 1),
         LayerEntry("Memory", "Narrow", 1, "LSTM"), NodeEntry("Gain", "Parameter", "'Dimension': 1"),
         NodeEntry("Out", "Multiply", "'InputA': 'Memory', 'InputB': 'Gain'")},
        "'SequenceLength': 2");
}

// Holds a discrete action and a continuous one. The Value head doubles as the mean of Throttle, so
// that node needs no head of its own.
std::string Policy() {
    return PolicyOf({BufferEntry("State", kStateSize), HeadEntry("Value", "State", 1), HeadEntry("Logits", "State", 2),
                     ChoiceEntry("Action", "Logits"), NodeEntry("Variance", "Parameter", R"("Dimension": 1)"),
                     NodeEntry("Throttle", "Normal", R"("Mean": "Value", "Variance": "Variance")")});
}

// A single Tanh head, with outputs between -1 and 1. It is called Action because Play requests
// that name.
AgentRig ActorRig(IContext* context) {
    return {context, PolicyOf({BufferEntry("State", kStateSize), HeadEntry("Action", "State", 1, "Tanh")})};
}

/// A graph manager runs the policy, and has the agent record whatever it asks for.
void Play(IGraph& policy, IAgent& agent) {
    const ObjectPtr<IGraphManager> manager = CreateGraphManager({policy.GetContext().Get()});
    const ObjectPtr<IGraphController> controller = CreateGraphController({});
    manager->RegisterModelFromGraph(&policy, "Policy", 0.0f);
    manager->RegisterController(controller.Get(), "Policy", kUpdateWithModel);
    manager->RegisterAgent(&agent, controller.Get());
    // Requested once, ahead of the loop. The policy must therefore have a node called Action, and
    // an input called State for the loop to fill.
    controller->RequestOutput("Action", 1);
    for (const float value : SomeValues(kEpisodeLength)) {
        const ObjectPtr<IMatrix> state = controller->GetInput("State");
        state->Resize(1, kStateSize);
        state->SetValue(0, 0, value);
        manager->Update(1.0f);
        // Given after the update, so the reward follows the action it belongs to. The episode is
        // ended only after the last reward.
        agent.GiveReward(value);
    }
    agent.EndEpisode();
}

void PlayAndTrain(IGraph& policy, IRLTrainer& trainer) {
    // The temporary agent pointer lasts until Play returns, so it is released before the trainer
    // steps.
    Play(policy, *trainer.CreateAgent());
    trainer.Step();
}

// Fills the fields that the PPO and A2C settings have in common. The curiosity module is passed as
// a plain pointer, so the caller has to keep it alive until the trainer has been created.
template <class Info>
Info ForOneEpisode(Info info, const char* agentName, ICuriosityModule* curiosity = nullptr) {
    info.AgentName = agentName;
    info.PolicyNodeNames = kActionNames;
    info.PolicyNodeCount = std::ssize(kActionNames);
    info.CuriosityModule = curiosity;
    info.TrajectorySize = kEpisodeLength;
    return info;
}

ObjectPtr<IRLTrainer> MakePPO(const AgentRig& rig, ICuriosityModule* curiosity = nullptr) {
    PPOTrainerCInfo info = ForOneEpisode(rig.PPO(), "PPO", curiosity);
    info.EpochCount = 1;
    // The three steps of an episode do not divide evenly into batches of 2.
    info.BatchSize = 2;
    return CreatePPOTrainer(info);
}

ObjectPtr<IRLTrainer> MakeA2C(const AgentRig& rig) {
    A2CTrainerCInfo info = ForOneEpisode(rig.A2C(), "A2C");
    info.LookAheadSteps = 1;
    return CreateA2CTrainer(info);
}

ObjectPtr<IRLTrainer> MakeD4PG(const AgentRig& rig) {
    D4PGTrainerCInfo info = rig.D4PG();
    info.CriticNeuronCount = 1;
    info.AtomCount = 3;
    info.BatchSize = 2;
    // Shorter than the three steps of an episode, so one episode has room for a sequence.
    info.SequenceLength = 2;
    return CreateD4PGTrainer(info);
}

ObjectPtr<ICuriosityModule> MakeCuriosity(const AgentRig& rig) {
    CuriosityModuleCInfo info{{}, rig.Context.Get(), rig.Graph.Get(), kActionNames, std::ssize(kActionNames)};
    info.ObservationFeatureDimension = 1;
    info.NormalizeRewards = true;
    return CreateCuriosityModule(info);
}

ObjectPtr<IGeneticAgentTrainer> MakeGeneticAgentTrainer(const AgentRig& rig) {
    ObjectPtr<IGeneticAgentTrainer> trainer = CreateGeneticAgentTrainer(
        {{}, rig.Context.Get(), rig.Graph.Get(), rig.Store.Get(), "Genetic", kActionNames, 1});
    // Initialized here, so callers get a trainer that already has its three chromosomes.
    trainer->Initialize({.PopulationCount = kPopulationCount});
    return trainer;
}

// The same index goes to the trainer and to the agent's mapping, both before the episode starts,
// so that what is played and what is rewarded belong together. It must be below the population
// count.
void PlayChromosome(IGraph& policy, IGeneticAgentTrainer& trainer, int32_t chromosome) {
    const ObjectPtr<IAgent> agent = trainer.CreateAgent();
    trainer.SetChromosome(chromosome);
    trainer.MapAgentToChromosome(agent.Get(), chromosome);
    Play(policy, *agent);
}

// Takes the base interface, so the supervised and the agent-based genetic trainers share it. The
// graph has to be one that the trainer's weights fit.
void BreedAndCopyOut(IGeneticTrainer& trainer, IGraph& graph) {
    trainer.Step();
    trainer.GetChromosomeLastIndex(0);
    trainer.CopyOutTopAverage(0.5f, &graph, true);
    trainer.SetBestChromosome();
}

}  // namespace

SupervisedSubject::SupervisedSubject()
    : Context(CreateContext()), Graph(CreateGraphFromDefinition({{}, Context.Get()}, EveryLayerDefinition().c_str())) {
    // Four values in two columns make two rows, one sequence of length 2. The targets have one
    // column and take two values, so the row counts agree.
    const std::vector<float> values = SomeValues(4);
    const ObjectPtr<IBufferInput> targets = CreateBufferInput({{"Targets", Context.Get()}, 1});
    Graph->GetNode<IBufferInput>("Image")->SetValues(values.data(), 4);
    targets->SetValues(values.data(), 2);
    Loss = CreateLoss({{"Loss", Context.Get()}, Graph->GetNode("Out").Get(), targets.Get()});
}

GraphSubject::GraphSubject() {
    Reader = Graph;
}

void GraphSubject::Use() {
    Graph->StepNeuronLayers(true);
    Loss->GetLoss();
    Graph->GetWeightStandardDeviation();
    // The weights are blended into a temporary copy, so the graph itself keeps what it read until
    // the training below changes it.
    Graph->DeepCopy()->CopyWeightsFrom(Graph.Get(), 0.5f);
    CreateGradientDescentTrainer({{{}, Context.Get(), Graph.Get()}, Loss.Get()})->Train(1);
}

GradientDescentSubject::GradientDescentSubject() {
    Reader = CreateGradientDescentTrainer({{{}, Context.Get(), Graph.Get()}, Loss.Get()});
}

void GradientDescentSubject::Use() {
    const ObjectPtr<IGradientDescentTrainer> trainer = Reader;
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
    // Runs both variants of the update on the state that was read, the second on what the first
    // left behind.
    for (const bool useAdaMax : {false, true}) {
        trainer->SetTrainingInfo({.UseAdaMax = useAdaMax, .MaxGradientNorm = 1.0f});
        trainer->Train(1);
    }
}

GeneticSubject::GeneticSubject() {
    const ObjectPtr<IGeneticTrainer> trainer = CreateGeneticTrainer({{{}, Context.Get(), Graph.Get()}, Loss.Get()});
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
    trainer->Initialize({.PopulationCount = 2});
    Reader = trainer;
}

void GeneticSubject::Use() {
    const ObjectPtr<IGeneticTrainer> trainer = Reader;
    BreedAndCopyOut(*trainer, *Graph);
    // The generation count, which can come from the record, decides the kind of crossover: 4 swaps
    // whole neurons, 5 does not. The two steps below then breed with that setting.
    trainer->SetTrainingInfo({.Crossover = {.SwapWholeNeurons = trainer->GetGenerationCount() % 2 == 0}});
    trainer->Step();
    trainer->Step();
}

PolicySubject::PolicySubject() : Rig(CreateContext().Get(), Policy()) {}

GeneticAgentSubject::GeneticAgentSubject() {
    Reader = MakeGeneticAgentTrainer(Rig);
}

void GeneticAgentSubject::Use() {
    const ObjectPtr<IGeneticAgentTrainer> trainer = Reader;
    // The first and the last chromosome, 0 and 2 for a population of 3. The count is asked of the
    // trainer rather than taken from the constant, and only once, before the loop begins.
    for (const int32_t chromosome : {0, trainer->GetPopulationCount() - 1}) {
        PlayChromosome(*Rig.Graph, *trainer, chromosome);
        BreedAndCopyOut(*trainer, *Rig.Graph);
        trainer->GetSumRawRewards(chromosome, true);
    }
}

void RLTrainerSubject::Use() {
    PlayAndTrain(*Rig.Graph, *Cast<IRLTrainer>(Reader.Get()));
    // The policy runs once more, on whatever the stored moments made of its weights.
    PlayAndTrain(*Rig.Graph, *Cast<IRLTrainer>(Reader.Get()));
}

PPOSubject::PPOSubject() {
    Reader = MakePPO(Rig);
}

A2CSubject::A2CSubject() {
    Reader = MakeA2C(Rig);
}

D4PGSubject::D4PGSubject() {
    // The new rig is complete before it replaces the old one, so the context it is built on is
    // still alive. The store comes next, since this assignment would overwrite it, and the trainer
    // last, since it is made from the finished rig.
    Rig = ActorRig(Rig.Context.Get());
    Rig.Store = CreateAgentDataStore({{}, kEpisodeLength + 1});
    Reader = MakeD4PG(Rig);
}

CuriositySubject::CuriositySubject() {
    Reader = MakeCuriosity(Rig);
}

void CuriositySubject::Use() {
    // The module is exercised through a new PPO trainer, which lives until the whole call has
    // returned.
    PlayAndTrain(*Rig.Graph, *MakePPO(Rig, Cast<ICuriosityModule>(Reader.Get())));
}

DataStoreSubject::DataStoreSubject() {
    Rig.Store = CreateAgentDataStore({{}, kEpisodeLength + 1});
    Reader = Rig.Store;
}

void DataStoreSubject::Use() {
    AgentRig actor = ActorRig(Rig.Context.Get());
    // The actor has its own graph but shares the store, so D4PG works on the same data as the
    // other trainers.
    actor.Store = Rig.Store;
    const auto trainTwice = [](IGraph& policy, IRLTrainer& trainer) {
        // The first step meets whatever the store already holds, before a new episode adds to it.
        trainer.Step();
        PlayAndTrain(policy, trainer);
    };
    trainTwice(*Rig.Graph, *MakePPO(Rig, MakeCuriosity(Rig).Get()));
    trainTwice(*Rig.Graph, *MakeA2C(Rig));
    trainTwice(*actor.Graph, *MakeD4PG(actor));
    const ObjectPtr<IGeneticAgentTrainer> genetic = MakeGeneticAgentTrainer(Rig);
    PlayChromosome(*Rig.Graph, *genetic, 0);
    genetic->ProcessAgentData(true);
    genetic->Step();
}

// Plays under the PPO, A2C and genetic trainers but never steps them, so no training follows the
// episodes before the store is recorded.
void DataStoreSubject::LeaveState() {
    Play(*Rig.Graph, *MakePPO(Rig, MakeCuriosity(Rig).Get())->CreateAgent());
    Play(*Rig.Graph, *MakeA2C(Rig)->CreateAgent());
    PlayChromosome(*Rig.Graph, *MakeGeneticAgentTrainer(Rig), 0);
}

AgentSubject::AgentSubject() {
    // Accepts any arguments and returns nothing, so one lambda serves for all five callbacks.
    const auto ignore = [](auto... /*arguments*/) {};
    Reader = CreateUserAgent({nullptr, ignore, ignore, ignore, ignore, ignore});
}

void AgentSubject::Use() {
    Play(*Rig.Graph, *Cast<IAgent>(Reader.Get()));
}

void AgentSubject::LeaveState() {
    // The state comes from the record of a new PPO agent instead of from playing.
    ReadRecord(*Reader, RecordOf(*MakePPO(Rig)->CreateAgent()));
}

}  // namespace Brackenwold::Testing
