// Key names of `vorn key` and the key codes programs receive (the system's
// virtual key values).
#pragma once

#include <cstdint>
#include <string>

// The code of a key name, ignoring case: Enter, Backspace, Esc, Tab, Space,
// PageUp, PageDown, End, Home, Left, Up, Right, Down, KP0..KP9, a letter or
// a digit. False for anything else.
bool keyCodeOf(const std::string& name, uint32_t* code);

// Whether keyCodeOf gives this code for some name: the keys programs get.
bool hasKeyName(uint32_t code);

// The names keyCodeOf takes, for the usage text.
const char* keyNamesHelp();
