// Small helpers for the tests that look at real windows on the X server
// (run-on-own-x-server.sh gives each window test its own).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Command.h"
#include "Drawing.h"
#include "Headless.h"

namespace XTools {

// The first window whose title is `title`, or "" when there is none yet.
inline std::string FindWindow(const std::string& title) {
    std::string ids = RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null").output;
    size_t end = ids.find('\n');
    return end == std::string::npos ? ids : ids.substr(0, end);
}

struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
};

inline Geometry WindowGeometry(const std::string& id) {
    Geometry g;
    std::string shell = RunCommand("xdotool getwindowgeometry --shell " + id).output;
    auto value = [&](const char* key) {
        size_t at = shell.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::string(key).size() + 1);
    };
    g.x = value("X");
    g.y = value("Y");
    g.width = value("WIDTH");
    g.height = value("HEIGHT");
    return g;
}

// What the X server shows of a window ("root" for the whole screen).
inline System::Pointer<System::Drawing::Bitmap> Screenshot(const std::string& id) {
    std::string path = "/tmp/vorn-xshot-" + std::to_string(getpid()) + ".png";
    std::system(("import -window " + id + " " + path + " 2>/dev/null").c_str());
    System::Pointer<System::Drawing::Bitmap> image = System::Vorn::Forms::Headless::LoadImageFile(path.c_str());
    std::remove(path.c_str());
    return image;
}

}  // namespace XTools
