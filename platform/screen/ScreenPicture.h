// The frame buffer as a picture: rows of R, G, B bytes, whatever its depth.
#pragma once

#include <cstdint>
#include <vector>

#include "Services.h"

// 16 bits are RGB565; 24 and 32 bits are blue, green, red (and a byte not
// shown); 8 bits are grey levels.
void screenToRgb(const VornHost::ScreenMapping& screen, std::vector<uint8_t>* rgb);
