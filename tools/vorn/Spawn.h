// How the vorn command starts a program of the session as its child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The child gets the default handling of SIGINT and SIGTERM, whatever this
// process does with them. -1, with the reason printed, when it cannot start.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment);
