// The screen: a host window that shows the session's frame buffer as it
// changes and is the keyboard, and the frame buffer as a picture
// (ScreenPicture.h) for the window and for screenshots.
#pragma once

// The screen window's title and its name in the session's process registry.
const char SCREEN_NAME[] = "vorn screen";

// Shows the session's frame buffer in a window until it is closed; keys
// typed into it go out through the keyboard server. The exit code, 1 when
// a screen already runs or no window can be opened. The caller has set up
// the session.
int runScreenWindow();
