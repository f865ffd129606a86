/*
 * Runs ENTRYPROBE.EX2 as a child and compares its printed trace and exit code, then calls
 * invokeFuncList directly on hand-made lists.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/Command.h"
#include "vornapi.h"

namespace {

CommandResult runProbe(const std::string& arguments) {
    return RunCommand(std::string(VORN_TEST_ROOT) + "/../test-programs/ENTRYPROBE.EX2 " + arguments);
}

// The first argument doubles as the exit code, hence 7.
TEST(ProgramEntry, RunsConstructorsMainAndDestructorsInOrder) {
    CommandResult run = runProbe("7 two");
    EXPECT_EQ(run.output, "c1 c2 main(2) [7] [two] d2 d1");
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(runProbe("").output, "c1 c2 main(0) d2 d1");
}

// The trace stops after the arguments: d2 and d1 must be missing.
TEST(ProgramEntry, ExitDuringMainSkipsTheDestructors) {
    CommandResult run = runProbe("fail");
    EXPECT_EQ(run.output, "c1 c2 main(1) [fail] ");
    EXPECT_EQ(run.exitCode, 1);
}

int calls = 0;
void countCall() { calls++; }

TEST(ProgramEntry, FunctionListsAreFramedByMinusOneAndZero) {
    const intptr_t empty[] = {-1, 0};
    // The same function twice: a count of 2 shows that neither frame value was called.
    const intptr_t two[] = {-1, reinterpret_cast<intptr_t>(&countCall), reinterpret_cast<intptr_t>(&countCall), 0};
    calls = 0;
    invokeFuncList(empty);
    EXPECT_EQ(calls, 0);
    invokeFuncList(two);
    EXPECT_EQ(calls, 2);
}

}  // namespace
