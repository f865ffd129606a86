// The host's keys as the system's key codes (KeyCodes.h): one map for every
// part of the platform that reads keys from SDL.
#pragma once

#include <SDL_keycode.h>

// The key code of an SDL key, or 0 for a key the system has no code for.
int keyCodeOfHostKey(SDL_Keycode key);
