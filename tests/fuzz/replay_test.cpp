/*
 * Runs every fuzz target over its own starting inputs, whole and cut short, and over the kept
 * files of fuzz/regressions, where the name of a file's directory picks its target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "targets.h"

namespace Brackenwold::Testing {
namespace {

TEST(FuzzTargets, AcceptTheirStartingInputsButNotCutShort) {
    for (const FuzzTarget& target : GetFuzzTargets()) {
        SCOPED_TRACE(target.Name);
        const std::vector<Bytes> inputs = target.MakeStartingInputs();
        ASSERT_FALSE(inputs.empty());
        for (Bytes input : inputs) {
            EXPECT_TRUE(target.Run(input));
            // An input of 10 bytes keeps its first 3. The loop variable is a copy, so inputs stays
            // whole.
            input.resize(input.size() / 3);
            EXPECT_FALSE(target.Run(input));
        }
    }
}

TEST(FuzzTargets, SurviveTheInputsThatOnceFoundAFault) {
    const auto targets = GetFuzzTargets();
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(BRACKENWOLD_SOURCE_DIR "/fuzz/regressions")) {
        if (entry.is_regular_file()) {
            SCOPED_TRACE(entry.path());
            const std::string name = entry.path().parent_path().filename();
            const auto target = std::find_if(targets.begin(), targets.end(), [&](auto& t) { return t.Name == name; });
            ASSERT_NE(target, targets.end());
            std::ifstream file(entry.path(), std::ios::binary);
            // The result goes unchecked, since a kept file may be accepted or refused.
            target->Run({std::istreambuf_iterator(file), {}});
        }
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
