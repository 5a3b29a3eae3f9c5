// A host's own kind of node: tanh(x W) for a fixed W of the host's. It records its operations through the context,
// joins a graph of the library's nodes, and a loss reads it while a trainer trains the layer beneath it. The same
// training runs on a CPU and on a GPU context from the same weights. Exits with 0 when all is well.

#include <brackenwold/brackenwold.h>
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Brackenwold;

namespace {

#ifdef __SANITIZE_ADDRESS__
// Lavapipe keeps some memory in its globals for as long as it is loaded. Unloaded with the last device, that memory
// would look leaked at the exit; kept loaded, it stays reachable, while a leak of the library's own is still seen.
[[maybe_unused]] void* const keptDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
#endif

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            std::fprintf(stderr, "%d: failed: %s\n", __LINE__, #condition); \
            return false;                                                   \
        }                                                                   \
    } while (0)

class TanhProjection final : public IGraphNodeInternal {
public:
    /// Null when `input` is not a node of the library's, or of ours, or the context is no engine context. The input
    /// must be on that context.
    static ObjectPtr<IGraphNodeInternal> Create(const char* name, IContext* context, IGraphNode* input,
                                                const FloatMatrix& weights) {
        ObjectPtr<IGraphNodeInternal> node(input);
        ObjectPtr<IEngineContext> engine(context);
        if (!node || !engine) {
            return nullptr;
        }
        return ObjectPtr<IGraphNodeInternal>::Attach(new TanhProjection(name, engine, node, weights));
    }

    // IObject
    ObjectId GetObjectId() const override { return id_; }
    void AddRef() override { ++references_; }
    void Release() override {
        if (--references_ == 0) {
            delete this;
        }
    }
    int32_t GetRefCount() const override { return references_; }
    void* QueryInterface(ClassId classId) override { return IGraphNodeInternal::FindInterface(this, classId); }

    // IGraphNode
    const char* GetName() const override { return name_.c_str(); }
    int32_t GetOutputDimension() const override { return weights_.Columns(); }
    ObjectPtr<IMatrix> Execute() override { return Copy(context_->ExecuteGraph(this)); }
    ObjectPtr<IMatrix> GetLastExecutionResult() override { return Copy(context_->GetExecutionResult(this)); }

    // IOperationSource
    void OnPreExecute() override { inputs_[0]->OnPreExecute(); }
    int BuildOperations() override {
        int id = context_->PushNameScope(this);
        if (id == kNoOperation) {
            const int input = inputs_[0]->BuildOperations();
            const int product = context_->MatMul(input, context_->MakeInput(&weights_));
            id = context_->Function(ActivationType::Tanh, product);
        }
        context_->PopNameScope(this, id);
        return id;
    }

    // IGraphNodeInternal
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override {
        return inputs.size() == 1 ? Create(name, context_.Get(), inputs[0], weights_) : nullptr;
    }
    ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) override {
        return DeepCopy(name, inputs);
    }
    const std::vector<ObjectPtr<IGraphNodeInternal>>& GetInputs() const override { return inputs_; }
    void CollectInputs(WalkOrder order, const std::function<bool(IGraphNodeInternal*)>& visitor) const override {
        // A single input: both orders are the input, then what lies beyond it.
        if (visitor(inputs_[0].Get())) {
            inputs_[0]->CollectInputs(order, visitor);
        }
    }
    bool IsStaticInstance() const override { return false; }

private:
    TanhProjection(const char* name, ObjectPtr<IEngineContext> context, ObjectPtr<IGraphNodeInternal> input,
                   const FloatMatrix& weights)
        : name_(name), context_(std::move(context)), inputs_{std::move(input)}, weights_(weights) {}

    static ObjectPtr<IMatrix> Copy(const FloatMatrix& values) {
        ObjectPtr<IMatrix> copy = CreateMatrix(values.Rows(), values.Columns());
        for (int32_t row = 0; row < values.Rows(); ++row) {
            for (int32_t column = 0; column < values.Columns(); ++column) {
                copy->SetValue(row, column, values(row, column));
            }
        }
        return copy;
    }

    const ObjectId id_ = NewObjectId();
    std::atomic<int32_t> references_ = 1;
    std::string name_;
    ObjectPtr<IEngineContext> context_;
    std::vector<ObjectPtr<IGraphNodeInternal>> inputs_;
    FloatMatrix weights_;
};

constexpr const char* kDefinition = R"({
    "Name": "Projected",
    "Nodes": [
        {"Name": "Input", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
        {"Name": "Hidden", "Type": "NeuronLayer",
         "Parameters": {"Input": "Input", "Type": "Linear", "NeuronCount": 3, "WeightStandardDeviation": 0.5}}
    ]
})";

constexpr float kInputs[] = {-1.0f, 0.5f, 0.0f, 1.0f, 1.0f, -0.5f, 0.5f, 0.5f};
constexpr float kTargets[] = {0.6f, -0.3f, 0.2f, -0.5f};
constexpr int32_t kRows = 4;

/// One run of training on one back end.
struct Run {
    ObjectPtr<IEngineContext> Context;
    ObjectPtr<IGraph> Graph;
    ObjectPtr<IGraphNodeInternal> Projection;
    ObjectPtr<IBufferInput> Targets;
    ObjectPtr<ILoss> Loss;
    ObjectPtr<IGradientDescentTrainer> Trainer;
    float FirstLoss = 0.0f;
    float LastLoss = 0.0f;
};

FloatMatrix ProjectionWeights() {
    FloatMatrix weights(3, 1);
    weights(0, 0) = 0.8f;
    weights(1, 0) = -0.6f;
    weights(2, 0) = 0.4f;
    return weights;
}

bool SetUp(DeviceType device, Run& run) {
    run.Context = CreateContext(device);
    CHECK(run.Context && run.Context->GetDeviceType() == device);
    IContext* context = run.Context.Get();
    run.Graph = CreateGraphFromDefinition({{"Projected"}, context}, kDefinition);
    CHECK(run.Graph);

    run.Projection =
        TanhProjection::Create("Projection", context, run.Graph->GetNode("Hidden").Get(), ProjectionWeights());
    CHECK(run.Projection);
    run.Graph->AddNode(run.Projection.Get());
    CHECK(run.Graph->GetNode<IGraphNodeInternal>("Projection") == run.Projection);
    CHECK(run.Graph->GetOutputNode(0).Get() == static_cast<IGraphNode*>(run.Projection.Get()));

    run.Targets = CreateBufferInput({{"Targets", context}, 1});
    run.Loss = CreateLoss({{"Loss", context}, run.Projection.Get(), run.Targets.Get()});
    run.Trainer = CreateGradientDescentTrainer({{{}, context, run.Graph.Get()}, run.Loss.Get()});
    CHECK(run.Targets && run.Loss && run.Trainer);
    run.Trainer->SetTrainingInfo({.LearningRate = 0.05f});
    run.Trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
    run.Graph->GetNode<IBufferInput>("Input")->SetValues(kInputs, std::size(kInputs));
    run.Targets->SetValues(kTargets, std::size(kTargets));
    return true;
}

/// The node's output against tanh(hidden W), worked out here from the layer's output.
bool ComputesItsOperations(Run& run) {
    const ObjectPtr<IMatrix> result = run.Projection->Execute();
    const ObjectPtr<IMatrix> hidden = run.Graph->GetNode("Hidden")->Execute();
    const FloatMatrix weights = ProjectionWeights();
    CHECK(result->RowCount() == kRows && result->ColCount() == 1 && hidden->ColCount() == 3);
    for (int32_t row = 0; row < kRows; ++row) {
        double sum = 0.0;
        for (int32_t j = 0; j < 3; ++j) {
            sum += double{hidden->GetValue(row, j)} * weights(j, 0);
        }
        CHECK(std::fabs(result->GetValue(row, 0) - std::tanh(sum)) < 1e-5);
    }
    return true;
}

bool Train(Run& run) {
    const ObjectPtr<IGraphInternal> graph(run.Graph.Get());
    std::vector<ObjectPtr<ITrainableParameter>> layers;
    graph->GetTrainableParameters(layers);
    CHECK(layers.size() == 1);
    std::vector<FloatMatrix*> tensors;
    layers[0]->GetWeightTensors(tensors);
    CHECK(tensors.size() == 1);
    const FloatMatrix before = *tensors[0];

    for (int iteration = 1; iteration <= 300; ++iteration) {
        run.Trainer->Train(1);
        (iteration == 1 ? run.FirstLoss : run.LastLoss) = run.Trainer->GetLoss();
    }
    std::printf("%s: loss %.5f -> %.5f\n", run.Context->GetDeviceType() == DeviceType::Gpu ? "GPU" : "CPU",
                run.FirstLoss, run.LastLoss);
    // The hidden layer starts from random weights, so the first loss differs from run to run, and may already be low;
    // training ends near 0.0097, the least that this node reaches on these targets.
    CHECK(run.FirstLoss < kNoLoss && run.LastLoss < run.FirstLoss && run.LastLoss < 0.02f);
    CHECK(std::fabs((*tensors[0])(0, 0) - before(0, 0)) > 1e-4f);
    return ComputesItsOperations(run);
}

/// A copy of the graph holds a copy of our node, on the copied layer.
bool CopiesWithTheGraph(Run& run) {
    const ObjectPtr<IGraph> copy = run.Graph->DeepCopy();
    CHECK(copy);
    const ObjectPtr<IGraphNodeInternal> projection = copy->GetNode<IGraphNodeInternal>("Projection");
    CHECK(projection && projection != run.Projection);
    CHECK(projection->GetInputs()[0] == copy->GetNode<IGraphNodeInternal>("Hidden"));
    copy->GetNode<IBufferInput>("Input")->SetValues(kInputs, std::size(kInputs));
    const ObjectPtr<IMatrix> copied = projection->Execute();
    const ObjectPtr<IMatrix> original = run.Projection->Execute();
    for (int32_t row = 0; row < kRows; ++row) {
        CHECK(copied->GetValue(row, 0) == original->GetValue(row, 0));
    }
    return true;
}

bool TrainsOnBothBackEnds() {
    Run cpu;
    Run gpu;
    CHECK(SetUp(DeviceType::Cpu, cpu) && SetUp(DeviceType::Gpu, gpu));
    gpu.Graph->CopyWeightsFrom(cpu.Graph.Get(), 1.0f);
    CHECK(ComputesItsOperations(cpu) && ComputesItsOperations(gpu));
    CHECK(Train(cpu) && Train(gpu));

    CHECK(std::fabs(cpu.FirstLoss - gpu.FirstLoss) < 1e-5f);
    CHECK(std::fabs(cpu.LastLoss - gpu.LastLoss) < 1e-4f);
    const ObjectPtr<IMatrix> a = cpu.Projection->Execute();
    const ObjectPtr<IMatrix> b = gpu.Projection->Execute();
    for (int32_t row = 0; row < kRows; ++row) {
        CHECK(std::fabs(a->GetValue(row, 0) - b->GetValue(row, 0)) < 1e-3f);
    }
    return CopiesWithTheGraph(cpu) && CopiesWithTheGraph(gpu);
}

}  // namespace

int main() {
    const bool passed = TrainsOnBothBackEnds();
    VerifyNoObjectsAlive();
    return passed ? 0 : 1;
}
