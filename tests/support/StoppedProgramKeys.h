// vorn key sent again and again to a program registered for keys while it
// is stopped: its queue takes keys until it is full, then vorn key fails.
#pragma once

#include <signal.h>

#include <string>

#include "ChildProgram.h"
#include "Command.h"

struct StoppedProgramKeys {
    // The first run, which its queue still takes.
    CommandResult first;
    // The first run that failed (or the last one tried).
    CommandResult refused;
};

// Runs of `vorn key KEY` with their errors, while the program is stopped;
// it is continued afterwards.
inline StoppedProgramKeys KeysWhileStopped(ChildProgram& program, const std::string& vorn, const std::string& key) {
    program.signal(SIGSTOP);
    const std::string command = "'" + vorn + "' key " + key + " 2>&1";
    StoppedProgramKeys runs{RunCommand(command), {0, ""}};
    runs.refused = runs.first;
    for (int tries = 0; tries < 40 && runs.refused.exitCode == 0; tries++) runs.refused = RunCommand(command);
    program.signal(SIGCONT);
    return runs;
}
