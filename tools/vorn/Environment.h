// The root and the session the vorn command and everything it starts use.
#pragma once

#include <string>

// Sets VORN_ROOT (the root beside the tool's folder when unset) and
// VORN_SESSION (made absolute) for this process and its children. Prints
// what is wrong and returns false when there is no usable session.
bool setUpSession();
bool setUpRoot();

// Whether an X or Wayland display is there for windows.
bool displayExists();
// Whether windows can be opened on it. When a display is named but cannot be
// opened, says so for `command`, followed by `instead` (what happens now).
bool displayOpens(const std::string& command, const std::string& instead);
