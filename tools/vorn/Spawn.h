// How the vorn command starts a program of the session as its child, and
// how the child ends with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The child gets the default handling of SIGINT, SIGTERM and SIGHUP, whatever
// this process does with them, and SIGTERM when this process ends without
// ending it (killed with SIGKILL, say). -1, with the reason printed, when it
// cannot start.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment);

// From now on Ctrl-C, SIGTERM and SIGHUP do not end this process but go on
// to the child that waitPassingStops waits for (one that came earlier goes
// to it as soon as it has started), so that this process can clean up after
// it.
void passStopsToChild();
// Waits for `child` (HostIo::WaitForExit), passing it the stops; its exit
// code. When `companion` is given, a child that `child` cannot do without
// (its screen), and that ends first, `child` is stopped with SIGTERM, and
// *companion is set to -1 once it has been waited for.
int waitPassingStops(pid_t child, pid_t* companion = nullptr);
// The stop that came, or 0.
int stopReceived();
// From now on the stops go to `child` (0: to none); one that came earlier
// goes to it now. waitPassingStops does this itself.
void passStopsTo(pid_t child);
