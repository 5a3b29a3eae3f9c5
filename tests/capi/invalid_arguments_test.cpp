/*
 * Calls the functions of the C interface with arguments they must refuse, and checks both the
 * value returned and the error logged. FlatFunction hides a function's signature behind one call
 * that takes a bare pointer and gives a double, so a single loop can drive a table of them. One
 * table holds functions that take an object handle, the other those that take a creation record.
 * The last test scans the C headers and compares the names declared there with the tables, so a
 * function added to a header has to be entered here too.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "brackenwold/c_api.h"
#include "support/log_capture.h"
#include "support/owned_handle.h"

namespace Brackenwold::Testing {
namespace {

// Name has to be spelled as in the header, because both the expected log lines and the header scan
// are compared with it.
struct FlatFunction {
    /// Calls `function` with the given first argument and zeros for the others. Null and nothing count as 0.
    template <class Result, class First, class... Rest>
    FlatFunction(const char* name, Result (*function)(First, Rest...), double failure = 0)
        : Name(name), Failure(failure), Call([function](void* first) -> double {
              // Rest{}... makes a zero of the right type for each remaining parameter. The cast
              // turns the bare pointer into a handle or a record pointer without looking at what
              // it points to, which lets the tests pass a foreign object or a block of zero bytes.
              const auto call = [&] { return function(static_cast<First>(first), Rest{}...); };
              // Only the branch that fits the result type is compiled. With a plain if, a void or
              // pointer result would not compile, as neither converts to double.
              if constexpr (std::is_void_v<Result>) {
                  return call(), 0;
              } else if constexpr (std::is_pointer_v<Result>) {
                  return call() != nullptr;
              } else {
                  return static_cast<double>(call());
              }
          }) {}

    std::string Name;
    // The value returned on refusal. The ones in the tables are small whole numbers, which a
    // double holds exactly, so they can be compared with EXPECT_EQ.
    double Failure;
    std::function<double(void*)> Call;
};

// Name and pointer come from the same argument and cannot drift apart. __VA_OPT__ adds the comma
// only if a failure value follows: FLAT(Graph_GetName) passes two arguments, FLAT(Loss_GetLoss,
// 100000) three.
#define FLAT(function, ...) FlatFunction(#function, function __VA_OPT__(, ) __VA_ARGS__)

// clang-format off
const FlatFunction kMethods[] = {
    FLAT(Matrix_IsReadOnly), FLAT(Matrix_RowCount), FLAT(Matrix_ColCount), FLAT(Matrix_GetValue), FLAT(Matrix_GetRow),
    FLAT(Matrix_GetBuffer), FLAT(Matrix_SetValue), FLAT(Matrix_Resize), FLAT(MemoryBuffer_ResetReadPosition),
    FLAT(MemoryBuffer_ClearData), FLAT(MemoryBuffer_GetData), FLAT(MemoryBuffer_GetCount), FLAT(MemoryBuffer_SetData),
    FLAT(MemoryBuffer_ReadFloat), FLAT(MemoryBuffer_WriteFloat), FLAT(MemoryBuffer_ReadBool),
    FLAT(MemoryBuffer_WriteBool), FLAT(MemoryBuffer_ReadInt), FLAT(MemoryBuffer_WriteInt),
    FLAT(MemoryBuffer_ReadBuffer), FLAT(MemoryBuffer_WriteBuffer), FLAT(Serializable_Serialize, 7),
    FLAT(Serializable_Deserialize, 7), FLAT(Resource_GetResourceName), FLAT(Resource_GetLastLoadResult, 7),
    FLAT(Resource_Load, 7), FLAT(Resource_Save, 7), FLAT(AgentDataStore_ClearAllExperiences),
    FLAT(AgentDataStore_ClearExperiences), FLAT(Agent_StartNewExperience), FLAT(Agent_RecordObservation),
    FLAT(Agent_RecordAction), FLAT(Agent_GiveReward), FLAT(Agent_EndEpisode), FLAT(Context_GetDeviceType),
    FLAT(LossTrainer_SetTrainingMethod), FLAT(LossTrainer_GetLoss, 10000), FLAT(LossTrainer_GetGenerationCount),
    FLAT(GradientDescentTrainer_SetTrainingInfo), FLAT(GradientDescentTrainer_Train),
    FLAT(GradientDescentTrainer_Reset), FLAT(GeneticTrainer_Initialize), FLAT(GeneticTrainer_Step),
    FLAT(GeneticTrainer_SetTrainingInfo), FLAT(GeneticTrainer_GetPopulationCount), FLAT(GeneticTrainer_SortPopulation),
    FLAT(GeneticTrainer_GetMutationStandardDeviation, -1), FLAT(GeneticTrainer_GetChromosomeLastIndex, -1),
    FLAT(GeneticTrainer_SetChromosome), FLAT(GeneticTrainer_SetBestChromosome), FLAT(GeneticTrainer_CopyOutChromosome),
    FLAT(GeneticTrainer_CopyOutBestChromosome), FLAT(GeneticTrainer_CopyOutTopAverage), FLAT(GeneticTrainer_SetLoss),
    FLAT(CuriosityModule_SetRandomWeights), FLAT(CuriosityModule_GetLoss, 100000), FLAT(CuriosityModule_GetReward),
    FLAT(GeneticAgentTrainer_CreateAgent), FLAT(GeneticAgentTrainer_MapAgentToChromosome),
    FLAT(GeneticAgentTrainer_GetSumRawRewards), FLAT(GeneticAgentTrainer_GetCuriosityRewards),
    FLAT(GeneticAgentTrainer_ProcessAgentData), FLAT(Graph_GetName), FLAT(Graph_GetContext), FLAT(Graph_DeepCopy),
    FLAT(Graph_Instance), FLAT(Graph_BindComponentInputs), FLAT(Graph_CopyWeightsFrom), FLAT(Graph_SetRandomWeights),
    FLAT(Graph_GetWeightStandardDeviation), FLAT(Graph_AddNode), FLAT(Graph_GetNode), FLAT(Graph_GetOutputNode),
    FLAT(Graph_GetSequenceLength), FLAT(Graph_SetSequenceLength), FLAT(Graph_ResetNeuronLayers),
    FLAT(Graph_StepNeuronLayers), FLAT(GraphNode_GetName), FLAT(GraphNode_GetOutputDimension), FLAT(GraphNode_Execute),
    FLAT(GraphNode_GetLastExecutionResult), FLAT(BufferInput_GetRowCount), FLAT(BufferInput_SetValues),
    FLAT(BufferInput_ZeroData), FLAT(ComponentInput_GetInputNode), FLAT(GraphComponent_GetGraph),
    FLAT(NeuronLayer_InstanceLayer), FLAT(NeuronLayer_SetRandomWeights), FLAT(NeuronLayer_Reset),
    FLAT(NeuronLayer_Step), FLAT(Parameter_SetRandomWeights), FLAT(Conv2DLayer_InstanceLayer),
    FLAT(Conv2DLayer_SetRandomWeights), FLAT(Loss_GetLoss, 100000), FLAT(RLTrainer_CreateAgent), FLAT(RLTrainer_Step),
    FLAT(RLTrainer_GetGenerationCount, -1), FLAT(RLTrainer_GetLoss, 10000), FLAT(RLTrainer_Reset),
    FLAT(PPOTrainer_GetPolicyLoss, 100000), FLAT(PPOTrainer_GetValueLoss, 100000),
    FLAT(PPOTrainer_GetEntropyLoss, 100000), FLAT(A2CTrainer_GetPolicyLoss, 100000),
    FLAT(A2CTrainer_GetValueLoss, 100000), FLAT(A2CTrainer_GetEntropyLoss, 100000),
    FLAT(D4PGTrainer_GetActorLoss, 100000), FLAT(D4PGTrainer_GetCriticLoss, 100000),
    FLAT(GraphController_HaveNewOutputData), FLAT(GraphInputOutput_GetGraphComponent), FLAT(GraphInputOutput_GetInput),
    FLAT(GraphInputOutput_RequestOutput), FLAT(GraphInputOutput_GetOutput), FLAT(GraphModelOutput_GetOutputRWString),
    FLAT(GraphModelOutput_GetOutputRWHash), FLAT(GraphModel_ClearData), FLAT(GraphModel_AddData),
    FLAT(GraphModel_RequestOutput), FLAT(GraphModel_Execute), FLAT(GraphModel_RetrieveOutput), FLAT(GraphModel_Reset),
    FLAT(StandardGraphModel_GetGraph), FLAT(StandardGraphModel_GetExpectedRowCount, -1),
    FLAT(GraphManager_RegisterController), FLAT(GraphManager_UnregisterController),
    FLAT(GraphManager_IsControllerRegistered), FLAT(GraphManager_RegisterAgent), FLAT(GraphManager_UnregisterAgent),
    FLAT(GraphManager_RegisterModel), FLAT(GraphManager_RegisterModelFromGraph),
    FLAT(GraphManager_RegisterModelFromGraphResource), FLAT(GraphManager_UnregisterModel), FLAT(GraphManager_Update),
    FLAT(GraphManager_UpdateController), FLAT(GraphManager_BeginStreaming), FLAT(GraphManager_PushStreamData),
    FLAT(GraphManager_GetStreamingInputRowCount), FLAT(GraphManager_EndStreaming), FLAT(GraphManager_Reset),
};

const FlatFunction kCreators[] = {
    FLAT(AgentDataStore_CreateInstance), FLAT(UserAgent_CreateInstance), FLAT(GradientDescentTrainer_CreateInstance),
    FLAT(GeneticTrainer_CreateInstance), FLAT(CuriosityModule_CreateInstance), FLAT(GeneticAgentTrainer_CreateInstance),
    FLAT(Graph_CreateEmpty), FLAT(Graph_CreateFromDefinition), FLAT(Graph_CreateFromResource),
    FLAT(BufferInput_CreateInstance), FLAT(ComponentInput_CreateInstance), FLAT(GraphComponent_CreateInstance),
    FLAT(NeuronLayer_CreateInstance), FLAT(Parameter_CreateInstance), FLAT(Conv2DLayer_CreateInstance),
    FLAT(PoolingLayer_CreateInstance), FLAT(UnpoolingLayer_CreateInstance), FLAT(Loss_CreateInstance),
    FLAT(ScalarValueNode_CreateInstance), FLAT(AddNode_CreateInstance), FLAT(SubtractNode_CreateInstance),
    FLAT(MultiplyNode_CreateInstance), FLAT(DivideNode_CreateInstance), FLAT(MinimumNode_CreateInstance),
    FLAT(MaximumNode_CreateInstance), FLAT(NormalizeNode_CreateInstance), FLAT(Rotate2DNode_CreateInstance),
    FLAT(LengthNode_CreateInstance), FLAT(ConcatNode_CreateInstance), FLAT(ExtractNode_CreateInstance),
    FLAT(ChoiceNode_CreateInstance), FLAT(MultiplexerNode_CreateInstance), FLAT(ActivationNode_CreateInstance),
    FLAT(NormalNode_CreateInstance), FLAT(StopGradientNode_CreateInstance), FLAT(PPOTrainer_CreateInstance),
    FLAT(A2CTrainer_CreateInstance), FLAT(D4PGTrainer_CreateInstance), FLAT(StandardGraphModel_CreateInstance),
    FLAT(UserGraphModel_CreateInstance), FLAT(GraphManager_CreateInstance),
};
// clang-format on

TEST(FlatApi, EveryMethodRefusesANullOrForeignHandle) {
    LogCapture log;
    const Owned matrix = Matrix_CreateInstance(1, 1);
    const Owned buffer = MemoryBuffer_CreateInstance();
    for (const FlatFunction& method : kMethods) {
        // A matrix is foreign to every method but the matrix's own, which get the buffer instead.
        // Both objects are alive, so a check for null alone would not refuse them.
        const BrackenwoldHandle foreign = method.Name.starts_with("Matrix_") ? buffer : matrix;
        for (const BrackenwoldHandle handle : {BrackenwoldHandle{}, foreign}) {
            EXPECT_EQ(method.Call(handle), method.Failure) << method.Name;
            // The number differs from function to function and is matched as digits. The pattern
            // must cover the whole line, and ElementsAre allows no second line.
            const auto line = testing::MatchesRegex(method.Name + "\\([0-9]+\\) - Invalid object\n");
            EXPECT_THAT(log.Lines(), testing::ElementsAre(testing::FieldsAre(LogLevel::Error, line))) << method.Name;
            // Otherwise the next call would find two lines and fail.
            log.Clear();
        }
    }
    // Kept out of the table because it refuses without logging, while the loop expects one error
    // for each call.
    EXPECT_EQ(GeneticTrainer_GetLoss(nullptr, 0), 10000);
    EXPECT_EQ(GeneticTrainer_GetLoss(matrix, 0), 10000);
    EXPECT_TRUE(log.IsQuiet());
}

TEST(FlatApi, EveryCreatorRefusesANullOrZeroedRecord) {
    LogCapture log;
    // Serves as a record of whichever type the creator expects. The alignment suits them all, and
    // the size must not fall below that of the largest record, or a creator would read past the
    // end.
    alignas(std::max_align_t) char zeroed[512] = {};
    for (const FlatFunction& creator : kCreators) {
        EXPECT_EQ(creator.Call(nullptr), 0) << creator.Name;
        EXPECT_TRUE(log.TakeError(creator.Name + "(#) - Invalid creation info"));
        // Now the record exists but its pointers are null, so the refusal comes from the checks of
        // its fields. Their messages differ, so no text is asked for.
        EXPECT_EQ(creator.Call(zeroed), 0) << creator.Name;
        EXPECT_TRUE(log.TakeError()) << creator.Name;
    }
}

TEST(FlatApi, TheTablesHoldEveryDeclaredFunction) {
    // Captures a name with an underscore whose first parameter is a handle or a pointer to a
    // creation record. Functions that begin with something else, such as Matrix_CreateInstance
    // with its sizes, or that take nothing are passed over.
    const std::regex declaration(R"((\w+_\w+)\(\s*(BrackenwoldHandle|const \w+CInfoFlat\*) )");
    std::set<std::string> declared;
    for (const auto& header : std::filesystem::directory_iterator(BRACKENWOLD_SOURCE_DIR "/include/brackenwold/c")) {
        std::string text;
        // With a null character as delimiter, getline reads the whole file at once, so a
        // declaration that breaks the line after its parenthesis is matched too.
        std::getline(std::ifstream(header.path()), text, '\0');
        for (std::sregex_iterator match(text.begin(), text.end(), declaration), end; match != end; ++match) {
            declared.insert(match->str(1));
        }
    }
    // These take a handle but stand in neither table; the loss function is checked by hand above.
    std::set<std::string> listed = {"Object_AddRef", "Object_Release", "GeneticTrainer_GetLoss"};
    const auto list = [&](const FlatFunction& function) { listed.insert(function.Name); };
    std::for_each(std::begin(kMethods), std::end(kMethods), list);
    std::for_each(std::begin(kCreators), std::end(kCreators), list);
    // Works both ways: a declared function missing from the tables fails, and so does an entry
    // that the scan did not find. An entry listed twice goes unnoticed, since a set drops
    // duplicates.
    EXPECT_EQ(listed, declared);
}

}  // namespace
}  // namespace Brackenwold::Testing
