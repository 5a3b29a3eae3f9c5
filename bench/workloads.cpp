/*
 * Builds networks, managers and trainers through the C API and returns closures that repeat one
 * use of them. Handles sit in reference-counted wrappers, and a closure's copies keep its objects
 * alive between calls. Infer, Serve and Train build everything up front and repeat only the
 * execution, whereas Register makes a manager and Build a whole network in every call.
 */
#include "workloads.h"

#include <brackenwold/c_api.h>

#include <memory>
#include <random>
#include <vector>

namespace Brackenwold::Bench {
namespace {

// Takes over the reference it is given: copies share it, and the last one to go releases it. The
// conversions in both directions let it stand in for a handle in API calls.
class Shared {
public:
    Shared(BrackenwoldHandle handle) : handle_(handle, &Object_Release) {}
    operator BrackenwoldHandle() const { return handle_.get(); }

private:
    std::shared_ptr<BrackenwoldObject> handle_;
};

// Record is deduced from the function, so callers can pass a braced list. The record lives only
// until the call is over.
template <class Record>
Shared Create(BrackenwoldHandle (*create)(const Record*), const Record& record) {
    return create(&record);
}

// Members are initialised in the order of declaration, and each needs those before it. They are
// released in reverse, the nodes before the graph and the context last.
struct Network {
    explicit Network(const std::string& definition)
        : Context(Context_CreateInstance(BRACKENWOLD_DEVICE_CPU)),
          Graph([&] {
              // The lambda gives the info record a place to live during the call.
              const GraphCInfoFlat info = {nullptr, Context};
              return Graph_CreateFromDefinition(&info, definition.c_str());
          }()),
          Input(Graph_GetNode(Graph, "In", "BufferInput")),
          Output(Graph_GetNode(Graph, "Out", "GraphNode")) {}

    Shared Context;
    Shared Graph;
    Shared Input;
    Shared Output;
};

/// Random rows of a node's width.
std::vector<float> RowsFor(BrackenwoldHandle node, int rows) {
    static std::mt19937 engine;
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> values(rows * GraphNode_GetOutputDimension(node));
    for (float& value : values) {
        value = distribution(engine);
    }
    return values;
}

void Fill(BrackenwoldHandle input, int rows) {
    const std::vector<float> values = RowsFor(input, rows);
    BufferInput_SetValues(input, values.data(), std::ssize(values));
}

}  // namespace

Iteration Infer(const std::string& definition, int rows) {
    const Network network(definition);
    // RowsFor serves here to size out as rows times the output's width. Its random contents are
    // overwritten by each call.
    return [network, in = RowsFor(network.Input, rows), out = RowsFor(network.Output, rows)]() mutable {
        BufferInput_SetValues(network.Input, in.data(), std::ssize(in));
        BrackenwoldHandle result = GraphNode_Execute(network.Output);
        Matrix_GetBuffer(result, out.data(), static_cast<int32_t>(out.size()));
        // Each execution hands over a result that is not wrapped, so it must be released here or
        // every iteration would leak one.
        Object_Release(result);
    };
}

Iteration Serve(const std::string& definition, int controllers) {
    const Network network(definition);
    const Shared manager = Create(GraphManager_CreateInstance, {network.Context});
    GraphManager_RegisterModelFromGraph(manager, network.Graph, "Model", 0.0f);
    for (int i = 0; i < controllers; ++i) {
        const Shared controller = GraphController_CreateInstance();
        GraphManager_RegisterController(manager, controller, "Model", BRACKENWOLD_UPDATE_WITH_MODEL);
        GraphInputOutput_RequestOutput(controller, "Out", BRACKENWOLD_ESTIMATE_ROW_COUNT);

        // Each controller gets one random row, set once during setup, so an iteration consists of
        // the update alone.
        const std::vector<float> row = RowsFor(network.Input, 1);
        const Shared input = GraphInputOutput_GetInput(controller, "In");
        Matrix_Resize(input, 1, std::ssize(row));
        for (int column = 0; column < std::ssize(row); ++column) {
            Matrix_SetValue(input, 0, column, row[column]);
        }
    }
    return [manager] { GraphManager_Update(manager, 1.0f); };
}

Iteration Register(int controllers) {
    std::vector<Shared> all;
    all.reserve(controllers);
    for (int i = 0; i < controllers; ++i) {
        all.emplace_back(GraphController_CreateInstance());
    }
    // The controllers and the context are made once and reused. The manager is local to the call,
    // so its creation and release are part of the measured time.
    return [all, context = Shared(Context_CreateInstance(BRACKENWOLD_DEVICE_CPU))] {
        const Shared manager = Create(GraphManager_CreateInstance, {context});
        for (const Shared& controller : all) {
            GraphManager_RegisterController(manager, controller, "Model", BRACKENWOLD_UPDATE_WITH_MODEL);
        }
    };
}

Iteration Train(const std::string& definition, int rows) {
    const Network network(definition);
    // The target is as wide as the network's output, so that the loss compares them value by
    // value.
    const Shared target =
        Create(BufferInput_CreateInstance, {"Target", network.Context, GraphNode_GetOutputDimension(network.Output)});
    const Shared loss = Create(Loss_CreateInstance, {"Loss", network.Context, network.Output, target});
    const Shared trainer =
        Create(GradientDescentTrainer_CreateInstance, {nullptr, network.Context, network.Graph, loss});
    const TrainingMethodFlat allRows = {0, nullptr, 0, 0, 1};
    LossTrainer_SetTrainingMethod(trainer, &allRows);
    // Both get the same number of rows, which pairs each input with a target. The data stays the
    // same while the weights go on changing from call to call.
    Fill(network.Input, rows);
    Fill(target, rows);
    return [trainer] { GradientDescentTrainer_Train(trainer, 1); };
}

Iteration Build(const std::string& definition) {
    // The temporary Network lasts until the end of the full expression, so the result is released
    // before the graph and the context are.
    return [definition] { Object_Release(GraphNode_Execute(Network(definition).Output)); };
}

}  // namespace Brackenwold::Bench
