// libFuzzer's entry points. Besides libFuzzer's own arguments the program takes:
//
//   --target=NAME      what to fuzz; without it, the names are listed
//   --start=DIRECTORY  first writes the target's starting inputs there

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "brackenwold/settings.h"
#include "definition_mutator.h"
#include "definition_target.h"
#include "targets.h"

// Supplied by libFuzzer when the program is linked. It changes the data in place and returns the
// new size.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using namespace Brackenwold::Testing;

// Set by LLVMFuzzerInitialize, which exits if no target matches, so the other functions use it
// without a check.
const FuzzTarget* target = nullptr;

/// libFuzzer keeps the input of a run that aborts.
class AbortOnFailure final : public testing::EmptyTestEventListener {
    // A failed expectation would otherwise only be recorded and the run would go on, with
    // libFuzzer unaware of it.
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.failed()) {
            std::cerr << result;
            std::abort();
        }
    }
};

// The first match counts. An absent option and one with nothing after the equals sign both give an
// empty string.
std::string OptionValue(std::span<char*> arguments, std::string_view prefix) {
    for (const std::string_view argument : arguments) {
        if (argument.starts_with(prefix)) {
            return std::string(argument.substr(prefix.size()));
        }
    }
    return {};
}

void WriteStartingInputs(const std::string& directory) {
    int number = 0;
    for (const Bytes& input : target->MakeStartingInputs()) {
        // The directory must exist already, since opening a file does not create it. Binary mode
        // keeps newline bytes as they are.
        std::ofstream file(directory + "/start-" + std::to_string(number++), std::ios::binary);
        std::copy(input.begin(), input.end(), std::ostreambuf_iterator(file));
    }
}

/// Puts an edge value in four bytes of a record. Most of libFuzzer's own changes shift all later fields instead.
void OverwriteField(std::span<uint8_t> record, unsigned seed) {
    using Float = std::numeric_limits<float>;
    constexpr int32_t kIntegers[] = {0, 1, 2, 3, -1, -2, 1 << 24, INT32_MAX, INT32_MIN};
    constexpr float kFloats[] = {1.0f,
                                 -1.0f,
                                 1e9f,
                                 -1e9f,
                                 Float::max(),
                                 Float::lowest(),
                                 Float::infinity(),
                                 -Float::infinity(),
                                 Float::quiet_NaN()};
    std::mt19937 random(seed);
    // Any offset that leaves four bytes is possible: a record of 10 bytes gives 10 - 4 + 1 = 7 of
    // them, 0 to 6. The offset need not be aligned, hence memcpy. A record under four bytes must
    // not get here.
    uint8_t* field = &record[random() % (record.size() - sizeof(uint32_t) + 1)];
    if (random() % 2 == 0) {
        std::memcpy(field, &kIntegers[random() % std::size(kIntegers)], sizeof(int32_t));
    } else {
        std::memcpy(field, &kFloats[random() % std::size(kFloats)], sizeof(float));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* count, char*** values) {
    const std::span arguments(*values, static_cast<size_t>(*count));
    const std::string name = OptionValue(arguments, "--target=");
    for (const FuzzTarget& candidate : GetFuzzTargets()) {
        target = candidate.Name == name ? &candidate : target;
    }
    if (!target) {
        for (const FuzzTarget& candidate : GetFuzzTargets()) {
            std::cout << candidate.Name << '\n';
        }
        // Listing the names is a valid use when none was given; an unknown name is an error.
        std::exit(name.empty() ? EXIT_SUCCESS : EXIT_FAILURE);
    }

    // GoogleTest takes ownership of the listener. It is added before the starting inputs are made,
    // so failures there abort too.
    testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
    Brackenwold::UpdateEngineSettings({.ThreadCount = 1});  // Workers would draw random numbers in any order.
    if (const std::string directory = OptionValue(arguments, "--start="); !directory.empty()) {
        WriteStartingInputs(directory);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    target->Run({data, data + size});
    return 0;
}

// Records get an edge value for odd seeds and libFuzzer's own changes for even ones. Definitions
// are changed as JSON for seven seeds in eight. Whatever cannot be handled that way falls through
// to libFuzzer, such as a record under four bytes or a definition without nodes.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    if (target->Feed != FeedDefinitions) {
        if (seed % 2 != 0 && size >= sizeof(uint32_t)) {
            OverwriteField({data, size}, seed);
            return size;
        }
    } else if (seed % 8 != 0) {
        // The size is checked before copying, because the buffer holds no more than maxSize bytes.
        if (const auto mutated = MutateDefinitions({data, data + size}, seed); mutated && mutated->size() <= maxSize) {
            std::copy(mutated->begin(), mutated->end(), data);
            return mutated->size();
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
