/*
 * Checks the serving part of the C interface: which creation records are refused, what a user
 * model's functions are given, what a standard model remembers of its requests, and how references
 * are counted. The fixture supplies a context and a small graph that squares its input. User
 * models are built from the plain functions below, of which only NoteRequest records its
 * arguments, in the Calls object passed as user data.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brackenwold/c_api.h"
#include "brackenwold/class_id.h"
#include "brackenwold/object.h"
#include "support/log_capture.h"
#include "support/owned_handle.h"

namespace Brackenwold::Testing {
namespace {

// Relies on a handle being the address of the IObject itself. It must not be null, and reading the
// count takes no reference.
int32_t RefCountOf(BrackenwoldHandle handle) {
    return reinterpret_cast<IObject*>(handle)->GetRefCount();
}

/// What the host's functions of a user model were given.
struct Calls {
    std::string Text;
};

void Ignore(void* /*calls*/) {}
void IgnoreData(void* /*calls*/, const char* /*name*/, BrackenwoldHandle /*matrix*/) {}
void IgnoreOutput(void* /*calls*/, uint32_t /*requester*/, BrackenwoldHandle /*output*/) {}
// Requester 3 asking for two rows of Out adds "3:Out*2 ", so the text shows the order of the calls
// as well as their arguments.
void NoteRequest(void* calls, uint32_t requester, const char* name, int64_t rows) {
    static_cast<Calls*>(calls)->Text += std::to_string(requester) + ':' + name + '*' + std::to_string(rows) + ' ';
}

// The log is not checked when a test ends, so a test that expects no errors has to ask for that
// itself.
class ServingApi : public testing::Test {
protected:
    Owned Graph() const {
        const GraphCInfoFlat info{nullptr, context_};
        return Graph_CreateFromDefinition(&info, R"({"Name": "G", "Nodes": [
            {"Name": "In", "Type": "BufferInput", "Parameters": {"Dimension": 1}},
            {"Name": "Out", "Type": "Multiply", "Parameters": {"InputA": "In", "InputB": "In"}}]})");
    }

    LogCapture log_;
    Owned context_ = Context_CreateInstance(BRACKENWOLD_DEVICE_CPU);
};

TEST_F(ServingApi, RecordsWithoutWhatTheyNeedAreRefused) {
    const Owned graph = Graph();
    EXPECT_TRUE(Owned(GraphController_CreateInstance()));

    // A handle to an object of another type gets the same answer as null.
    for (const BrackenwoldHandle notAGraph : {BrackenwoldHandle{}, BrackenwoldHandle{context_}}) {
        const StandardGraphModelCInfoFlat info{notAGraph};
        EXPECT_FALSE(Owned(StandardGraphModel_CreateInstance(&info)));
        EXPECT_TRUE(log_.TakeError("StandardGraphModel::ValidateParameters(#) - Invalid graph"));
    }
    // This time the graph stands where a context is expected.
    const GraphManagerCInfoFlat managerInfo{graph};
    EXPECT_FALSE(Owned(GraphManager_CreateInstance(&managerInfo)));
    EXPECT_TRUE(log_.TakeError("GraphManager::ValidateParameters(#) - Invalid context"));

    const UserGraphModelCInfoFlat complete{nullptr, Ignore, IgnoreData, NoteRequest, Ignore, IgnoreOutput, Ignore};
    EXPECT_TRUE(Owned(UserGraphModel_CreateInstance(&complete))) << "the user data may be null";
    for (int missing = 0; missing < 6; ++missing) {
        // Starts again from the complete record, so exactly one function is missing in each round.
        UserGraphModelCInfoFlat info = complete;
        void (**functions[])() = {
            reinterpret_cast<void (**)()>(&info.ClearDataFunction),
            reinterpret_cast<void (**)()>(&info.AddDataFunction),
            reinterpret_cast<void (**)()>(&info.RequestOutputFunction),
            reinterpret_cast<void (**)()>(&info.ExecuteFunction),
            reinterpret_cast<void (**)()>(&info.RetrieveOutputFunction),
            reinterpret_cast<void (**)()>(&info.ResetFunction),
        };
        *functions[missing] = nullptr;
        EXPECT_FALSE(Owned(UserGraphModel_CreateInstance(&info))) << missing;
        EXPECT_TRUE(log_.TakeError("UserGraphModel::ValidateParameters(#) - Invalid parameters")) << missing;
    }
}

TEST_F(ServingApi, AUserModelGetsTheRowCountWidenedWithItsSign) {
    // Declared before the model, so it outlives the model that holds its address.
    Calls calls;
    const UserGraphModelCInfoFlat info{&calls, Ignore, IgnoreData, NoteRequest, Ignore, IgnoreOutput, Ignore};
    const Owned model = UserGraphModel_CreateInstance(&info);
    // 4000000000 is above INT32_MAX and would turn negative if the requester were handled as
    // signed. The row count -1 would arrive as 4294967295 if it were widened without its sign.
    GraphModel_RequestOutput(model, 4000000000u, "Out", -1);
    GraphModel_RequestOutput(model, 0, "Out", INT32_MIN);
    EXPECT_EQ(calls.Text, "4000000000:Out*-1 0:Out*-2147483648 ");
}

TEST_F(ServingApi, AStandardModelKnowsOnlyWhatWasRequestedOfIt) {
    const Owned graph = Graph();
    const StandardGraphModelCInfoFlat info{graph};
    const Owned model = StandardGraphModel_CreateInstance(&info);
    GraphModel_RequestOutput(model, 3, "Out", 2);
    EXPECT_EQ(StandardGraphModel_GetExpectedRowCount(model, 3, "Out"), 2);
    // In is a node of the graph but was never requested, Nowhere does not exist, and the last two
    // are an empty and a null name. The answer is -1 for each, and the check at the end shows that
    // none of them logs an error.
    for (const char* name : {"In", "Nowhere", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(StandardGraphModel_GetExpectedRowCount(model, 3, name), -1);
    }
    // Requests are kept per requester: 3 asked for Out, 2 did not.
    EXPECT_EQ(StandardGraphModel_GetExpectedRowCount(model, 2, "Out"), -1);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(ServingApi, EveryReturnedObjectCarriesAReference) {
    const Owned graph = Graph();
    const StandardGraphModelCInfoFlat info{graph};
    const Owned model = StandardGraphModel_CreateInstance(&info);
    const Owned controller = GraphController_CreateInstance();
    // Held to the end of the test, so the output named Out already exists when the getters ask for
    // it, one of them by hash alone.
    const Owned made = GraphModelOutput_GetOutputRWString(controller, "Out");
    const std::function<BrackenwoldHandle()> getters[] = {
        [&] { return GraphInputOutput_GetGraphComponent(controller, "C"); },
        [&] { return GraphInputOutput_GetInput(controller, "In"); },
        [&] { return GraphInputOutput_GetOutput(controller, "Out"); },
        [&] { return GraphModelOutput_GetOutputRWString(controller, "Out"); },
        [&] { return GraphModelOutput_GetOutputRWHash(controller, HashString("Out")); },
        [&] { return StandardGraphModel_GetGraph(model); },
    };
    for (size_t i = 0; i < std::size(getters); ++i) {
        const Owned first = getters[i]();
        ASSERT_TRUE(first) << i;
        // Taken while first holds its reference. The second call must return the same object with
        // the count one higher, and releasing second must bring it back. A getter that took no
        // reference would leave the count unchanged at the first check.
        const int32_t count = RefCountOf(first);
        {
            const Owned second = getters[i]();
            EXPECT_EQ(second, first) << i;
            EXPECT_EQ(RefCountOf(first), count + 1) << i;
        }
        EXPECT_EQ(RefCountOf(first), count) << i;
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
