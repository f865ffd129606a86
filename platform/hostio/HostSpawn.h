// Starting a host process: the one way the platform and the tools do it.
// Each caller chooses what the child inherits (signals, session, standard
// files) and how it is tied to the caller.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Result.h"

namespace HostIo {

struct SpawnOptions {
    // Signals the child starts with the default handling of, whatever this
    // process does with them (an ignored signal would stay ignored).
    std::vector<int> defaultSignals;
    // The child starts with no signal blocked.
    bool unblockSignals = false;
    // A session of its own (setsid): no terminal, so that Ctrl-C there, or
    // the terminal closing, does not reach it.
    bool ownSession = false;
    // Standard input, output and error on /dev/null.
    bool quiet = false;
    // Sent to the child when this process ends, even by SIGKILL; 0: none.
    // Not for a detached child.
    int parentDeathSignal = 0;
    // A grandchild that init adopts: no one waits for it, and it outlives
    // this process whatever happens to it.
    bool detached = false;
    // Null: this process's environment.
    const std::vector<std::string>* environment = nullptr;
};

// Runs `path` with `arguments` (argv, [0] included); the child's process id
// once it has started the program, or why it could not (the program's own
// exec failing included).
Result<pid_t> Spawn(const std::string& path, const std::vector<std::string>& arguments, const SpawnOptions& options);

// Waits for a child, through interrupted waits; its exit code, or 128 plus
// the signal that ended it.
int WaitForExit(pid_t child);
// The same for a wait status.
int ExitCodeOf(int status);

}  // namespace HostIo
