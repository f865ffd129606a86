// The client and the stand-in server as real processes in a session of the
// test's own: a datagram sent to the server's port comes out of the client.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Capture.h"
#include "../support/ChildProgram.h"
#include "../support/SmallDisk.h"
#include "../support/TemporaryFolder.h"
#include "FakeServer.h"
#include "netbuftest/SharedSocket.h"
#include "vornapi.h"

namespace {

const std::string SERVER = std::string(VORN_TEST_ROOT) + "/SERVERS/NESTO.EX5";
const std::string CLIENT = std::string(VORN_TEST_ROOT) + "/APPS/NETBUFTEST.EX2";

// The test process shares the session it starts its programs in; the
// folder goes when the test program ends.
TemporaryFolder& session() {
    static TemporaryFolder folder("vorn-netbuf");
    static bool joined = setenv("VORN_SESSION", folder.path().c_str(), 1) == 0;
    (void)joined;
    return folder;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

int sharedBlocksIn(const std::string& folderPath) {
    int count = 0;
    DIR* folder = opendir(folderPath.c_str());
    // A block is its file "shm-N" and the record of its owner, "shm-N.owner".
    while (dirent* entry = readdir(folder))
        count += std::strncmp(entry->d_name, "shm-", 4) == 0 && std::strchr(entry->d_name, '.') == nullptr;
    closedir(folder);
    return count;
}

void sendDatagram(uint16_t port, const std::string& text) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ssize_t sent = sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    close(fd);
    ASSERT_EQ(sent, static_cast<ssize_t>(text.size()));
}

// The stand-in server, started and waited for until it listens. A client
// may register at once: its registration waits for the server's thread.
class RunningServer {
public:
    explicit RunningServer(const std::vector<std::string>& settings = {}) : process(SERVER, {}, settings) {
        std::string line;
        if (!process.readLine(&line)) return;
        size_t colon = line.rfind(':');
        if (line.rfind("NESTO.EX5 listening on udp 127.0.0.1:", 0) != 0 || colon == std::string::npos) return;
        port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
        ready = true;
    }
    ~RunningServer() {
        process.signal(SIGTERM);
        process.waitForExit();
    }
    ChildProgram process;
    uint16_t port = 0;
    bool ready = false;
};

struct ClientRun {
    std::vector<std::string> lines;
    int exitCode;
};

ClientRun runClient(const std::string& sessionPath = "") {
    ChildProgram client(CLIENT, {},
                        sessionPath.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{"VORN_SESSION=" + sessionPath});
    std::string output = client.readAll();
    int code = client.waitForExit();
    return {linesOf(output), code};
}

// The trace of a good run, from the reply on, with the buffer's text last.
void expectTrace(const ClientRun& run, int countBeforePop, const std::string& text) {
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 7u) << "client printed:\n" << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], "Reply ");
    EXPECT_EQ(run.lines[1].rfind("use commonMem Handle = ", 0), 0u) << run.lines[1];
    EXPECT_NE(run.lines[1].find(" : Size = 3104 "), std::string::npos) << run.lines[1];
    EXPECT_EQ(run.lines[2], "Get nowRecvBufCount=" + std::to_string(countBeforePop));
    EXPECT_EQ(run.lines[3].rfind("Get pcm.Handle=", 0), 0u) << run.lines[3];
    EXPECT_EQ(run.lines[4], "pcm = soc->getBuffer(0);Call!! ");
    EXPECT_EQ(run.lines[5].rfind("use Pcm Handle = ", 0), 0u) << run.lines[5];
    EXPECT_NE(run.lines[5].find(" : Size = " + std::to_string(text.size() + 1) + " "), std::string::npos)
        << run.lines[5];
    EXPECT_EQ(run.lines[6], text);
}

TEST(NetbufEndToEnd, DatagramTextComesOutOfTheClient) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready) << "NESTO.EX5 did not start";
    const std::string datagram = "datagram over loopback, 42 bytes or so";
    sendDatagram(server.port, datagram);

    expectTrace(runClient(), 1, datagram);
    std::string line;
    EXPECT_TRUE(server.process.readLineStartingWith("NESTO.EX5: registration from", &line));

    // The next client pops the greeting, the one after finds the stack empty.
    ClientRun second = runClient();
    ASSERT_EQ(second.lines.size(), 7u);
    EXPECT_EQ(second.lines[2], "Get nowRecvBufCount=0");
    EXPECT_EQ(second.lines[6].rfind("Hello from NESTO.EX5", 0), 0u) << second.lines[6];

    ClientRun third = runClient();
    EXPECT_EQ(third.exitCode, 1);
    ASSERT_GE(third.lines.size(), 6u);
    EXPECT_EQ(third.lines[2], "Get nowRecvBufCount=-1");
    EXPECT_EQ(third.lines.back().rfind("Pcm map error", 0), 0u) << third.lines.back();

    server.process.signal(SIGTERM);
    EXPECT_EQ(server.process.waitForExit(), 0);
    EXPECT_EQ(sharedBlocksIn(session().string()), 0) << "the stopped server left shared blocks behind";
}

TEST(NetbufEndToEnd, DatagramsWithoutATerminatorOrLongerThanTheTextArePrintedSafely) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready);
    std::string longText(3000, 'L');
    longText[1500] = 'M';
    sendDatagram(server.port, longText);
    ClientRun run = runClient();
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 7u);
    EXPECT_EQ(run.lines[6], std::string(1024, 'L')) << "the first 1024 bytes, and nothing after them";

    sendDatagram(server.port, std::string("before\0after", 12));
    run = runClient();
    ASSERT_EQ(run.lines.size(), 7u);
    EXPECT_EQ(run.lines[6], "before");
}

// Every line the server prints, read on a thread of its own so that the
// server never waits for the test. The lines are complete once it has stopped.
class ServerLog {
public:
    explicit ServerLog(ChildProgram& server)
        : server(server), reader([this] {
              for (std::string line; this->server.readLine(&line, 600);) lines.push_back(line);
          }) {}
    ~ServerLog() { stop(); }
    std::vector<std::string> afterStop() {
        stop();
        return lines;
    }

private:
    void stop() {
        if (!reader.joinable()) return;
        server.signal(SIGTERM);
        reader.join();
    }
    ChildProgram& server;
    std::vector<std::string> lines;
    std::thread reader;
};

// How many datagrams the server's lines say it dropped or lost.
int droppedIn(const std::vector<std::string>& lines) {
    int dropped = 0;
    for (const std::string& line : lines) {
        if (line.find(" dropped") != std::string::npos) dropped++;
        unsigned lost = 0;
        if (std::sscanf(line.c_str(), "NESTO.EX5: %u datagrams lost", &lost) == 1) dropped += static_cast<int>(lost);
    }
    return dropped;
}

// Thousands of numbered datagrams arrive while clients pop in parallel: each
// one comes out of exactly one client, or the server says it dropped it.
TEST(NetbufEndToEnd, EveryDatagramIsHandedOutOnceWhileClientsPop) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready);
    ServerLog log(server.process);

    std::mutex poppedLock;
    std::vector<std::string> popped;
    auto popOnce = [&] {
        ClientRun run = runClient();
        if (run.exitCode != 0 || run.lines.empty()) return false;
        std::lock_guard<std::mutex> hold(poppedLock);
        popped.push_back(run.lines.back());
        return true;
    };
    std::atomic<int> clientRuns{0};
    std::atomic<bool> sending{true};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; i++)
        clients.emplace_back([&] {
            while (sending) {
                popOnce();
                clientRuns++;
            }
        });

    // A few datagrams per finished client keep pushes and pops overlapping.
    const int DATAGRAMS = 3000;
    const int PER_CLIENT_RUN = 3;
    bool clientsKeptUp = true;
    for (int i = 0; i < DATAGRAMS && clientsKeptUp; i++) {
        if (i % PER_CLIENT_RUN == 0) {
            int seen = clientRuns;
            clientsKeptUp = WaitUntil([&] { return clientRuns > seen; }, 60);
        }
        sendDatagram(server.port, "datagram " + std::to_string(i));
    }
    sending = false;
    for (std::thread& client : clients) client.join();
    ASSERT_TRUE(clientsKeptUp) << "no client finished for a minute";
    // What is still on the stack comes out one client after another.
    while (popOnce()) {
    }
    std::vector<std::string> serverLines = log.afterStop();

    std::set<std::string> distinct;
    int duplicates = 0;
    for (const std::string& text : popped) {
        if (text.rfind("Hello from NESTO.EX5", 0) == 0) continue;
        ASSERT_EQ(text.rfind("datagram ", 0), 0u) << "a client printed: " << text;
        duplicates += !distinct.insert(text).second;
    }
    std::printf("%zu client pops: %zu datagrams, %d of them again; %d dropped by the server\n", popped.size(),
                distinct.size(), duplicates, droppedIn(serverLines));
    EXPECT_EQ(duplicates, 0) << "datagrams handed out more than once, of " << popped.size() << " pops";
    EXPECT_EQ(static_cast<int>(distinct.size()) + droppedIn(serverLines), DATAGRAMS)
        << distinct.size() << " popped, " << droppedIn(serverLines) << " dropped";
}

// A program that keeps registering and never reads its replies: a client
// that registers after it still gets its reply.
TEST(NetbufEndToEnd, APeerThatNeverReadsItsRepliesDoesNotHoldUpAClient) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready);
    ServerLog log(server.process);
    ChildProgram peer(STALLING_PEER_PATH, {"20"});
    ASSERT_EQ(peer.readLine(60), "sent 20");

    ChildProgram client(CLIENT);
    // Far less than the minutes a server that waits on the peer's full queue takes.
    ASSERT_EQ(client.waitForExit(20), 0) << "the client got no reply while the peer stalled";
    std::vector<std::string> lines = linesOf(client.readAll(10));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Hello from NESTO.EX5", 0), 0u) << lines.back();
    log.afterStop();
}

// The area has no lock: while one client holds its turn, the next is not
// answered, so the two never pop at once. The first pops the newest buffer
// however long it takes, the next one the buffer below it.
TEST(NetbufEndToEnd, TheNextClientIsAnsweredOnlyAfterTheClientHoldingItsTurn) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready);
    sendDatagram(server.port, "older");
    sendDatagram(server.port, "newer");
    ChildProgram holder(SLOW_POPPER_PATH);
    ASSERT_EQ(holder.readLine(60), "has its reply");
    ChildProgram next(CLIENT);
    // A server that answered at once would let it pop "newer" meanwhile;
    // one that waits keeps it waiting for the whole second.
    WaitUntil([&] { return !next.running(); }, 1);
    holder.signal(SIGUSR1);
    std::vector<std::string> held = linesOf(holder.readAll());
    EXPECT_EQ(holder.waitForExit(), 0);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back(), "newer");
    std::vector<std::string> lines = linesOf(next.readAll());
    EXPECT_EQ(next.waitForExit(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "older");
}

// A registration from a process the session's registry does not list gets
// no reply and holds up no one.
TEST(NetbufEndToEnd, ARegistrationFromOutsideTheSessionIsRefused) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready);
    ServerLog log(server.process);
    MessageInfo registration;
    VornAPI::Message::create(&registration, MSG_NESTO_REGIST, 0, 1, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(static_cast<uint32_t>(server.process.id()), &registration), 0);
    EXPECT_EQ(runClient().exitCode, 0);

    const std::string self = std::to_string(getpid());
    std::vector<std::string> lines = log.afterStop();
    auto mentionsUs = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind("NESTO.EX5: registration from " + self + start, 0) == 0;
        });
    };
    EXPECT_EQ(mentionsUs(" refused: not a program of this session"), 1) << testing::PrintToString(lines);
    EXPECT_EQ(mentionsUs(" (parameter"), 0) << "an outsider was answered";
}

// Each datagram's block goes once the client that popped it has ended, so a
// long run keeps as many blocks and mappings as a short one.
TEST(NetbufEndToEnd, BlocksOfPoppedBuffersAreFreedOnceTheirClientEnds) {
    session();
    RunningServer server;
    ASSERT_TRUE(server.ready);
    auto sessionMappings = [&] {
        std::ifstream maps("/proc/" + std::to_string(server.process.id()) + "/maps");
        int count = 0;
        for (std::string line; std::getline(maps, line);) count += line.find(session().string()) != std::string::npos;
        return count;
    };
    for (int i = 0; i < 150; i++) {
        sendDatagram(server.port, "datagram " + std::to_string(i));
        ClientRun run = runClient();
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.lines.back(), "datagram " + std::to_string(i)) << "the newest buffer comes out";
    }
    // Left: the common area and the greeting, still on the stack; the last
    // client's block goes as soon as the server sees that client end.
    const int AREA_AND_GREETING = 2;
    EXPECT_TRUE(WaitUntil([&] { return sharedBlocksIn(session().string()) == AREA_AND_GREETING; }, 20))
        << sharedBlocksIn(session().string()) << " blocks in the session";
    EXPECT_EQ(sessionMappings(), AREA_AND_GREETING);
}

// A datagram whose buffer the full session folder cannot hold is dropped
// with its log line; the server goes on and the stack stays as it was.
TEST(NetbufEndToEnd, DatagramThatFindsTheSessionFolderFullIsDropped) {
    SmallDisk disk(1 << 20);
    if (!disk.usable()) GTEST_SKIP() << disk.whyNot;
    RunningServer server({"VORN_SESSION=" + disk.path});
    ASSERT_TRUE(server.ready);
    std::string line;
    ASSERT_TRUE(server.process.readLineStartingWith("NESTO.EX5: buffer of", &line)) << "no greeting pushed";
    ServerLog log(server.process);
    ASSERT_TRUE(disk.fillLeaving(16 * 1024));

    sendDatagram(server.port, std::string(60000, 'D'));
    ClientRun run = runClient(disk.path);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 7u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[2], "Get nowRecvBufCount=0");
    EXPECT_EQ(run.lines[6].rfind("Hello from NESTO.EX5", 0), 0u) << run.lines[6];
    EXPECT_TRUE(server.process.running()) << "the server died";

    std::vector<std::string> lines = log.afterStop();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "NESTO.EX5: datagram of 60000 bytes dropped (no shared block: is the session folder full?)"),
              lines.end());
}

TEST(NetbufEndToEnd, ClientWithoutAServerSaysSoAndExitsWithOne) {
    TemporaryFolder empty("vorn-netbuf");
    ClientRun run = runClient(empty.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, std::vector<std::string>{"NESTO.EX5 not found"});
}

TEST(NetbufEndToEnd, ServerRejectsABadPortArgumentAndExplainsItselfOnHelp) {
    session();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    for (const Case& each : {Case{{"--port", "70000"}, 2}, Case{{"--port"}, 2}, Case{{"--help"}, 0}}) {
        SCOPED_TRACE(testing::PrintToString(each.arguments));
        ChildProgram server(SERVER, each.arguments);
        std::string output = server.readAll();
        EXPECT_EQ(server.waitForExit(), each.exitCode);
        EXPECT_NE(output.find("usage: NESTO.EX5 [--port N]"), std::string::npos) << output;
    }
}

// A server that sends other messages first, and a reply from a process that
// is not the server, which points at an area of its own: the client waits
// for the server's reply and prints the server's buffer.
TEST(NetbufEndToEnd, ClientTakesTheReplyOnlyFromTheServer) {
    session();
    ChildProgram fake(FAKE_SERVER_PATH);
    std::string line;
    ASSERT_TRUE(fake.readLineStartingWith("ready ", &line)) << "the fake server did not start";

    ChildProgram client(CLIENT);
    ASSERT_TRUE(fake.readLineStartingWith("registered ", &line));
    uint32_t clientTid = static_cast<uint32_t>(std::stoul(line.substr(11)));
    EXPECT_EQ(clientTid, static_cast<uint32_t>(client.id()));

    // The impostor's area holds a buffer of its own.
    vornapi_cmemoryinfo* impostorArea = vornapi_cmemoryinfo_new();
    ASSERT_NE(vornapi_cmemoryinfo_create(impostorArea, sizeof(SharedSocket), 0), 0);
    SharedSocket* impostor = new (impostorArea->Data) SharedSocket();
    const char impostorText[] = "impostor's buffer";
    int pushed = 1;
    captureStdout([&] { pushed = impostor->addBuffer(impostorText, sizeof(impostorText) - 1, SharedSocket::RECEIVE); });
    ASSERT_EQ(pushed, 0);
    MessageInfo message;
    VornAPI::Message::create(&message, 11, 0, impostorArea->Handle, impostorArea->Size, nullptr);
    ASSERT_EQ(VornAPI::Message::send(clientTid, &message), 0);

    uint32_t fakeTid = static_cast<uint32_t>(fake.id());
    VornAPI::Message::create(&message, FAKE_SERVER_GO, 0, 0, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(fakeTid, &message), 0);

    std::vector<std::string> lines = linesOf(client.readAll());
    EXPECT_EQ(client.waitForExit(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), FAKE_SERVER_TEXT);
    EXPECT_EQ(impostor->receiveCount(), 0) << "the client popped from the impostor's area";

    VornAPI::Message::create(&message, FAKE_SERVER_STOP, 0, 0, 0, nullptr);
    VornAPI::Message::send(fakeTid, &message);
    EXPECT_EQ(fake.waitForExit(), 0);
    releaseCreatedBuffers();
    vornapi_cmemoryinfo_dispose(impostorArea);
    vornapi_cmemoryinfo_delete(impostorArea);
}

}  // namespace
