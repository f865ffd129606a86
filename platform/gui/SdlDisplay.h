// Whether SDL has opened a real display. With DISPLAY naming no server SDL
// falls back to its offscreen driver, whose windows nobody can see.
#pragma once

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Empty when SDL's video runs on a display; else what went wrong.
inline std::string SdlDisplayProblem() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0)) return "";
    if (driver != nullptr && asked != nullptr && std::strcmp(driver, asked) == 0) return "";
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string name = display != nullptr && display[0] != '\0' ? display : wayland != nullptr ? wayland : "";
    if (name.empty()) return "there is no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return "the display " + name + " cannot be opened (nothing answers there)";
}
