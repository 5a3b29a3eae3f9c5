#pragma once

// The same arithmetic directly in Eigen: one thread, preallocated matrices and no needless work.

#include "iteration.h"
#include "networks.h"

namespace Brackenwold::Bench {

Iteration InferFloor(const DenseNetwork& network, int rows);
/// The forward pass, the gradients of the mean squared error and an Adam update.
Iteration TrainFloor(const DenseNetwork& network, int rows);
/// Only the three matrix products of each convolution: its output, its filters' gradient and its input's.
Iteration TrainFloor(ConvNetwork network, int rows);

}  // namespace Brackenwold::Bench
