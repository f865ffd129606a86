// The process list and program starts, with real processes in a private
// session.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>

#include "CommandLine.h"
#include "ProbeProtocol.h"
#include "ServiceTestSupport.h"
#include "Services.h"
#include "vornapi.h"

namespace {

::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new ServiceSession);

// Each call takes a fresh snapshot: syscall_set_ps_dump starts it, and the reads hand out one
// record each until one returns non-zero. Looking at the list also removes what dead processes
// left in the session, so some tests call this for that effect alone.
std::vector<VornProcessRecord> processList() {
    std::vector<VornProcessRecord> records;
    EXPECT_EQ(syscall_set_ps_dump(), 0);
    VornProcessRecord record;
    while (syscall_read_ps_dump(&record) == 0) records.push_back(record);
    return records;
}

// Both id and name must match, so an entry with the right id under another name counts as not
// listed.
bool listed(pid_t pid, const char* name) {
    for (const VornProcessRecord& record : processList())
        if (record.tid == static_cast<uint32_t>(pid) && std::strcmp(record.name, name) == 0) return true;
    return false;
}

// Uses lstat, so a link is seen even when its target is missing. Any failure of lstat counts as
// absent.
bool sessionHas(const std::string& name) {
    struct stat info;
    return lstat((ServiceSession::directory() + "/" + name).c_str(), &info) == 0;
}

// Takes exactly one line, which must be the probe's "ready TID": "ready 1234" gives 1234, as the
// prefix is six characters long. A line with nothing after the prefix gives 0, which is no process
// id, so the callers' comparison with the child's id then fails.
uint32_t readyTid(ChildProgram& program) {
    std::string line = program.readLine();
    EXPECT_EQ(line.rfind("ready ", 0), 0u) << "probe said: " << line;
    return line.size() > 6 ? static_cast<uint32_t>(std::stoul(line.substr(6))) : 0;
}

// The exit code travels as arg1 of the message. A failed ASSERT leaves only this helper, not the
// test that called it.
void sendQuit(uint32_t tid, uint32_t exitCode) {
    MessageInfo quit;
    VornAPI::Message::create(&quit, PROBE_QUIT, exitCode, 0, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(tid, &quit), 0);
}

TEST(ProcessList, RecordKeepsTheLauncherLayout) {
    // The name fills bytes 0 to 31, the tid starts at byte 32, and records lie 48 bytes apart.
    // Moving or resizing a field would shift what a program built for this layout reads.
    EXPECT_EQ(offsetof(VornProcessRecord, name), 0u);
    EXPECT_EQ(offsetof(VornProcessRecord, tid), 32u);
    EXPECT_EQ(sizeof(VornProcessRecord), 48u);
}

TEST(ProcessList, SeesAStartedProgramAndForgetsItWhenItEnds) {
    struct Ending {
        const char* how;
        std::vector<std::string> arguments;
        int exitCode;
    };
    // The two ways of ending must clean up alike: a return from main, with the code sent in the
    // quit message, and a direct call of exit.
    for (const Ending& ending : {Ending{"returns from main", {"wait"}, 7}, Ending{"calls exit(1)", {"exit", "1"}, 1}}) {
        SCOPED_TRACE(ending.how);
        ChildProgram probe(PROBE_PATH, ending.arguments);
        ASSERT_GT(probe.id(), 0);
        // Only the waiting probe is sure to be alive while it is looked up. The one that exits at
        // once may be gone already, so just its end is checked.
        if (ending.arguments[0] == "wait") {
            ASSERT_EQ(readyTid(probe), static_cast<uint32_t>(probe.id())) << "thread id is the process id";
            EXPECT_TRUE(listed(probe.id(), "PROBE.EX2"));
            EXPECT_EQ(VornAPI::Message::lookupMainThread("PROBE.EX2"), static_cast<uint32_t>(probe.id()));
            sendQuit(static_cast<uint32_t>(probe.id()), 7);
        }
        pid_t pid = probe.id();
        ASSERT_EQ(probe.waitForExit(), ending.exitCode);
        EXPECT_FALSE(listed(pid, "PROBE.EX2"));
        EXPECT_FALSE(sessionHas("proc-" + std::to_string(pid))) << "the entry is removed at exit";
        EXPECT_FALSE(sessionHas("msg-" + std::to_string(pid))) << "the endpoint is removed at exit";
        EXPECT_EQ(VornAPI::Message::lookupMainThread("PROBE.EX2"), VornAPI::Message::NOT_RUNNING);
    }
}

TEST(ProcessList, IgnoresAndRemovesEntriesOfDeadProcesses) {
    ChildProgram killed(PROBE_PATH, {"wait"});
    pid_t killedPid = killed.id();
    ASSERT_EQ(readyTid(killed), static_cast<uint32_t>(killedPid));
    killed.killNow();
    // The entry has to survive the kill, or finding it gone further down would prove nothing about
    // the sweep.
    ASSERT_TRUE(sessionHas("proc-" + std::to_string(killedPid))) << "a killed program cannot clean up";

    // A live process whose id is in an entry of an earlier one, and junk.
    struct Forged {
        std::string file;
        std::string contents;
    };
    // The parent process exists, so its id alone cannot tell that the first entry is stale: the
    // contents have to decide. The other two cover contents that do not parse and an empty file.
    // With parent 500 the files are proc-500, proc-501 and proc-502.
    std::vector<Forged> forged{{"proc-" + std::to_string(getppid()), "1 OLDPROGRAM.EX2\n"},
                               {"proc-" + std::to_string(getppid() + 1), "garbage"},
                               {"proc-" + std::to_string(getppid() + 2), ""}};
    // The temporary stream is closed at the end of its statement, so the contents are in the file
    // before the list is read.
    for (const Forged& entry : forged) std::ofstream(ServiceSession::directory() + "/" + entry.file) << entry.contents;

    // This one reading must both leave the stale entries out and delete their files, so it comes
    // before the checks on the folder.
    for (const VornProcessRecord& record : processList()) {
        EXPECT_NE(record.tid, static_cast<uint32_t>(killedPid));
        EXPECT_STRNE(record.name, "OLDPROGRAM.EX2");
    }
    EXPECT_EQ(VornAPI::Message::lookupMainThread("OLDPROGRAM.EX2"), VornAPI::Message::NOT_RUNNING);
    EXPECT_FALSE(sessionHas("proc-" + std::to_string(killedPid)));
    EXPECT_FALSE(sessionHas("msg-" + std::to_string(killedPid)));
    for (const Forged& entry : forged) EXPECT_FALSE(sessionHas(entry.file)) << entry.file;
}

// Whether the process has died and waits to be reaped by its parent.
bool isZombie(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The stat line reads "pid (name) state ...", and the name may itself hold spaces or brackets,
    // so the last ')' is the one that ends it. In "42 (x y) Z 1" it is at index 7 and the state at
    // index 9. A process that is gone gives an empty string and so false.
    size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'Z';
}

// A killed program whose parent has not reaped it yet is gone all the same:
// its entry and endpoint are removed, also when the entry went first.
TEST(ProcessList, RemovesWhatAKilledProgramLeftBeforeItIsReaped) {
    for (bool entryGoneFirst : {false, true}) {
        SCOPED_TRACE(entryGoneFirst ? "entry already removed" : "entry and endpoint left");
        ChildProgram killed(PROBE_PATH, {"wait"});
        pid_t pid = killed.id();
        ASSERT_EQ(readyTid(killed), static_cast<uint32_t>(pid));
        // Sent without waiting for the child, which stays a zombie: its id still exists, and a
        // test of the id alone would take it for alive.
        killed.signal(SIGKILL);
        ASSERT_TRUE(WaitUntil([&] { return isZombie(pid); })) << "the killed probe did not become a zombie";
        // Without the entry, only the endpoint file still names the dead process, so the sweep has
        // to look at endpoints in their own right.
        if (entryGoneFirst) unlink((ServiceSession::directory() + "/proc-" + std::to_string(pid)).c_str());
        ASSERT_TRUE(sessionHas("msg-" + std::to_string(pid))) << "a killed program cannot clean up";

        processList();
        EXPECT_FALSE(sessionHas("proc-" + std::to_string(pid)));
        EXPECT_FALSE(sessionHas("msg-" + std::to_string(pid)));
        // Had the probe been reaped by now, the checks above would only have covered the plain
        // case of a process that no longer exists.
        EXPECT_TRUE(isZombie(pid)) << "reaped too early for the test";
    }
}

TEST(ProcessList, LongNamesAreCutToTheRecord) {
    // This name has 41 characters. The record has room for 31 and the terminating null, which
    // leaves "A_PROGRAM_NAME_LONGER_THAN_THE_".
    const std::string longName = "A_PROGRAM_NAME_LONGER_THAN_THE_RECORD.EX2";
    ASSERT_TRUE(VornHost::joinSession(longName));
    bool found = false;
    for (const VornProcessRecord& record : processList()) {
        // The test process is itself the program with the long name, so its own record is picked
        // out by thread id. Without the found flag, a list that lacks it would pass unchecked.
        if (record.tid != syscall_get_tid()) continue;
        found = true;
        EXPECT_EQ(std::string(record.name), longName.substr(0, 31));
    }
    EXPECT_TRUE(found);
    // The cut applies to the record: a lookup by the full name must still succeed.
    EXPECT_EQ(VornAPI::Message::lookupMainThread(longName.c_str()), syscall_get_tid());
}

// The string a probe answers PROBE_ECHO with carries its arguments.
TEST(ExecuteFile, StartsTheProgramWithItsWordsAndNoShell) {
    // The test needs its own place in the session to receive the probe's answer below.
    ASSERT_TRUE(VornHost::joinSession("PROCESSTEST"));
    ASSERT_EQ(vornapi_call_process_execute_file("/TESTS/PROBE.EX2 wait  $(touch;x) 'a'|b", 0), 0);
    // Started and not waited for: no child is left, not even a zombie.
    errno = 0;
    // With WNOHANG, waitpid gives 0 for a running child and an id for a zombie; -1 with ECHILD
    // means there is no child whatsoever. So no ChildProgram may be alive in this test.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    uint32_t tid = VornAPI::Message::NOT_RUNNING;
    // The program is not our child and its output is not read here, so polling for its name is how
    // the test learns its id.
    ASSERT_TRUE(WaitUntil([&] { return (tid = VornAPI::Message::lookupMainThread("PROBE.EX2")) != VornAPI::Message::NOT_RUNNING; }))
        << "the started program never joined the session";
    MessageInfo message;
    VornAPI::Message::create(&message, PROBE_ECHO, 0, 0, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(tid, &message), 0);
    ASSERT_EQ(VornHost::receiveMessage(&message, 10000), 0);
    EXPECT_EQ(message.sender, tid);
    // The probe joins its arguments with '|', but the last '|' is part of an argument. The three
    // words are wait, $(touch;x) and 'a'|b: the double space made no empty word, and nothing was
    // expanded or piped.
    EXPECT_STREQ(message.string, "wait|$(touch;x)|'a'|b");

    sendQuit(tid, 0);
    EXPECT_TRUE(WaitUntil([&] { return VornAPI::Message::lookupMainThread("PROBE.EX2") == VornAPI::Message::NOT_RUNNING; }));
}

// Lines without a double quote split at every space, as they always did;
// quotes keep spaces in a word.
TEST(ExecuteFile, CommandLineWords) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Double quotes may open inside a word, so pre"fix and"post is one word. A backslash escapes a
    // quote or a backslash within quotes and is plain text outside them, as in x\y. Single quotes
    // are ordinary characters, "" gives an empty word, and an unclosed quote runs to the end of
    // the line.
    const Case cases[] = {
        {"/A.EX2 b  c ", {"/A.EX2", "b", "c"}},
        {"  ", {}},
        {"/A.EX2 'a b' x\\y", {"/A.EX2", "'a", "b'", "x\\y"}},
        {"/A.EX2 \"/B/my film.mpg\"", {"/A.EX2", "/B/my film.mpg"}},
        {"/A.EX2 pre\"fix and\"post", {"/A.EX2", "prefix andpost"}},
        {"/A.EX2 \"say \\\"hi\\\" \\\\\"", {"/A.EX2", "say \"hi\" \\"}},
        {"/A.EX2 \"\" x", {"/A.EX2", "", "x"}},
        {"/A.EX2 \"open to the end", {"/A.EX2", "open to the end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(VornCommandLine::words(c.line), c.words) << c.line;
    // A round trip: whatever word() writes, words() must read back as one unchanged word. The
    // empty word is the edge case, since it would vanish if written without quotes.
    for (const char* word : {"plain", "with space", "with \"quotes\"", "back\\slash and space", ""})
        EXPECT_EQ(VornCommandLine::words(("/A.EX2 " + VornCommandLine::word(word)).c_str()),
                  (std::vector<std::string>{"/A.EX2", word}))
            << word;
    EXPECT_EQ(VornCommandLine::word("/APPS/X.MPG"), "/APPS/X.MPG");
}

TEST(ExecuteFile, RefusesWhatIsNotAProgramOfTheRootAndSaysWhy) {
    // Executable but not a program: only exec itself can tell.
    std::string broken = "/TESTS/BROKEN-" + std::to_string(getpid()) + ".EX2";
    std::string brokenHost = std::string(VORN_SERVICE_TEST_ROOT) + broken;
    std::ofstream(brokenHost) << "not a program\n";
    // Without the execute permission this case would stop at the "not executable" refusal and
    // never reach exec.
    ASSERT_EQ(chmod(brokenHost.c_str(), 0700), 0);

    struct Case {
        std::string commandLine;
        std::string reason;  // part of the message on the error output
    };
    for (const Case& c : {Case{"", "names no program"}, Case{"   ", "names no program"},
                          Case{"/TESTS/MISSING.EX2", "No such file or directory"}, Case{"/TESTS", "not a file"},
                          Case{"/" VORN_ROOT_MARKER, "not executable: Permission denied"},
                          Case{"/../../../../../../bin/true", "not a path on the system's disk"},
                          Case{broken, "Exec format error"}}) {
        ::testing::internal::CaptureStderr();
        EXPECT_NE(vornapi_call_process_execute_file(c.commandLine.c_str(), 0), 0) << "'" << c.commandLine << "'";
        // Ends the capture begun in this pass; gtest allows just one capture of stderr at a time.
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(c.reason), std::string::npos) << "'" << c.commandLine << "': " << message;
    }
    EXPECT_NE(vornapi_call_process_execute_file(nullptr, 0), 0);
    // Refused starts must leave no child behind either, even where exec itself was what failed.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    unlink(brokenHost.c_str());
}

TEST(VornCommand, PsListsTheSessionsPrograms) {
    ChildProgram probe(PROBE_PATH, {"wait"});
    // Waiting for the ready line makes sure the probe has joined the session before ps looks at
    // it.
    uint32_t tid = readyTid(probe);
    ChildProgram ps(VORN_COMMAND, {"ps"});
    std::string header = ps.readLine();
    EXPECT_NE(header.find("NAME"), std::string::npos);
    bool found = false;
    // An empty line ends the output. The match wants the id, two spaces and the name together, as
    // in "1234  PROBE.EX2".
    for (std::string line = ps.readLine(); !line.empty(); line = ps.readLine())
        found = found || line.find(std::to_string(tid) + "  PROBE.EX2") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_EQ(ps.waitForExit(), 0);
}

TEST(VornCommand, RunPassesTheProgramsExitCode) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // The program's own code comes through unchanged. A program that cannot be started gives 1,
    // and a command line that vorn does not accept gives 2.
    for (const Case& c : {Case{{"run", "--no-screen", "/TESTS/PROBE.EX2", "exit", "5"}, 5},
                          Case{{"run", "/TESTS/PROBE.EX2", "exit", "0"}, 0},
                          Case{{"run", "/TESTS/MISSING.EX2"}, 1},
                          Case{{"run"}, 2},
                          Case{{"run", "--bogus", "/TESTS/PROBE.EX2"}, 2},
                          Case{{"nonsense"}, 2}}) {
        ChildProgram run(VORN_COMMAND, c.arguments);
        EXPECT_EQ(run.waitForExit(), c.exitCode) << c.arguments.back();
    }
}

}  // namespace
