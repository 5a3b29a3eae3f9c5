/*
 * Rotates vectors of two columns by one rotation value per row, and makes the gradients of both
 * operands. The three kernels share one shape check, whose template arguments say at which
 * connections a kernel has its vector and rotation and which connection its output is shaped like.
 * Both backward kernels take the same three connections in the same order.
 */
#include "core/report.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// The arguments are connection numbers.
template <size_t Vector, size_t Rotation, size_t Result>
bool UpdateKernelShape(KernelShapes& shapes) {
    const MatrixShape vector = shapes.In[Vector];
    const MatrixShape rotation = shapes.In[Rotation];
    if (vector.Columns != 2) {
        ReportError() << "Rotate2D vector must have an output dimension of 2, got " << vector.Columns;
        return false;
    }
    if (rotation.Columns != 1) {
        ReportError() << "Rotate2D rotation must have an output dimension of 1, got " << rotation.Columns;
        return false;
    }
    if (vector.Rows != rotation.Rows) {
        ReportError() << "Invalid matrix shapes " << vector << " and " << rotation;
        return false;
    }
    return SameShapeAs<Result>(shapes);
}

}  // namespace

BRACKENWOLD_KERNEL(Rotate2DKernel, .Module = "rotate_2d", .Connections = {Bound("Vector"), Bound("Rotation")},
                   .Shape = UpdateKernelShape<0, 1, 0>);
// The vector is not bound but held at connection 2, for the check and for the output's shape.
BRACKENWOLD_KERNEL(Rotate2DVectorGradKernel, .Module = "rotate_2d",
                   .Connections = {Bound("Grad"), Bound("Rotation"), Held("Vector")},
                   .Shape = UpdateKernelShape<2, 1, 2>);
// Binding A receives the rotation. The output is shaped like it, with a single column, and the
// vector is bound here as well.
BRACKENWOLD_KERNEL(Rotate2DRotationGradKernel, .Module = "rotate_2d",
                   .Connections = {Bound("Grad"), Bound("A"), Bound("Vector")}, .Shape = UpdateKernelShape<2, 1, 1>);

KernelConnection Operations::CreateRotate2D(KernelChain& chain) {
    return chain.Make(kRotate2DKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateRotate2DGradient(KernelChain& chain, KernelConnection gradient) {
    const KernelConnection vector = chain.Input(0);
    const KernelConnection rotation = chain.Input(1);
    return {chain.Make(kRotate2DVectorGradKernel, {gradient, rotation, vector}),
            chain.Make(kRotate2DRotationGradKernel, {gradient, rotation, vector})};
}

}  // namespace Brackenwold::Engine::Vulkan
