#pragma once

#include <vector>

#include "brackenwold/c/core.h"
#include "brackenwold/matrix.h"

namespace Brackenwold::Testing {

/// The matrix's values, row after row. A null matrix fails the test.
std::vector<float> ValuesOf(const ObjectPtr<IMatrix>& matrix);
/// The same through the flat functions.
std::vector<float> ValuesOf(BrackenwoldHandle matrix);

}  // namespace Brackenwold::Testing
