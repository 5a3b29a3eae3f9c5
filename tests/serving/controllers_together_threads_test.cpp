// Hundreds of controllers that are alike take their rows in and out all at once, on the workers where there are some;
// those unlike the first, and all reports, come in turn on the calling thread. What each controller and the log see
// must be what they see when every controller is taken one at a time.

#include <string>
#include <utility>
#include <vector>

#include "engine/context_fixture.h"
#include "engine/cpu/share_out.h"
#include "serving/model_runner.h"
#include "serving/serving_fixture.h"

namespace Brackenwold::Testing {
namespace {

constexpr int kControllers = 700;

/// How controller `i` differs from the first in run `run`, if at all. Those before the first whose inputs differ are
/// taken all at once, whatever they request; in each run a controller of another kind comes first among those that
/// differ, and those after the first two hundred are of all kinds. Where `inputsAlike`, all but the first in the last
/// run have inputs like the first's, and differ at most in what they request: then all are taken at once, and the
/// threads that hand out the results copy them too. A run in which no controller asks for a second output hands out
/// the one that they ask for by a path of its own.
enum class Kind { Like, TwoRows, Malformed, Silent, OneRowAsked, HalfEmpty, AlsoAction, OnlyA, OnlyB };

Kind KindOf(int run, int i, bool inputsAlike) {
    if (inputsAlike) {
        return i % 61 == 30   ? Kind::AlsoAction
               : i % 79 == 30 ? Kind::OneRowAsked
               : i % 83 == 30 ? Kind::Silent
                              : Kind::Like;
    }
    if (i == 100) {
        const Kind firstUnlike[] = {Kind::OneRowAsked, Kind::AlsoAction, Kind::Malformed, Kind::TwoRows};
        return firstUnlike[run];
    }
    if (i < 200) {
        return Kind::Like;
    }
    // Between these two, the controllers' rows of A lie after their rows of B, so that their outputs are taken from
    // where the last requester's ended, which counts the rows of those served on the workers before.
    if (i == 400 || i == 420) {
        return i == 400 ? Kind::OnlyA : Kind::OnlyB;
    }
    if (i % 97 == 50 || (run >= 2 && i % 50 == 7)) {
        return Kind::TwoRows;  // From the third run on, some change their rows, and so the shape of their output.
    }
    const std::pair<int, Kind> others[] = {{89, Kind::Malformed},
                                           {83, Kind::Silent},
                                           {79, Kind::OneRowAsked},
                                           {101, Kind::HalfEmpty},
                                           {61, Kind::AlsoAction}};
    for (const auto& [step, kind] : others) {
        if (i % step == 30) {
            return kind;
        }
    }
    return Kind::Like;
}

class ControllersTogether : public Serving {
protected:
    static std::vector<std::string> Serve(int threads, int rowsOfTheLike, bool inputsAlike, bool oneOutput);
};

/// What a manager's controllers hold after each run, and what the log said in it. With `oneOutput`, the controllers of
/// the kind that also asks for "Action" do not.
std::vector<std::string> ControllersTogether::Serve(int threads, int rowsOfTheLike, bool inputsAlike, bool oneOutput) {
    const ScopedThreadCount count(threads);
    LogCapture log;
    const ObjectPtr<IContext> context = CreateContext();
    const ObjectPtr<IGraph> graph = CreateGraphFromDefinition({{}, context.Get()}, kDefinition);
    const ObjectPtr<IGraphManager> manager = CreateGraphManager({context.Get()});
    manager->RegisterModelFromGraph(graph.Get(), "M", 0.0f);
    std::vector<ObjectPtr<IGraphController>> controllers;
    for (int i = 0; i < kControllers; ++i) {
        controllers.push_back(CreateGraphController({}));
        manager->RegisterController(controllers.back().Get(), "M", kUpdateWithModel);
    }

    std::vector<std::string> seen;
    for (int run = 0; run < 4; ++run) {
        for (int i = 0; i < kControllers; ++i) {
            IGraphController& controller = *controllers[i];
            const Kind kind = KindOf(run, i, inputsAlike);
            // The last run starts with a controller unlike the others, which are then taken in turn.
            const int rows = kind == Kind::TwoRows ? 2 : run == 3 && i == 0 ? rowsOfTheLike + 1 : rowsOfTheLike;
            Values a;
            Values b;
            for (int row = 0; row < rows; ++row) {
                a.insert(a.end(), {float(run * 10000 + i * 10 + row), float(-i)});
                b.push_back(float(row + 1));
            }
            if (kind != Kind::OnlyB) {
                SetRows(*controller.GetInput("A"), 2, a);
            }
            if (kind != Kind::OnlyA) {
                SetRows(*controller.GetInput("B"), 1, b);
            }
            if (kind == Kind::Malformed) {
                controller.GetInput("B")->Resize(rows, 5);
            } else if (kind == Kind::HalfEmpty) {
                controller.GetInput("B")->Resize(0, 0);
            }
            if (kind != Kind::Silent && run == 0) {
                controller.RequestOutput("Out", kind == Kind::OneRowAsked ? 1 : kEstimateRowCount);
            }
            if (kind == Kind::AlsoAction && !oneOutput) {
                controller.RequestOutput("Action", kEstimateRowCount);
            }
        }
        testing::internal::CaptureStdout();
        manager->Update(1.0f);
        testing::internal::GetCapturedStdout();

        std::string record = "run " + std::to_string(run) + ":";
        for (const LogCapture::Line& line : log.Lines()) {
            record += " [" + line.Text + "]";
        }
        log.Clear();
        seen.push_back(record);
        for (int i = 0; i < kControllers; ++i) {
            std::string values = "controller " + std::to_string(i) + " of run " + std::to_string(run) + ":";
            values += controllers[i]->HaveNewOutputData() ? " new" : " old";
            for (const char* output : {"Out", "Action"}) {
                for (float value : ValuesIfAny(controllers[i]->GetOutput(output))) {
                    values += " " + std::to_string(value);
                }
                values += ";";
            }
            seen.push_back(values);
        }
    }
    return seen;
}

TEST_F(ControllersTogether, EachControllerAndTheLogSeeWhatTheySeeWhenControllersAreTakenOneAtATime) {
    for (const auto& mix : {std::pair{false, false}, {true, false}, {true, true}}) {
        const bool inputsAlike = mix.first;
        const bool oneOutput = mix.second;
        for (int rows : {1, 3}) {
            std::vector<std::string> inTurn;
            {
                const ModelRunner::ScopedOneAtATime oneAtATime;
                inTurn = Serve(4, rows, inputsAlike, oneOutput);
            }
            const auto expectSame = [&](const std::vector<std::string>& seen, const std::string& way) {
                ASSERT_EQ(seen.size(), inTurn.size());
                for (size_t i = 0; i < seen.size(); ++i) {
                    EXPECT_EQ(seen[i], inTurn[i])
                        << "with " << rows << " rows each, " << way << (inputsAlike ? ", inputs alike" : "")
                        << (oneOutput ? ", one output" : "");
                }
            };
            expectSame(Serve(1, rows, inputsAlike, oneOutput), "on one thread");
            expectSame(Serve(4, rows, inputsAlike, oneOutput), "on four");
            // With small blocks, the copies of the gathered rows into the inputs and of the results are shared out too.
            const Engine::Eigen::ShareOut::ScopedWorkPerBlock blocks(1'500);
            expectSame(Serve(4, rows, inputsAlike, oneOutput), "on four, in small blocks");
        }
    }
}

// The blocks of controllers copy their rows on into the inputs once those have settled at the batch's size. Across
// runs whose count of controllers grows and shrinks, with new inputs in each and one run in which a controller in the
// middle has more rows than the others, every controller gets the product of its own rows of this run.
TEST_F(Serving, EachControllerGetsItsOwnRowsOfEveryRunWhileTheCountOfControllersChanges) {
    const ScopedThreadCount threads(4);
    const Engine::Eigen::ShareOut::ScopedWorkPerBlock blocks(1'500);
    std::vector<ObjectPtr<IGraphController>> controllers;
    const auto inputsOf = [](int run, int i) {
        const int rows = run == 7 && i == 120 ? 2 : 1;
        Values a;
        for (int row = 0; row < rows; ++row) {
            a.insert(a.end(), {float(run * 1000 + i), float(-i - row)});
        }
        return std::pair{a, Values(rows, float(run + 1))};
    };
    for (int run = 0; run < 10; ++run) {
        const size_t count = run < 3 ? 300 : run < 6 ? 301 : 241;
        while (controllers.size() < count) {
            controllers.push_back(Join({}, {}));
        }
        while (controllers.size() > count) {
            manager_->UnregisterController(controllers.back().Get());
            controllers.pop_back();
        }
        for (size_t i = 0; i < count; ++i) {
            const auto [a, b] = inputsOf(run, static_cast<int>(i));
            Feed(*controllers[i], a, b);
        }
        manager_->Update(1.0f);
        for (size_t i = 0; i < count; ++i) {
            const auto [a, b] = inputsOf(run, static_cast<int>(i));
            Values expected;
            for (size_t value = 0; value < a.size(); ++value) {
                expected.push_back(a[value] * b[value / 2]);
            }
            ASSERT_EQ(ValuesIfAny(controllers[i]->GetOutput("Out")), expected) << "controller " << i << ", run " << run;
        }
    }
    EXPECT_THAT(log_.Lines(), testing::IsEmpty());
}

}  // namespace
}  // namespace Brackenwold::Testing
