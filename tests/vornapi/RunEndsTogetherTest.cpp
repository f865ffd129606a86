// vorn run and the program it runs end together: a stop signal given to vorn
// run alone ends the program as Ctrl-C does, a killed vorn run takes its
// program along and the next run sweeps what was left, and a program the
// program started runs on by itself.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ProbeProtocol.h"
#include "ServiceTestSupport.h"
#include "Services.h"

// The session is ProcessTest.cpp's, which shares this test binary.
namespace {

bool sessionHas(const std::string& name) {
    struct stat info;
    return lstat((ServiceSession::directory() + "/" + name).c_str(), &info) == 0;
}

// The probe's "ready TID" line, skipping the lines before it.
uint32_t readyTid(ChildProgram& program) {
    std::string line;
    if (!program.readLineStartingWith("ready ", &line)) return 0;
    return static_cast<uint32_t>(std::stoul(line.substr(6)));
}

bool ended(uint32_t tid) { return VornHost::processGone(static_cast<pid_t>(tid)); }

// Probes that a broken vorn run would leave running (holding the test's
// output open) are killed when the test ends.
struct EndedAtTheEnd {
    std::vector<uint32_t> tids;
    ~EndedAtTheEnd() {
        for (uint32_t tid : tids)
            if (!ended(tid)) kill(static_cast<pid_t>(tid), SIGKILL);
    }
};

TEST(VornRun, AStopSignalToVornRunAloneEndsTheProgramAsCtrlCDoes) {
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started us would stay ignored.
        signal(stop, SIG_DFL);
        ChildProgram run(VORN_COMMAND, {"run", "--no-screen", "/TESTS/PROBE.EX2", "wait"});
        EndedAtTheEnd leftovers;
        uint32_t tid = readyTid(run);
        leftovers.tids = {tid};
        ASSERT_NE(tid, 0u) << "signal " << stop;
        run.signal(stop);
        EXPECT_EQ(run.waitForExit(), 128 + stop) << "vorn run did not report the program's end by signal " << stop;
        EXPECT_TRUE(WaitUntil([&] { return ended(tid); })) << "the program outlived vorn run, signal " << stop;
    }
}

TEST(VornRun, AKilledRunTakesItsProgramAlongAndTheNextRunSweepsWhatWasLeft) {
    ChildProgram run(VORN_COMMAND, {"run", "--no-screen", "/TESTS/PROBE.EX2", "share", "left behind"});
    std::string shared;
    ASSERT_TRUE(run.readLineStartingWith("shared ", &shared));
    const std::string block = "shm-" + shared.substr(7, shared.find(' ', 7) - 7);
    EndedAtTheEnd leftovers;
    uint32_t tid = readyTid(run);
    leftovers.tids = {tid};
    ASSERT_NE(tid, 0u);
    ASSERT_TRUE(sessionHas(block));
    run.killNow();
    ASSERT_TRUE(WaitUntil([&] { return ended(tid); })) << "the program runs on after vorn run was killed";
    ChildProgram next(VORN_COMMAND, {"run", "--no-screen", "/TESTS/PROBE.EX2", "exit", "0"});
    EXPECT_EQ(next.waitForExit(), 0);
    EXPECT_FALSE(sessionHas("proc-" + std::to_string(tid))) << "the killed program's entry was kept";
    EXPECT_FALSE(sessionHas(block)) << "the killed program's shared block was kept";
    EXPECT_FALSE(sessionHas(block + ".owner"));
}

TEST(VornRun, AProgramStartedByTheProgramRunsOnWhenTheRunIsKilled) {
    ChildProgram run(VORN_COMMAND, {"run", "--no-screen", "/TESTS/PROBE.EX2", "exec", "/TESTS/PROBE.EX2", "wait"});
    // Both probes say "ready": the one vorn run started first, then the one
    // it started (which shares the output).
    EndedAtTheEnd leftovers;
    uint32_t first = readyTid(run);
    uint32_t second = readyTid(run);
    leftovers.tids = {first, second};
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    run.killNow();
    uint32_t runProgram = 0;
    uint32_t started = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (ended(first)) runProgram = first, started = second;
        if (ended(second)) runProgram = second, started = first;
        return runProgram != 0;
    })) << "neither probe ended after vorn run was killed";
    EXPECT_FALSE(ended(started)) << "the program the program started ended with the run";
    MessageInfo quit;
    VornAPI::Message::create(&quit, PROBE_QUIT, 0, 0, 0, nullptr);
    ASSERT_TRUE(VornHost::joinSession("RUNTEST"));
    EXPECT_EQ(VornAPI::Message::send(started, &quit), 0);
    EXPECT_TRUE(WaitUntil([&] { return ended(started); }));
}

}  // namespace
