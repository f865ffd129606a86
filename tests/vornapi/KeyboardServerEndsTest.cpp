// The keyboard server across its own ends: killed again and again while keys
// are sent, every key still arrives once; a rebuilt vorn (a new file at the
// same path) is its sender, and the old server makes way for it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/StoppedProgramKeys.h"
#include "ProbeProtocol.h"
#include "ServiceTestSupport.h"
#include "Services.h"
#include "vornapi.h"

// The session is ProcessTest.cpp's, which shares this test binary.
namespace {

uint32_t readyTid(ChildProgram& program) {
    std::string line;
    if (!program.readLineStartingWith("ready ", &line)) return 0;
    return static_cast<uint32_t>(std::stoul(line.substr(6)));
}

void sendQuit(uint32_t tid) {
    MessageInfo quit;
    VornAPI::Message::create(&quit, PROBE_QUIT, 0, 0, 0, nullptr);
    VornAPI::Message::send(tid, &quit);
}

// The key events the probe printed up to the sentinel message.
std::vector<std::string> keysUpToSentinel(ChildProgram& probe, uint32_t tid) {
    MessageInfo sentinel;
    VornAPI::Message::create(&sentinel, 9, 0, 0, 0, "sentinel");
    EXPECT_EQ(VornAPI::Message::send(tid, &sentinel), 0);
    std::vector<std::string> keys;
    for (std::string line = probe.readLine(); !line.empty() && line.find("sentinel") == std::string::npos;
         line = probe.readLine()) {
        if (line.rfind("message 514 ", 0) == 0) keys.push_back(line.substr(12, line.find(" from ") - 12));
    }
    return keys;
}

TEST(KeyboardServer, KilledAgainAndAgainWhileKeysAreSentItDeliversEachKeyOnce) {
    ASSERT_TRUE(VornHost::joinSession("KEYTEST"));
    ChildProgram probe(PROBE_PATH, {"keys"});
    uint32_t tid = readyTid(probe);
    ASSERT_NE(tid, 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    // Fewer servers killed for one key than vorn key tries (5): on a busy
    // machine a server may take longer to answer than the killer's period,
    // and killing every one would lose the key whatever the client does.
    const int KILLS_PER_KEY = 4;
    std::thread killer([&] {
        int killsForThisKey = 0;
        int lastFinished = 0;
        uint32_t lastKilled = VornAPI::Message::NOT_RUNNING;
        while (!stop) {
            if (finished != lastFinished) {
                lastFinished = finished;
                killsForThisKey = 0;
            }
            uint32_t server = VornHost::keyboardServerTid();
            if (server != VornAPI::Message::NOT_RUNNING && killsForThisKey < KILLS_PER_KEY) {
                kill(static_cast<pid_t>(server), SIGKILL);
                // A dying server may still be listed for a moment.
                if (server != lastKilled) killsForThisKey++;
                lastKilled = server;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const int KEYS = 100;
    int sent = 0;
    for (int i = 0; i < KEYS; i++) {
        ChildProgram key(VORN_COMMAND, {"key", "A"});
        if (key.waitForExit(60) == 0) sent++;
        finished++;
    }
    stop = true;
    killer.join();
    std::vector<std::string> keys = keysUpToSentinel(probe, tid);
    EXPECT_EQ(sent, KEYS) << "vorn key failed while servers were killed";
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "65 1"), KEYS) << "presses delivered for " << KEYS << " sent";
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "65 0"), KEYS) << "releases delivered for " << KEYS << " sent";
    sendQuit(tid);
    EXPECT_EQ(probe.waitForExit(), 0);
}

// In a session of its own, so that no server of another test holds the role.
TEST(KeyboardServer, ARebuiltVornIsItsSenderAndTheOldServerMakesWay) {
    TemporaryFolder folder("rebuilt-vorn");
    const std::string own = folder.string() + "/session";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    const std::string vorn = folder.string() + "/vorn";
    std::filesystem::copy_file(VORN_COMMAND, vorn);
    const std::vector<std::string> settings = {"VORN_SESSION=" + own};
    ChildProgram probe(PROBE_PATH, {"keys"}, settings);
    ASSERT_NE(readyTid(probe), 0u);
    ChildProgram first(vorn, {"key", "B"}, settings);
    ASSERT_EQ(first.waitForExit(), 0);
    std::string line = probe.readLine();
    ASSERT_EQ(line.rfind("message 514 66 1 from ", 0), 0u) << line;
    const pid_t oldServer = static_cast<pid_t>(std::stoul(line.substr(22)));
    // Rebuilt: a new file put in place of the old one.
    std::filesystem::copy_file(VORN_COMMAND, vorn + ".new");
    std::filesystem::rename(vorn + ".new", vorn);
    ChildProgram rebuilt(vorn, {"key", "C"}, settings);
    EXPECT_EQ(rebuilt.waitForExit(), 0) << "the rebuilt vorn was refused";
    EXPECT_TRUE(WaitUntil([&] { return VornHost::processGone(oldServer); }, 20))
        << "the old server stays although its vorn was replaced";
    EXPECT_EQ(probe.readLine(), "message 514 66 0 from " + std::to_string(oldServer) + " keyboard ");
    line = probe.readLine();
    EXPECT_EQ(line.rfind("message 514 67 1 from ", 0), 0u) << line;
}

// A stopped program reads nothing: once its queue is full, vorn key says
// that the registered program does not answer, not that none is registered.
TEST(KeyCommand, KeysToAStoppedProgramAreReportedAsNotAnswered) {
    ChildProgram probe(PROBE_PATH, {"keys"});
    uint32_t tid = readyTid(probe);
    ASSERT_NE(tid, 0u);
    const CommandResult refused = KeysWhileStopped(probe, VORN_COMMAND, "A").refused;
    EXPECT_EQ(refused.exitCode, 1) << "every key was taken by a stopped program";
    EXPECT_NE(refused.output.find("no program took A: the 1 registered for keys do not answer"), std::string::npos)
        << refused.output;
    const std::string pid = std::to_string(probe.id());
    EXPECT_NE(refused.output.find("(process " + pid + ") is stopped: `kill -CONT " + pid + "` resumes it"),
              std::string::npos)
        << refused.output;
    sendQuit(tid);
    EXPECT_EQ(probe.waitForExit(), 0);
}

}  // namespace
