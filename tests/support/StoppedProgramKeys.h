// vorn key sent again and again to a program registered for keys while it
// is stopped: its queue takes keys until it is full, then vorn key fails.
#pragma once

#include <signal.h>

#include <string>

#include "ChildProgram.h"
#include "Command.h"

// The first run of `vorn key KEY` that failed (or the last one tried), with
// its errors; the program is continued afterwards.
inline CommandResult KeyUntilRefusedWhileStopped(ChildProgram& program, const std::string& vorn, const std::string& key) {
    program.signal(SIGSTOP);
    CommandResult run{0, ""};
    for (int tries = 0; tries < 40 && run.exitCode == 0; tries++) run = RunCommand("'" + vorn + "' key " + key + " 2>&1");
    program.signal(SIGCONT);
    return run;
}
