// Writes of a buffer input's rows, which the context shares out over its workers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "brackenwold/graph_node.h"
#include "engine/context_fixture.h"
#include "engine/cpu/share_out.h"
#include "support/heap.h"
#include "support/log_capture.h"
#include "support/matrix_values.h"

namespace Brackenwold::Testing {
namespace {

using Engine::Eigen::ShareOut;

/// Small enough that a write of two granules of rows is shared out.
constexpr double kWorkPerBlock = 50;

/// `rows` rows of five values, each one different.
std::vector<float> RowsOf(int rows, float first) {
    std::vector<float> values(static_cast<size_t>(rows) * 5);
    std::iota(values.begin(), values.end(), first);
    return values;
}

TEST(SharedWrites, ABufferInputGetsTheRowsThatOneThreadWouldWrite) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kWorkPerBlock);
    const ScopedThreadCount threads(4);
    const ObjectPtr<IContext> context = CreateContext(DeviceType::Cpu);
    const auto input = CreateBufferInput({{"X", context.Get()}, 5});
    // Blocks start at whole multiples of 48 rows. These sizes cut the last block short, leave it a single row, and
    // shrink and grow the buffer.
    for (const int rows : {1, 47, 48, 49, 1000, 1023, 300, 1023}) {
        const std::vector<float> values = RowsOf(rows, 10.0f * rows);
        input->SetValues(values.data(), std::ssize(values));
        EXPECT_EQ(ValuesOf(input->Execute()), values) << rows << " rows";
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(SharedWrites, RepeatedWritesOfABufferInputAllocateOnNoThread) {
    const ShareOut::ScopedWorkPerBlock small(kWorkPerBlock);
    const ScopedThreadCount threads(4);
    const ObjectPtr<IContext> context = CreateContext(DeviceType::Cpu);
    const auto input = CreateBufferInput({{"X", context.Get()}, 5});
    const std::vector<float> values = RowsOf(1000, 0.0f);
    const auto writes = [&] {
        // The buffer alternates between two matrices, and which thread takes which block varies.
        for (int i = 0; i < 5; ++i) {
            input->SetValues(values.data(), std::ssize(values));
            input->Execute();
        }
    };
    ASSERT_GT(AllocationsOf(writes), 0u);
    EXPECT_EQ(AllocationsOf(writes), 0u);
}

}  // namespace
}  // namespace Brackenwold::Testing
