/*
 * Starts programs with fork and execve, and learns through a pipe whether the exec worked. Spawn
 * prepares the arguments and the pipe, then execInChild applies the options and executes the
 * program. A successful exec closes the pipe's write end and the parent reads end of file; a
 * failed one sends its errno first. A detached start forks twice, and the process in the middle is
 * waited for at once.
 */
#include "HostSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace HostIo {

namespace {

// The pointers borrow the strings' own buffers, so texts must stay alive and unchanged while they
// are used. The null at the end is how execve finds the end of the list.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// What a child tells the parent through the pipe that closes on exec.
struct Report {
    // The kind says how to read value: a process id or an errno. A report is small enough for a
    // pipe to take it whole, so those of two processes cannot mix.
    enum : int32_t { STARTED_PID, EXEC_ERROR } kind;
    int32_t value;
};

void report(int fd, Report what) {
    ssize_t ignored = write(fd, &what, sizeof(what));
    (void)ignored;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execInChild(const char* path, char** argv, char** envp, const SpawnOptions& options,
                              pid_t parent, int reportFd) {
    if (options.parentDeathSignal != 0 && !options.detached) {
        // Set before the parent is compared: a parent that dies after this call causes the signal,
        // and one that died earlier shows up in getppid.
        prctl(PR_SET_PDEATHSIG, options.parentDeathSignal);
        // The parent may have died before the call: then no signal comes.
        if (getppid() != parent) _exit(128 + options.parentDeathSignal);
    }
    if (options.ownSession) setsid();
    if (options.quiet) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (null >= 0) dup2(null, fd);
        // If a standard file was closed at the start, open may have returned 0, 1 or 2, and that
        // one has to stay open.
        if (null > STDERR_FILENO) close(null);
    }
    for (int signalNumber : options.defaultSignals) signal(signalNumber, SIG_DFL);
    // The mask of blocked signals would otherwise survive execve.
    if (options.unblockSignals) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    execve(path, argv, envp);
    report(reportFd, {Report::EXEC_ERROR, errno});
    // Unlike exit, _exit does not flush the stdio buffers copied from the parent, which would
    // write their contents twice.
    _exit(127);
}

}  // namespace

Result<pid_t> Spawn(const std::string& path, const std::vector<std::string>& arguments, const SpawnOptions& options) {
    const std::string what = "cannot start " + path;
    // Everything that allocates is done before fork, as the child may only make async-signal-safe
    // calls.
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp;
    if (options.environment != nullptr) envp = pointersTo(*options.environment);
    char** environment = options.environment != nullptr ? envp.data() : environ;
    int reports[2];
    if (pipe2(reports, O_CLOEXEC) != 0) return Error::FromErrno(what);
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(reports[0]);
        close(reports[1]);
        return Error::FromErrno(what, error);
    }
    if (child == 0) {
        close(reports[0]);
        if (!options.detached) execInChild(path.c_str(), argv.data(), environment, options, parent, reports[1]);
        // Detached: the program is a grandchild, whose id goes up the pipe.
        pid_t program = fork();
        if (program == 0) execInChild(path.c_str(), argv.data(), environment, options, getppid(), reports[1]);
        if (program < 0) {
            report(reports[1], {Report::EXEC_ERROR, errno});
        } else {
            report(reports[1], {Report::STARTED_PID, program});
        }
        _exit(0);
    }
    // While the parent held this end too, the read loop below would never see end of file.
    close(reports[1]);
    if (options.detached) WaitForExit(child);
    pid_t started = options.detached ? -1 : child;
    int error = 0;
    Report got;
    ssize_t n;
    // Ends once every write end is closed, by exec or by exit. A detached start whose exec fails
    // can give both STARTED_PID and EXEC_ERROR, in either order; the error then decides.
    while ((n = read(reports[0], &got, sizeof(got))) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof(got))) {
            error = n < 0 ? errno : EIO;
            break;
        }
        if (got.kind == Report::STARTED_PID) started = got.value;
        if (got.kind == Report::EXEC_ERROR) error = got.value;
    }
    close(reports[0]);
    if (error != 0) {
        // The child has already failed and is about to exit; waiting keeps it from staying a
        // zombie.
        if (!options.detached) WaitForExit(child);
        return Error::FromErrno(what, error);
    }
    return started;
}

int WaitForExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return ExitCodeOf(status);
}

// A normal exit with 3 gives 3, and an end by SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace HostIo
