#include <gmock/gmock.h>

#include "brackenwold/object.h"
#include "support/log_capture.h"

namespace {

/// CTest runs each test in a process of its own, so every test also shows that it leaves no object behind.
class LeakCheck final : public testing::Environment {
    void TearDown() override {
        const Brackenwold::Testing::LogCapture log;
        Brackenwold::VerifyNoObjectsAlive();
        EXPECT_TRUE(log.IsQuiet());
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testing::AddGlobalTestEnvironment(new LeakCheck);
    return RUN_ALL_TESTS();
}
