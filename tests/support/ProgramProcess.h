// Starts a program of the build's root as a real child process, with extra
// environment settings, and collects its output and exit code.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ProgramProcess {
public:
    // `settings` are NAME=value entries that override the test's own.
    ProgramProcess(const std::string& hostPath, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings) {
        std::vector<std::string> environment = settings;
        for (char** entry = environ; *entry != nullptr; entry++) {
            std::string text(*entry);
            bool overridden = false;
            for (const std::string& setting : settings)
                if (text.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0) overridden = true;
            if (!overridden) environment.push_back(text);
        }
        std::vector<std::string> argv = {hostPath};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<char*> argp = Pointers(argv);
        std::vector<char*> envp = Pointers(environment);
        if (posix_spawn(&pid, hostPath.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;
    ~ProgramProcess() {
        if (Running()) {
            kill(pid, SIGKILL);
            Wait(10000);
        }
        if (output >= 0) close(output);
    }

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // Whether it has not exited yet; reaps it once it has.
    bool Running() {
        if (pid <= 0 || exited) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) Finish(status);
        return !exited;
    }

    // Waits up to `milliseconds` for the exit; its code, or -1 when it did
    // not exit normally in time.
    int Wait(int milliseconds) {
        for (int waited = 0; Running() && waited < milliseconds; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return exited ? exitCode : -1;
    }

    // Everything it wrote to stdout; call after it has exited.
    std::string Output() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while (output >= 0 && (n = read(output, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    void Terminate() {
        if (Running()) kill(pid, SIGTERM);
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }
    void Finish(int status) {
        exited = true;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    int output = -1;
    bool exited = false;
    int exitCode = -1;
};

// Settings for a program that opens real windows. SDL's system libraries
// (D-Bus, the X drivers) leave allocations behind at exit, which the leak
// checker of the sanitizer build would report as the program's; the
// programs' own leaks are checked by the headless tests.
inline std::vector<std::string> RealWindowSettings(const std::string& session) {
    return {"VORN_SESSION=" + session, "VORN_GUI=sdl", "ASAN_OPTIONS=detect_leaks=0"};
}

// Polls `condition` every 20 ms for up to `milliseconds`; whether it held.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
