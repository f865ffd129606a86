// A long decode shows how far it has come on a terminal, and nothing of it
// when its errors go elsewhere. The run is made long by feeding the input
// through a pipe a part at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace {

const std::string MPEG1DEC = std::string(VORN_TOOL_DIR) + "/mpeg1dec";
const std::string SAMPLE = std::string(VORN_TEST_ROOT) + "/APPS/SAMPLE.MPG";

// What `mpeg1dec --bench -` writes to standard error when that is a
// terminal, or a pipe, while its input comes in parts over about a second.
std::string ErrorsOfASlowRun(bool onTerminal) {
    std::ifstream file(SAMPLE, std::ios::binary);
    std::string stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int input[2];
    int errors[2];  // read end, write end
    if (pipe2(input, O_CLOEXEC) != 0) return "no pipe";
    if (onTerminal ? openpty(&errors[0], &errors[1], nullptr, nullptr, nullptr) != 0 : pipe(errors) != 0)
        return "no terminal";
    fcntl(errors[0], F_SETFD, FD_CLOEXEC);
    fcntl(errors[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::string tool = MPEG1DEC, bench = "--bench", dash = "-";
    char* argv[] = {tool.data(), bench.data(), dash.data(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(errors[1]);
    if (pid < 0) return "not started";
    std::thread feeder([&] {
        const size_t PARTS = 4;
        size_t part = stream.size() / PARTS + 1;
        for (size_t at = 0; at < stream.size(); at += part) {
            if (write(input[1], stream.data() + at, std::min(part, stream.size() - at)) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        close(input[1]);
    });
    std::string said;
    char chunk[4096];
    for (ssize_t got; (got = read(errors[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<size_t>(got));
    feeder.join();
    close(errors[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return said;
}

TEST(Progress, ALongDecodeShowsItsProgressOnATerminalOnly) {
    std::string terminal = ErrorsOfASlowRun(true);
    EXPECT_NE(terminal.find("\rmpeg1dec: "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" pictures, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.rfind("\r\x1b[K"), std::string::npos) << "the line is taken away at the end";

    std::string piped = ErrorsOfASlowRun(false);
    EXPECT_EQ(piped, "") << "a pipe got the progress line";
}

}  // namespace
