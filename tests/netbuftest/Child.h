// A program started for a test, with its standard output on a pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class Child {
public:
    // Starts `path` with `arguments`; `session`, when not empty, replaces
    // VORN_SESSION in its environment.
    Child(const std::string& path, const std::vector<std::string>& arguments = {}, const std::string& session = "") {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; entry++) {
            if (!session.empty() && std::string(*entry).rfind("VORN_SESSION=", 0) == 0) continue;
            environment.push_back(*entry);
        }
        if (!session.empty()) environment.push_back("VORN_SESSION=" + session);
        std::vector<std::string> words = {path};
        words.insert(words.end(), arguments.begin(), arguments.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<char*> argv = pointers(words);
        std::vector<char*> envp = pointers(environment);
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }

    // The next line without its newline; false at the end of the output.
    // The time limit only keeps a broken program from hanging the test.
    bool readLine(std::string* line) {
        for (;;) {
            size_t newline = pending.find('\n');
            if (newline != std::string::npos) {
                *line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                return true;
            }
            if (!readMore()) return false;
        }
    }
    // The next line that starts with `prefix`, skipping others.
    bool readLineStartingWith(const std::string& prefix, std::string* line) {
        while (readLine(line))
            if (line->rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Everything up to the end of the output.
    std::string readAll() {
        while (readMore()) {
        }
        std::string all = pending;
        pending.clear();
        return all;
    }
    // The exit code, or -1 when the program did not exit by itself.
    int wait() {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) {
        if (pid > 0) kill(pid, number);
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& words) {
        std::vector<char*> list;
        for (std::string& word : words) list.push_back(word.data());
        list.push_back(nullptr);
        return list;
    }
    bool readMore() {
        if (output < 0) return false;
        pollfd source = {output, POLLIN, 0};
        if (poll(&source, 1, 30000) <= 0) return false;
        char chunk[4096];
        ssize_t got = read(output, chunk, sizeof(chunk));
        if (got <= 0) return false;
        pending.append(chunk, static_cast<size_t>(got));
        return true;
    }

    pid_t pid = -1;
    int output = -1;
    std::string pending;
};
