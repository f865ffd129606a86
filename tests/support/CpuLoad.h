// Every core this test may run on kept busy by stress-ng while the object
// lives, for tests of what must hold on a loaded machine.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Wait.h"

extern char** environ;

class CpuLoad {
public:
    CpuLoad() {
        cpu_set_t cpus;
        workers = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        // The workers share a process group of their own, so that all of
        // them go together; the time limit outlasts any test and keeps a
        // killed test from leaving the load behind for long.
        std::vector<std::string> words = {"stress-ng", "--cpu", std::to_string(workers), "--timeout", "300s", "--quiet"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&leader, "stress-ng", &actions, &attributes, argv.data(), environ) != 0) leader = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;
    ~CpuLoad() {
        if (leader <= 0) return;
        kill(-leader, SIGKILL);
        waitpid(leader, nullptr, 0);
    }

    int cores() const { return workers; }

    // Whether every worker runs; false when stress-ng is missing or failed.
    bool busy(double seconds = 20) {
        return leader > 0 && WaitUntil([this] { return groupSize() > workers; }, seconds);
    }

private:
    // Live processes in the load's group: the leader and its workers.
    int groupSize() const {
        int count = 0;
        DIR* processes = opendir("/proc");
        if (processes == nullptr) return 0;
        while (dirent* entry = readdir(processes)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // Fields after the command name: state, parent, group.
            size_t nameEnd = text.rfind(')');
            if (nameEnd == std::string::npos) continue;
            char state = 0;
            long parent = 0;
            long group = 0;
            if (std::sscanf(text.c_str() + nameEnd + 1, " %c %ld %ld", &state, &parent, &group) == 3 &&
                group == leader && state != 'Z')
                count++;
        }
        closedir(processes);
        return count;
    }

    pid_t leader = -1;
    int workers = 1;
};
