// The session's frame buffer as the desktop's screen: made at the desktop's
// size, filled with the desktop's picture when a program takes it, and read
// back into the picture where the program says it drew.
#pragma once

#include <pixman.h>

#include <string>
#include <vector>

#include "Region.h"
#include "Services.h"

namespace Desktop {

// The session's screen file goes with the object.
class FrameBuffer {
public:
    FrameBuffer() = default;
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Makes the session's screen width × height pixels of `depth` bits (16
    // or 32), also for the programs this process starts (VORN_SCREEN).
    bool create(int width, int height, int depth, std::string* why);

    Rect bounds() const { return Rect{0, 0, mapping.width, mapping.height}; }
    // The desktop's picture into the frame buffer, whole.
    void load(pixman_image_t* picture);
    // The part of the frame buffer into the picture.
    void show(const Rect& part, pixman_image_t* picture);
    // The rows that changed since the last look (or load), as bands: a
    // program that draws straight to the screen says nothing when it does.
    Region changedSinceLastLook();

private:
    size_t rowBytes() const { return static_cast<size_t>(mapping.width) * static_cast<size_t>(mapping.bitsPerPixel / 8); }

    VornHost::ScreenMapping mapping{};
    pixman_image_t* image = nullptr;
    // The frame buffer as last looked at.
    std::vector<uint8_t> seen;
};

}  // namespace Desktop
