// vorn desktop as a whole: takes the session's desktop and keyboard roles
// and its screen, runs the server until the desktop is closed, then ends
// every program in it and leaves the session folder as it found it.
#pragma once

#include <string>

#include "DesktopServer.h"

namespace Desktop {

struct DesktopOptions {
    DesktopSize size{1024, 768};
    int depth = 16;
    // Where the picture of the whole desktop is written as it closes; "" for nowhere.
    std::string shotPath;
    bool startLauncher = true;
};

// The process's exit code: 1 when another desktop runs or the desktop
// cannot start, with the reason on stderr.
int RunDesktop(const DesktopOptions& options);

}  // namespace Desktop
