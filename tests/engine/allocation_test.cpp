#include <cstdlib>
#include <new>

#include "engine/context_fixture.h"
#include "engine/operation_cases.h"

namespace {

thread_local size_t allocationCount = 0;

}  // namespace

// These count for the whole test program. The sanitizers need their own.
#ifndef __SANITIZE_ADDRESS__

[[gnu::noinline]] void* operator new(size_t size) {
    ++allocationCount;
    void* block = std::malloc(size);
    return block ? block : throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

#else

extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t) __attribute__((visibility("default")));

/// Here matrix storage and Eigen's temporaries are counted too.
void __sanitizer_malloc_hook(const volatile void*, size_t) {
    ++allocationCount;
}

#endif

namespace Brackenwold::Testing {
namespace {

using Allocation = ContextFixture;

TEST_F(Allocation, ARepeatedRequestAllocatesNothing) {
    std::vector<OperationCase> operations = OperationCases();
    operations.push_back({"Large product",
                          {{300, 400}, {400, 200}},
                          [](IEngineContext& e, const auto& x) { return e.MatMul(x[0], x[1]); },
                          nullptr});
    operations.push_back(
        {"Draws",
         {{9, 7}},
         [](IEngineContext& e, const auto& x) { return e.Choice(ChoiceType::Random, e.Normal(x[0], x[0]), 1); },
         nullptr});
    for (const OperationCase& operation : operations) {
        std::vector<int> ids;
        for (const MatrixShape shape : operation.Inputs) {
            ids.push_back(Ones(shape.Rows, shape.Columns));
        }
        const std::vector<int> roots = {operation.Build(c, ids)};
        IEngineContext::MatrixList list;
        const auto countAllocations = [&] {
            const size_t before = allocationCount;
            EXPECT_TRUE(c.ExecuteGraph(roots, list) && c.ExecuteGraphBackwards(roots[0], 0, ids, list));
            return allocationCount - before;
        };
        ASSERT_GT(countAllocations(), 0u);
        EXPECT_EQ(countAllocations(), 0u) << operation.Name;
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
