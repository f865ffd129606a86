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
