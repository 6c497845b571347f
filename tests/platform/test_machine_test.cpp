#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace kaz::platform {
namespace {

TEST(TestMachineRun, ReturnsExitCodeAndConsoleBytes) {
    TestMachine machine;
    const RunResult result = machine.run([](Machine& m) {
        m.write_string("Unable to open KAZ file.\r\n$ignored");
        m.terminate(1);
    });
    EXPECT_TRUE(result.terminated);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.console, "Unable to open KAZ file.\r\n");
}

}  // namespace
}  // namespace kaz::platform
