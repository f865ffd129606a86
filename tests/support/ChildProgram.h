// A program started by a test as a real child process, with its standard
// output on a pipe. Killed and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "Wait.h"

extern char** environ;

class ChildProgram {
public:
    // `settings` are NAME=value entries that replace the test's own. A path
    // without a slash is looked up in PATH.
    ChildProgram(const std::string& path, const std::vector<std::string>& arguments = {},
                 const std::vector<std::string>& settings = {}) {
        std::vector<std::string> environment = settings;
        for (char** entry = environ; *entry != nullptr; entry++) {
            std::string text(*entry);
            bool replaced = false;
            for (const std::string& setting : settings)
                replaced |= text.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0;
            if (!replaced) environment.push_back(text);
        }
        std::vector<std::string> words = {path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<char*> argv = pointers(words);
        std::vector<char*> envp = pointers(environment);
        auto spawn = path.find('/') == std::string::npos ? posix_spawnp : posix_spawn;
        if (spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        killNow();
        if (output >= 0) close(output);
    }

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }

    // Whether it has not exited yet; reaps it once it has.
    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return true;
        finish(status);
        return false;
    }

    // The exit code, or -1 when it did not exit normally within `seconds`.
    int waitForExit(double seconds = 30) {
        return WaitUntil([this] { return !running(); }, seconds) ? exitCode : -1;
    }

    // The signal that ended it, once it has ended; 0 when it exited.
    int signalThatEndedIt() const { return endingSignal; }

    void signal(int number) {
        if (pid > 0) kill(pid, number);
    }

    void killNow() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        finish(status);
    }

    // The next line without its line feed; false when none came within
    // `seconds` or the output ended.
    bool readLine(std::string* line, double seconds = 30) {
        Clock::time_point deadline = deadlineAfter(seconds);
        for (;;) {
            size_t end = pending.find('\n');
            if (end != std::string::npos) {
                *line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return true;
            }
            if (!readMore(deadline)) return false;
        }
    }
    // The next line, or "" when none came within `seconds`.
    std::string readLine(double seconds = 10) {
        std::string line;
        return readLine(&line, seconds) ? line : std::string();
    }
    // The next line that starts with `prefix`, skipping others.
    bool readLineStartingWith(const std::string& prefix, std::string* line) {
        while (readLine(line))
            if (line->rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Everything up to the end of the output (at most `seconds` of waiting).
    std::string readAll(double seconds = 30) {
        Clock::time_point deadline = deadlineAfter(seconds);
        while (readMore(deadline)) {
        }
        std::string all = pending;
        pending.clear();
        return all;
    }

private:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point deadlineAfter(double seconds) {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    static std::vector<char*> pointers(std::vector<std::string>& words) {
        std::vector<char*> list;
        for (std::string& word : words) list.push_back(word.data());
        list.push_back(nullptr);
        return list;
    }
    void finish(int status) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        endingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        pid = -1;
    }
    bool readMore(Clock::time_point deadline) {
        if (output < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd source = {output, POLLIN, 0};
        if (left.count() <= 0 || poll(&source, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        ssize_t got = read(output, chunk, sizeof(chunk));
        if (got <= 0) return false;
        pending.append(chunk, static_cast<size_t>(got));
        return true;
    }

    pid_t pid = -1;
    int output = -1;
    int exitCode = -1;
    int endingSignal = 0;
    std::string pending;
};

// Runs a program to its end, no shell involved, and collects its standard
// output. The exit code is -1 when it could not start or did not end within
// `seconds`.
inline CommandResult RunProgram(const std::string& path, const std::vector<std::string>& arguments = {},
                                double seconds = 120) {
    ChildProgram program(path, arguments);
    if (!program.started()) return {-1, ""};
    std::string output = program.readAll(seconds);
    return {program.waitForExit(seconds), output};
}

// Settings for a program that opens real windows. SDL's system libraries
// (D-Bus, the X drivers) leave allocations behind at exit, which the leak
// checker of the sanitizer build would report as the program's; the
// programs' own leaks are checked by the headless tests.
inline std::vector<std::string> RealWindowSettings(const std::string& session) {
    return {"VORN_SESSION=" + session, "VORN_GUI=host", "ASAN_OPTIONS=detect_leaks=0"};
}
