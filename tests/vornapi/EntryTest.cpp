#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "vornapi.h"

namespace {

struct ProbeRun {
    int exitCode;
    std::string output;
};

ProbeRun runProbe(const std::string& arguments) {
    std::string command = std::string(VORN_TEST_ROOT) + "/../test-programs/ENTRYPROBE.EX2 " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ProgramEntry, RunsConstructorsMainAndDestructorsInOrder) {
    ProbeRun run = runProbe("7 two");
    EXPECT_EQ(run.output, "c1 c2 main(2) [7] [two] d2 d1");
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(runProbe("").output, "c1 c2 main(0) d2 d1");
}

TEST(ProgramEntry, ExitDuringMainSkipsTheDestructors) {
    ProbeRun run = runProbe("fail");
    EXPECT_EQ(run.output, "c1 c2 main(1) [fail] ");
    EXPECT_EQ(run.exitCode, 1);
}

int calls = 0;
void countCall() { calls++; }

TEST(ProgramEntry, FunctionListsAreFramedByMinusOneAndZero) {
    const intptr_t empty[] = {-1, 0};
    const intptr_t two[] = {-1, reinterpret_cast<intptr_t>(&countCall), reinterpret_cast<intptr_t>(&countCall), 0};
    calls = 0;
    invokeFuncList(empty);
    EXPECT_EQ(calls, 0);
    invokeFuncList(two);
    EXPECT_EQ(calls, 2);
}

}  // namespace
