// Starting programs of the root as separate processes of the same session.
// No shell is involved: the words of a command line (CommandLine.h) are
// handed to execve.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandLine.h"
#include "Host.h"
#include "HostSpawn.h"
#include "Services.h"

extern char** environ;

namespace {

// Empty when `path` is an executable file, else why it is not.
std::string whyNotExecutable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a file";
    if (access(path.c_str(), X_OK) != 0) return std::string("not executable: ") + std::strerror(errno);
    return "";
}

// Our environment, with this session's root and session folder made
// explicit so the program joins the same session from any folder.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        if (std::strncmp(*entry, "VORN_ROOT=", 10) == 0 || std::strncmp(*entry, "VORN_SESSION=", 13) == 0) continue;
        environment.push_back(*entry);
    }
    environment.push_back("VORN_ROOT=" + VornHost::rootDirectory());
    if (!VornHost::sessionDirectory().empty()) environment.push_back("VORN_SESSION=" + VornHost::sessionDirectory());
    return environment;
}

}  // namespace

namespace VornHost {

bool prepareLaunch(const std::vector<std::string>& words, ProgramLaunch* launch, std::string* failure) {
    std::string why;
    if (words.empty()) {
        why = "the command line names no program";
    } else if (rootDirectory().empty()) {
        why = "no system disk: set VORN_ROOT to the folder holding " + std::string(VornHost::ROOT_MARKER);
    } else if ((launch->hostPath = resolveInstalledPath(words[0].c_str())).empty()) {
        why = words[0] + " is not a path on the system's disk";
    } else if (std::string reason = whyNotExecutable(launch->hostPath); !reason.empty()) {
        why = words[0] + ": " + reason;
    }
    if (!why.empty()) {
        if (failure != nullptr) *failure = why;
        return false;
    }
    launch->arguments = words;
    launch->arguments[0] = launch->hostPath;
    launch->environment = childEnvironment();
    return true;
}

bool prepareLaunch(const char* commandLine, ProgramLaunch* launch, std::string* failure) {
    return prepareLaunch(commandLine != nullptr ? VornCommandLine::words(commandLine) : std::vector<std::string>(),
                         launch, failure);
}

}  // namespace VornHost

// The program that asked sees only the result; the reason goes to the host's
// error output.
int vornapi_call_process_execute_file(const char* commandLine, int) {
    VornHost::ProgramLaunch launch;
    std::string failure;
    if (!VornHost::prepareLaunch(commandLine, &launch, &failure)) {
        std::fprintf(stderr, "vorn: cannot start a program: %s\n", failure.c_str());
        return -1;
    }
    // Detached: the program runs on its own, whatever becomes of the one
    // that started it, and no one has to wait for it.
    HostIo::SpawnOptions options;
    options.detached = true;
    options.unblockSignals = true;
    options.defaultSignals = {SIGPIPE, SIGCHLD};
    options.environment = &launch.environment;
    if (HostIo::Result<pid_t> started = HostIo::Spawn(launch.hostPath, launch.arguments, options); !started) {
        std::fprintf(stderr, "vorn: %s\n", started.Failure().Message().c_str());
        return -1;
    }
    return 0;
}
