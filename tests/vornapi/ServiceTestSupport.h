// A private session per test process, the probe program as a real child
// process, and bounded waits for what other processes do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

// Every test process gets its own session folder and the probes' root,
// set before the platform first looks at either.
class ServiceSession : public ::testing::Environment {
public:
    static const std::string& directory() { return path(); }

    void SetUp() override {
        char pattern[] = "/tmp/vorn-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << "cannot make a session folder in /tmp";
        path() = pattern;
        setenv("VORN_SESSION", pattern, 1);
        setenv("VORN_ROOT", VORN_SERVICE_TEST_ROOT, 1);
        unsetenv("VORN_SCREEN");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(path(), ignored);
    }

private:
    static std::string& path() {
        static std::string value;
        return value;
    }
};

// Polls until the condition holds or `seconds` pass.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A child process with its standard output on a pipe, read line by line.
class ChildProgram {
public:
    ChildProgram(const std::string& path, const std::vector<std::string>& arguments) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        std::vector<std::string> words{path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        output = pipeEnds[0];
    }
    ~ChildProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t id() const { return pid; }

    // The next line of output, or "" when none came within `seconds`.
    std::string readLine(double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd ready{output, POLLIN, 0};
            if (left <= 0 || poll(&ready, 1, left) <= 0) return std::string();
            char chunk[512];
            ssize_t n = read(output, chunk, sizeof(chunk));
            if (n <= 0) return std::string();
            buffered.append(chunk, static_cast<size_t>(n));
        }
    }

    // The exit code, or -1 when it did not exit normally within `seconds`.
    int waitForExit(double seconds = 10) {
        int status = 0;
        bool exited = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!exited) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void killNow() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int output = -1;
    std::string buffered;
};

inline const std::string PROBE_PATH = std::string(VORN_SERVICE_TEST_ROOT) + "/TESTS/PROBE.EX2";
inline const std::string VORN_COMMAND = std::string(VORN_TOOL_DIR) + "/vorn";
