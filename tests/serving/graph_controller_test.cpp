#include "serving/graph_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <numeric>
#include <vector>

namespace Brackenwold::Testing {
namespace {

/// Stands for a controller, and notes each stage that is fetched of it and when.
struct Fetched {
    int index = 0;
    std::vector<int>* log = nullptr;
    std::vector<int> stages;
    bool inputs = false;

    template <int Stage>
    void Prefetch(bool fetchesInputs) {
        stages.push_back(Stage);
        inputs = fetchesInputs;
        log->push_back(-1 - index);
    }
};

/// Walks items of either kind of list, and gives what was visited, in order, and when each fetch came.
template <class List>
std::vector<int> Walk(List& items, std::vector<int>& log) {
    std::vector<int> visited;
    VisitFetchingAhead(
        items.begin(), items.end(), true, [](Fetched& item) -> Fetched& { return item; },
        [&](Fetched& item) {
            visited.push_back(item.index);
            log.push_back(item.index);
        });
    return visited;
}

template <class List>
void CheckWalk(int count) {
    SCOPED_TRACE(count);
    std::vector<int> log;
    List items;
    for (int i = 0; i < count; ++i) {
        items.push_back({i, &log, {}, false});
    }
    std::vector<int> expected(static_cast<size_t>(count));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(Walk(items, log), expected);

    for (const Fetched& item : items) {
        // Each stage that it gets, once, outermost first, and all four where the walk reaches that far ahead; the
        // first few items are met by the later stages only.
        std::vector<int> stages;
        for (int stage = 3; stage >= 0; --stage) {
            if (item.index >= (stage + 1) * 4) {
                stages.push_back(stage);
            }
        }
        EXPECT_EQ(item.stages, stages) << item.index;
        EXPECT_TRUE(item.inputs || item.stages.empty());
        // All of its fetches come before its visit.
        const auto visit = std::find(log.begin(), log.end(), item.index);
        EXPECT_EQ(std::count(visit, log.end(), -1 - item.index), 0) << item.index;
    }
}

TEST(FetchingAhead, EveryItemIsVisitedOnceInOrderAndFetchedOnlyAheadOfTheWalk) {
    for (const int count : {0, 1, 3, 4, 5, 15, 16, 17, 40}) {
        CheckWalk<std::vector<Fetched>>(count);
        CheckWalk<std::list<Fetched>>(count);
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
