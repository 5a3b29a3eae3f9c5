#pragma once

// The work as a host does it, through the flat API of the shared library.

#include <string>

#include "iteration.h"

namespace Brackenwold::Bench {

/// Sets the values, executes and copies the result out.
Iteration Infer(const std::string& definition, int rows);
/// One update for that many one-row controllers.
Iteration Serve(const std::string& definition, int controllers);
/// Registers that many controllers with a new manager, and releases it.
Iteration Register(int controllers);
/// One pass and one Adam update, with the default settings, on a batch of all the rows.
Iteration Train(const std::string& definition, int rows);
/// Makes a context and a graph, runs it once and releases both.
Iteration Build(const std::string& definition);

}  // namespace Brackenwold::Bench
