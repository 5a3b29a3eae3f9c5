#pragma once

// Everything that reads outside input, as functions that libFuzzer and the ordinary tests both call. A target states
// what must hold for any input with GoogleTest's assertions.

#include <span>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace Brackenwold::Testing {

struct FuzzTarget {
    std::string_view Name;
    /// Hands the input to the library and uses what it accepted. Returns whether it did accept it.
    bool (*Feed)(const Bytes& input);
    /// Inputs that are accepted.
    std::vector<Bytes> (*MakeStartingInputs)();

    /// `Feed`, with the same random numbers every time, and expecting no object to outlive it.
    bool Run(const Bytes& input) const;
};

std::span<const FuzzTarget> GetFuzzTargets();

}  // namespace Brackenwold::Testing
