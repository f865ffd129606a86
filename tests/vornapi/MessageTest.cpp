// Messages between real processes, and keyboard messages.
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../support/CpuLoad.h"
#include "ProbeProtocol.h"
#include "ServiceTestSupport.h"
#include "Services.h"
#include "vornapi.h"

namespace {

// Waits for the probe's first line, which has to begin with "ready ", so that a test sends nothing
// before the probe is up. The number returned is the process id, which on Linux is also the id of
// a program's main thread. A wrong line is recorded as a failure, but the caller carries on.
uint32_t startedTid(ChildProgram& program) {
    std::string line = program.readLine();
    EXPECT_EQ(line.rfind("ready ", 0), 0u) << "probe said: " << line;
    return static_cast<uint32_t>(program.id());
}

// An ASSERT in a helper returns from the helper alone: after a failed send the test is marked as
// failed, yet its next line still runs.
void sendTo(uint32_t tid, uint32_t header, uint32_t arg1, uint32_t arg2, const char* text = nullptr) {
    MessageInfo message;
    VornAPI::Message::create(&message, header, arg1, arg2, 0, text);
    ASSERT_EQ(VornAPI::Message::send(tid, &message), 0);
}

// The sender part of a line the probe prints: in process 1234, "other" gives " from 1234 other".
// The caller adds a space and the message text, so a message without text still ends in a space.
std::string fromMe(const char* role) { return " from " + std::to_string(getpid()) + " " + role; }

TEST(Messages, BothSidesSeeTheTrueSender) {
    ASSERT_TRUE(VornHost::joinSession("MESSAGETEST"));
    ChildProgram probe(PROBE_PATH, {"wait"});
    uint32_t tid = startedTid(probe);
    // The record's sender field is not what the receiver reports.
    MessageInfo message;
    VornAPI::Message::create(&message, PROBE_ECHO, 5, 6, 0, "hello");
    // Written after create, so that the record really carries 1 when it is sent. The probe has to
    // print this process's id all the same.
    message.sender = 1;
    ASSERT_EQ(VornAPI::Message::send(tid, &message), 0);
    EXPECT_EQ(probe.readLine(), "message 2 5 6" + fromMe("other") + " hello");

    MessageInfo reply;
    ASSERT_EQ(VornHost::receiveMessage(&reply, 10000), 0);
    EXPECT_EQ(reply.header, PROBE_ECHO_REPLY);
    EXPECT_EQ(reply.sender, tid);
    // The probe hands back in arg1 the sender it saw, so this one reply checks both directions.
    // Its string is the word the probe was started with.
    EXPECT_EQ(reply.arg1, static_cast<uint32_t>(getpid()));
    EXPECT_STREQ(reply.string, "wait");
}

TEST(Messages, KernelRefusesForgedCredentialsAndJunkIsDropped) {
    ASSERT_TRUE(VornHost::joinSession("MESSAGETEST"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // This is the test process's own endpoint, named by its process id, so whatever is sent here
    // lands in the queue that receiveMessage reads below.
    std::string endpoint = ServiceSession::directory() + "/msg-" + std::to_string(getpid());
    std::strncpy(address.sun_path, endpoint.c_str(), sizeof(address.sun_path) - 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);

    // Claiming to be another process, init, without the privilege to; a
    // privileged process (root with CAP_SYS_ADMIN) could, so the claim is
    // made from a child that has dropped its capabilities.
    pid_t forger = fork();
    // Capabilities are dropped in the child alone, so the test process keeps its own. The child
    // leaves through _exit, which skips the exit handlers and buffered output copied from the
    // parent. It ends with 0 if the kernel refused with EPERM, 1 if the send succeeded or failed
    // otherwise, and 2 if the capabilities could not be read or dropped.
    if (forger == 0) {
        __user_cap_header_struct capHeader{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 splits the 64 capability bits over two 32-bit records, so both have to be read
        // and cleared. Only the effective sets are emptied; the others go back as read, and giving
        // up capabilities needs no privilege.
        __user_cap_data_struct capabilities[2] = {};
        if (syscall(SYS_capget, &capHeader, capabilities) != 0) _exit(2);
        capabilities[0].effective = capabilities[1].effective = 0;
        if (syscall(SYS_capset, &capHeader, capabilities) != 0) _exit(2);
        char payload[148] = {};
        // The buffer is read through cmsghdr pointers, hence the alignment. CMSG_SPACE counts the
        // padding after the data, while cmsg_len below takes CMSG_LEN, which does not.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        iovec part{payload, sizeof(payload)};
        msghdr header{};
        header.msg_name = &address;
        header.msg_namelen = sizeof(address);
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        cmsghdr* credentials = CMSG_FIRSTHDR(&header);
        credentials->cmsg_level = SOL_SOCKET;
        credentials->cmsg_type = SCM_CREDENTIALS;
        credentials->cmsg_len = CMSG_LEN(sizeof(ucred));
        // Only the process id is false. The user and group are the child's own, which any process
        // may state, so a refusal can only be about the id.
        ucred forged{1, getuid(), getgid()};
        std::memcpy(CMSG_DATA(credentials), &forged, sizeof(forged));
        // The error has to be EPERM: a send that failed for another reason, such as an endpoint
        // that does not exist, would prove nothing about forged senders.
        _exit(sendmsg(fd, &header, 0) == -1 && errno == EPERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(forger, &status, 0), forger);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kernel let a forged sender through";

    // Datagrams not in the message format never come out of receive.
    for (size_t size : {size_t(0), size_t(4), size_t(148), size_t(200)}) {
        // An empty datagram is queued like any other on this kind of socket, so size 0 is a real
        // case. Each sendto has to report the full size, which shows that the junk was accepted by
        // the socket and that dropping it is left to the receiving side.
        std::vector<char> junk(size, 'x');
        ASSERT_EQ(sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)),
                  static_cast<ssize_t>(size));
    }
    close(fd);
    // Sent last, and datagrams between local sockets keep their order, so receiveMessage has to
    // get past all four pieces of junk before it can return header 42.
    sendTo(syscall_get_tid(), 42, 1, 2, "real");
    MessageInfo received;
    ASSERT_EQ(VornHost::receiveMessage(&received, 10000), 0);
    EXPECT_EQ(received.header, 42u);
    EXPECT_STREQ(received.string, "real");
    // With a wait of 0 the call returns at once, and 1 means that no message was there. Junk that
    // had been kept would show up here.
    EXPECT_EQ(VornHost::receiveMessage(&received, 0), 1) << "nothing else is queued";
}

TEST(Messages, SendToAProgramThatIsGoneFails) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        ChildProgram probe(PROBE_PATH, {"wait"});
        uint32_t tid = startedTid(probe);
        if (killed) {
            probe.killNow();  // leaves its endpoint file behind
        } else {
            // The exit is awaited before the next send; otherwise that message could still reach a
            // probe that was about to quit.
            sendTo(tid, PROBE_QUIT, 0, 0);
            ASSERT_EQ(probe.waitForExit(), 0);
        }
        MessageInfo message;
        VornAPI::Message::create(&message, 9, 0, 0, 0, nullptr);
        EXPECT_NE(VornAPI::Message::send(tid, &message), 0);
    }
    MessageInfo message;
    VornAPI::Message::create(&message, 9, 0, 0, 0, nullptr);
    // 0x7FFFFFFE is far above the highest process id Linux gives out (4194304), so it cannot
    // belong to a running program by chance.
    for (uint32_t nobody : {0u, VornAPI::Message::NOT_RUNNING, 0x7FFFFFFEu})
        EXPECT_NE(VornAPI::Message::send(nobody, &message), 0) << nobody;
    // A name that no program has and a null name give the same answer, NOT_RUNNING, so callers
    // need just one check.
    EXPECT_EQ(VornAPI::Message::lookupMainThread("NOBODY.EX2"), VornAPI::Message::NOT_RUNNING);
    EXPECT_EQ(VornAPI::Message::lookupMainThread(nullptr), VornAPI::Message::NOT_RUNNING);
}

TEST(Messages, StringIsCutToTheRecordAndTerminated) {
    ASSERT_TRUE(VornHost::joinSession("MESSAGETEST"));
    std::string longText(300, 'q');
    sendTo(syscall_get_tid(), 1, 0, 0, longText.c_str());
    MessageInfo received;
    ASSERT_EQ(VornHost::receiveMessage(&received, 10000), 0);
    // Reading the field as a C string stops at its first zero byte. Getting exactly 127 of the 300
    // characters therefore proves the cut and the terminator together: 127 characters and the zero
    // fill 128 bytes.
    EXPECT_EQ(std::string(received.string), longText.substr(0, 127));
}

// This test process plays the keyboard server.
TEST(KeyboardServer, KeysReachRegisteredProgramsOnlyAndAreToldApart) {
    ASSERT_TRUE(VornHost::joinSession("MESSAGETEST"));
    ChildProgram registered(PROBE_PATH, {"keys"});
    ChildProgram unregistered(PROBE_PATH, {"wait"});
    uint32_t registeredTid = startedTid(registered);
    uint32_t unregisteredTid = startedTid(unregistered);
    // Both probes have reported ready by now, so the registration is in place before the first key
    // is sent. From here on the probes call this process "keyboard" instead of "other".
    ASSERT_TRUE(VornHost::claimKeyboardServer());
    EXPECT_EQ(VornHost::keyboardServerTid(), syscall_get_tid());

    // The result is the number of programs that took the key: 1, although two probes are running.
    EXPECT_EQ(VornHost::sendKeyToRegisteredPrograms(13, true), 1);
    EXPECT_EQ(registered.readLine(), "message 514 13 1" + fromMe("keyboard") + " ");
    // The same message from a process that is not the server.
    pid_t other = fork();
    // The forked child has a process id of its own, so it does not count as the server even though
    // its parent holds the role. Its message is still delivered; the receiver tells it apart by
    // the role "other", not by its absence.
    if (other == 0) {
        MessageInfo key;
        VornAPI::Message::create(&key, MSG_KEYBOARD_EVENT, 27, 1, 0, nullptr);
        _exit(VornAPI::Message::send(registeredTid, &key) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(registered.readLine(), "message 514 27 1 from " + std::to_string(other) + " other ");
    // Had a key reached the unregistered one, it would come before this.
    sendTo(unregisteredTid, 9, 0, 0, "sentinel");
    // The role follows the sender and not the kind of message: header 9 is no key event, yet it is
    // reported as "keyboard" because this process still holds the role.
    EXPECT_EQ(unregistered.readLine(), "message 9 0 0" + fromMe("keyboard") + " sentinel");

    VornHost::releaseKeyboardServer();
    sendTo(registeredTid, PROBE_QUIT, 0, 0);
    ASSERT_EQ(registered.waitForExit(), 0);
    EXPECT_EQ(VornHost::sendKeyToRegisteredPrograms(13, false), 0) << "an ended program is no longer registered";
}

TEST(KeyboardServer, OnlyOneProcessHoldsTheRole) {
    // A live process that never claims the role, needed below to show that isKeyboardServer does
    // not accept just any running program.
    ChildProgram holder(PROBE_PATH, {"wait"});
    startedTid(holder);
    pid_t claimant = fork();
    // The child ends without releasing the role, so the claim further down succeeds only if the
    // end of a process frees it.
    if (claimant == 0) _exit(VornHost::claimKeyboardServer() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(claimant, &status, 0), claimant);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the role is free at first";
    // The claimant has gone, so the role is free again, and its record
    // still vouches for messages it sent.
    EXPECT_TRUE(VornAPI::Message::isKeyboardServer(static_cast<uint32_t>(claimant)));
    EXPECT_FALSE(VornAPI::Message::isKeyboardServer(static_cast<uint32_t>(holder.id())));
    // This claim replaces the record of the first claimant, which is why the same question about
    // that claimant is answered with true above and false below.
    ASSERT_TRUE(VornHost::claimKeyboardServer());
    pid_t second = fork();
    // The second claimant is a child of the process that holds the role and is refused all the
    // same: the role does not pass on through fork.
    if (second == 0) _exit(VornHost::claimKeyboardServer() ? 0 : 1);
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a second server is refused while the first lives";
    EXPECT_FALSE(VornAPI::Message::isKeyboardServer(static_cast<uint32_t>(claimant)));
    VornHost::releaseKeyboardServer();
}

TEST(KeyboardServer, RegistrationNeedsServerOne) {
    ASSERT_TRUE(VornHost::joinSession("MESSAGETEST"));
    // The first argument decides: server 2 gives 0, while server 1 gives 1 whether the second
    // argument is 1 or 0.
    EXPECT_EQ(vornapi_register_to_server(2, 1), 0);
    EXPECT_EQ(vornapi_register_to_server(1, 1), 1);
    EXPECT_EQ(vornapi_register_to_server(1, 0), 1);
}

}  // namespace

namespace {

// What a process was started as, its words joined by spaces.
std::string commandLineOf(uint32_t pid) {
    // The kernel ends every word in this file with a zero byte, the last one too, so "vorn" and
    // "keyboard" come out as "vorn keyboard " with a space at the end. If the process is gone the
    // file does not open and the result is empty.
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// vorn key has the session's keyboard server send its keys, starting one
// when none runs.
TEST(KeyCommand, KeysReachRegisteredProgramsOnly) {
    ChildProgram registered(PROBE_PATH, {"keys"});
    ChildProgram unregistered(PROBE_PATH, {"wait"});
    startedTid(registered);
    uint32_t unregisteredTid = startedTid(unregistered);
    ChildProgram keys(VORN_COMMAND, {"key", "Enter", "7", "kp9"});
    ASSERT_EQ(keys.waitForExit(), 0);
    // Looked up after vorn key has exited: the server is a separate process that outlives the
    // command which started it.
    uint32_t server = VornHost::keyboardServerTid();
    EXPECT_EQ(commandLineOf(server), "vorn keyboard ");
    std::string from = " from " + std::to_string(server) + " keyboard ";
    // Each key gives a press (1) and then a release (0), in the order of the arguments. Enter is
    // 13, "7" is its character code 55, and kp9 is 96 + 9 = 105, accepted in small letters.
    for (const char* expected : {"13 1", "13 0", "55 1", "55 0", "105 1", "105 0"})
        EXPECT_EQ(registered.readLine(), std::string("message 514 ") + expected + from);
    sendTo(unregisteredTid, 9, 0, 0, "sentinel");
    // The test process is "other" here, because the role belongs to the server that vorn key
    // started.
    EXPECT_EQ(unregistered.readLine(), "message 9 0 0 from " + std::to_string(getpid()) + " other sentinel");
}

// Keys that reached no program are a failure a script can see; a copy of
// the vorn executable cannot have the server send keys for it.
TEST(KeyCommand, FailsWhenNoProgramTookTheKeysOrTheSenderIsNotVorn) {
    // Has to run before the probe below registers, as it expects that there is nobody to take the
    // key.
    ChildProgram nobodyListens(VORN_COMMAND, {"key", "Enter"});
    EXPECT_EQ(nobodyListens.waitForExit(), 1) << "no program is registered";
    ChildProgram registered(PROBE_PATH, {"keys"});
    uint32_t tid = startedTid(registered);
    // The server runs, and stays while a program is registered.
    ChildProgram taken(VORN_COMMAND, {"key", "Esc"});
    EXPECT_EQ(taken.waitForExit(), 0);
    EXPECT_EQ(registered.readLine(), "message 514 27 1 from " + std::to_string(VornHost::keyboardServerTid()) + " keyboard ");
    // The release has to be read as well, or it would be taken for the sentinel at the end.
    EXPECT_EQ(registered.readLine().rfind("message 514 27 0 ", 0), 0u);
    std::string impostor = ServiceSession::directory() + "/vorn";
    // The copy has the same contents and the same file name and differs only in where it lies, so
    // neither name nor contents are enough to be accepted. A copy left in the folder by an earlier
    // run is overwritten.
    std::filesystem::copy_file(VORN_COMMAND, impostor, std::filesystem::copy_options::overwrite_existing);
    ChildProgram refused(impostor, {"key", "Enter"});
    EXPECT_EQ(refused.waitForExit(), 1);
    sendTo(tid, 9, 0, 0, "sentinel");
    EXPECT_EQ(registered.readLine(), "message 9 0 0 from " + std::to_string(getpid()) + " other sentinel");
}

TEST(KeyCommand, RefusesUnknownKeysAndSendsNone) {
    ChildProgram registered(PROBE_PATH, {"keys"});
    uint32_t tid = startedTid(registered);
    // No key at all, a good key followed by an unknown one, a keypad number past 9, and two
    // letters in one word. The second case matters most: Enter must not go out before Bogus is
    // found, so the whole list has to be checked first. Exit code 2 sets these apart from 1, which
    // means that no program took the keys.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"key"}, {"key", "Enter", "Bogus"},
                                                       {"key", "KP10"}, {"key", "ab"}}) {
        ChildProgram keys(VORN_COMMAND, arguments);
        EXPECT_EQ(keys.waitForExit(), 2);
    }
    sendTo(tid, 9, 0, 0, "sentinel");
    EXPECT_EQ(registered.readLine(), "message 9 0 0 from " + std::to_string(getpid()) + " other sentinel");
}

// Longer than a socket address holds (108 bytes).
TEST(KeyCommand, WorksInASessionWithALongPath) {
    // The last folder name alone has 120 characters, so the path is too long wherever the session
    // folder lies.
    std::string longSession = ServiceSession::directory() + "/" + std::string(120, 's');
    ASSERT_EQ(mkdir(longSession.c_str(), 0700), 0);
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string ownSession = getenv("VORN_SESSION");
    setenv("VORN_SESSION", longSession.c_str(), 1);
    ChildProgram registered(PROBE_PATH, {"keys"});
    // Kept in a variable instead of asserted on the spot: a failed ASSERT would leave the test
    // with VORN_SESSION still naming the long path, and later tests would run in it. Both programs
    // have to be started before the variable is put back, since they take their environment at the
    // start.
    bool ready = registered.readLine().rfind("ready", 0) == 0;
    ChildProgram keys(VORN_COMMAND, {"key", "Enter"});
    setenv("VORN_SESSION", ownSession.c_str(), 1);
    ASSERT_TRUE(ready);
    ASSERT_EQ(keys.waitForExit(), 0);
    std::string line = registered.readLine();
    const std::string prefix = "message 514 13 1 from ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // The server's id is read from the line, because VORN_SESSION names the test's own session
    // again. In "message 514 13 1 from 4321 keyboard " the id starts right after the prefix and
    // ends at the next space.
    size_t end = line.find(' ', prefix.size());
    EXPECT_EQ(line.substr(end), " keyboard ") << line;
    EXPECT_EQ(commandLineOf(static_cast<uint32_t>(std::stoul(line.substr(prefix.size())))), "vorn keyboard ");
}

}  // namespace

namespace {

// Each run of vorn key is gone long before a busy receiver reads its keys;
// every key must still count as the keyboard server's, in the order sent.
TEST(KeyCommand, KeysFromManyShortRunsArriveInOrderOnABusyMachine) {
    struct Key {
        std::string name;
        uint32_t code;
    };
    // 26 letters, 10 digits, 10 keypad digits and 4 arrows make 50 keys. Their codes (65 to 90, 48
    // to 57, 96 to 105, 37 to 40) do not overlap, so a lost, doubled or swapped key shows up as a
    // wrong line.
    std::vector<Key> keys;
    for (char c = 'A'; c <= 'Z'; c++) keys.push_back({std::string(1, c), static_cast<uint32_t>(c)});
    for (char c = '0'; c <= '9'; c++) keys.push_back({std::string(1, c), static_cast<uint32_t>(c)});
    for (uint32_t digit = 0; digit <= 9; digit++) keys.push_back({"KP" + std::to_string(digit), 96 + digit});
    for (uint32_t arrow = 0; arrow < 4; arrow++) keys.push_back({std::vector<std::string>{"Left", "Up", "Right", "Down"}[arrow], 37 + arrow});
    ChildProgram registered(PROBE_PATH, {"keys"});
    startedTid(registered);
    // Started once the probe is ready and kept until the test ends, so the load covers both the
    // sending and the reading.
    CpuLoad load;
    ASSERT_TRUE(load.busy()) << "stress-ng did not start (install Debian's stress-ng)";
    for (const Key& key : keys) {
        ChildProgram run(VORN_COMMAND, {"key", key.name});
        // Each run has to end before the next one starts; that is what fixes the order the keys
        // are expected in.
        ASSERT_EQ(run.waitForExit(60), 0) << "vorn key " << key.name;
    }
    // Taken as the keyboard server's, in order, all from the one server.
    int accepted = 0;
    std::string firstWrong;
    const std::string server = std::to_string(VornHost::keyboardServerTid());
    for (const Key& key : keys) {
        for (int pressed : {1, 0}) {
            std::string line = registered.readLine(60);
            std::string event = "message 514 " + std::to_string(key.code) + " " + std::to_string(pressed) + " from ";
            // " keyboard " is 10 characters long, and the strict size check demands at least one
            // character of sender id between it and the event. Any id is accepted here; whether it
            // is the one server's is checked separately below.
            bool fromServer = line.rfind(event, 0) == 0 && line.size() > event.size() + 10 &&
                              line.compare(line.size() - 10, 10, " keyboard ") == 0;
            if (fromServer) accepted++;
            // Keeps only the first line that differs, as one slip shifts all the later ones. An
            // empty line leaves it empty, but the count of accepted events then falls short.
            if (firstWrong.empty() && line != event + server + " keyboard ") firstWrong = line;
        }
    }
    EXPECT_EQ(accepted, 2 * static_cast<int>(keys.size()))
        << "key events taken as the keyboard server's, in order, on " << load.cores() << " busy cores";
    EXPECT_EQ(firstWrong, "") << "every key from the keyboard server, process " << server;
    // Any other sender is still refused.
    pid_t other = fork();
    if (other == 0) {
        MessageInfo key;
        VornAPI::Message::create(&key, MSG_KEYBOARD_EVENT, 13, 1, 0, nullptr);
        _exit(VornAPI::Message::send(static_cast<uint32_t>(registered.id()), &key) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(registered.readLine(), "message 514 13 1 from " + std::to_string(other) + " other ");
}

}  // namespace
