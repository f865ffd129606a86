// Starting a program of the session as a child and waiting for it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Children get the default handling of SIGINT, SIGTERM and SIGHUP, whatever this
// process does with them. -1, with the reason printed, when it cannot start.
pid_t spawnProgram(const std::string& path, std::vector<std::string> arguments, std::vector<std::string> environment);

// Waits for the child, through interrupted waits; its exit code, or 128 plus
// the signal that ended it.
int waitForExit(pid_t child);
