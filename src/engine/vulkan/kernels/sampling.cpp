/*
 * Draws normal samples, chooses entries along an axis at random or by maximum, and uses such a
 * choice to select rows from several inputs. The choice functions read input 0 of the chain they
 * are given, which lets the multiplexer call them on its own chain, where input 0 holds the
 * scores. It then makes a fragment for each further input and sums them with GatherConnections.
 */
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

// The chains size each counter like the operand, so the rules need not compare the two.

bool NormalShape(KernelShapes& shapes) {
    return ShapeRules::Normal(shapes.Out[0], shapes.In[0], shapes.In[1]);
}

bool RandomChoiceShape(KernelShapes& shapes) {
    return ShapeRules::RandomChoice(shapes.Out[0], shapes.In[0], shapes.Word(0));
}

bool FragmentShape(KernelShapes& shapes) {
    // The shared rule takes a list, which costs an allocation, so it is left to word the refusals.
    const bool fits = shapes.In[0] == MatrixShape{shapes.In[1].Rows, 1};
    // A valid choice has one column and as many rows as A. Only a shape that fails this goes to
    // the shared rule.
    return fits ? SameShapeAs<1>(shapes) : ShapeRules::Multiplexer(shapes.Out[0], shapes.In[0], {&shapes.In[1]});
}

}  // namespace

BRACKENWOLD_KERNEL(NormalKernel, .Module = "normal", .Connections = {Bound("M"), Bound("V"), Bound("Counter")},
                   .Shape = NormalShape);
BRACKENWOLD_KERNEL(RandomChoiceKernel, .Module = "random_choice", .Connections = {Bound("Softmax"), Bound("Counter")},
                   .Extents = {Output(0), Connection(0)}, .Shape = RandomChoiceShape);
BRACKENWOLD_KERNEL(MultiplexerFragmentKernel, .Module = "multiplexer_fragment",
                   .Connections = {Bound("SelectedIndex"), Bound("A")}, .Extents = {Output(0), Connection(0)},
                   .Shape = FragmentShape);

KernelConnection Operations::CreateNormal(KernelChain& chain) {
    const KernelConnection means = chain.Input(0);
    return chain.Make(kNormalKernel, {means, chain.Input(1), chain.Counter(means)});
}

InputGradients Operations::CreateNormalGradient(KernelChain&, KernelConnection gradient) {
    // Both inputs get the incoming gradient as it is, so no kernel is made.
    return {gradient, gradient};
}

KernelConnection Operations::CreateRandomChoice(KernelChain& chain, int axis) {
    const KernelConnection counters = chain.Counter(chain.Input(0));
    return chain.Make(kRandomChoiceKernel, {CreateSoftmax(chain, axis), counters}, {axis});
}

InputGradients Operations::CreateRandomChoiceGradient(KernelChain& chain, KernelConnection gradient, int axis) {
    return CreateReduceSumGradient(chain, gradient, axis);
}

KernelConnection Operations::CreateMaxChoice(KernelChain& chain, int axis) {
    // Output 1 of the reduction is the position of the maximum, not the maximum itself.
    return chain.ReduceMax(ReductionFlagsOf(axis), chain.Input(0)).Output(1);
}

InputGradients Operations::CreateMaxChoiceGradient(KernelChain& chain, KernelConnection gradient, int axis) {
    return CreateReduceSumGradient(chain, gradient, axis);
}

namespace {

/// The rows of `source` that selected the candidate at that input, and zeros for the others.
KernelConnection Fragment(KernelChain& chain, KernelConnection selected, KernelConnection source, size_t input) {
    // Input 0 is the scores, so input 3 is candidate 2 in the numbering of the choice.
    return chain.Make(kMultiplexerFragmentKernel, {selected, source}, {static_cast<int32_t>(input - 1)});
}

}  // namespace

KernelConnection Operations::CreateMultiplexer(KernelChain& chain, ChoiceType type) {
    const KernelConnection selected =
        type == ChoiceType::Max ? CreateMaxChoice(chain, kAlongRows) : CreateRandomChoice(chain, kAlongRows);
    std::vector<KernelConnection> fragments;
    for (size_t input = 1; input < chain.InputCount(); ++input) {
        fragments.push_back(Fragment(chain, selected, chain.Input(input), input));
    }
    // A row is nonzero in at most one fragment, so adding them puts each chosen row in place.
    return GatherConnections(chain, fragments);
}

InputGradients Operations::CreateMultiplexerGradient(KernelChain& chain, KernelConnection gradient, ChoiceType type) {
    InputGradients gradients = {chain.Zeros(chain.Input(0))};
    if (type != ChoiceType::Max) {
        // The zeros are made once and shared by the candidates, while the scores keep the entry of
        // their own shape.
        gradients.resize(chain.InputCount(), chain.Zeros(gradient));
        return gradients;
    }
    // The maximum of the same scores selects the same rows as the forward pass, so each candidate
    // receives the gradient of just the rows it supplied.
    const KernelConnection selected = CreateMaxChoice(chain, kAlongRows);
    for (size_t input = 1; input < chain.InputCount(); ++input) {
        gradients.push_back(Fragment(chain, selected, gradient, input));
    }
    return gradients;
}

}  // namespace Brackenwold::Engine::Vulkan
