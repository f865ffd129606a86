#include "ScreenChanges.h"

#include <cstring>

bool ScreenChanges::changed(const VornHost::ScreenMapping& screen) {
    size_t rowBytes = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.bitsPerPixel / 8);
    size_t size = rowBytes * static_cast<size_t>(screen.height);
    bool differs = taken.size() != size;
    for (int row = phase; !differs && row < screen.height; row += ROW_PHASES)
        differs = std::memcmp(taken.data() + row * rowBytes, screen.pixels + row * rowBytes, rowBytes) != 0;
    phase = (phase + 1) % ROW_PHASES;
    if (differs) taken.assign(screen.pixels, screen.pixels + size);
    return differs;
}
