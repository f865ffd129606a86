// Starting programs of the root as separate processes of the same session.
// No shell is involved: the words of a command line (CommandLine.h) are
// handed to execve.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandLine.h"
#include "Host.h"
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

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the started child, before exec: only async-signal-safe calls.
[[noreturn]] void execProgram(const char* path, char** argv, char** envp, int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    execve(path, argv, envp);
    int error = errno;
    ssize_t ignored = write(reportFd, &error, sizeof(error));
    (void)ignored;
    _exit(127);
}

// Double fork: the program is a grandchild that init reaps, and the pipe,
// closed on exec, says whether exec succeeded. 0 once started, else the
// errno of the call that failed (in this process or in a child).
int startDetached(VornHost::ProgramLaunch& launch) {
    std::vector<char*> argv = pointersTo(launch.arguments);
    std::vector<char*> envp = pointersTo(launch.environment);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t middle = fork();
    if (middle < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (middle == 0) {
        close(report[0]);
        pid_t program = fork();
        if (program == 0) execProgram(launch.hostPath.c_str(), argv.data(), envp.data(), report[1]);
        if (program < 0) {
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof(error));
            (void)ignored;
        }
        _exit(0);
    }
    close(report[1]);
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == 0) return 0;
    return n == static_cast<ssize_t>(sizeof(error)) ? error : EIO;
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
    if (int error = startDetached(launch); error != 0) {
        std::fprintf(stderr, "vorn: cannot start %s: %s\n", launch.hostPath.c_str(), std::strerror(error));
        return -1;
    }
    return 0;
}
