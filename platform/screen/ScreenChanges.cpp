/*
 * Compares some rows with a kept copy, and recopies the whole frame when one differs.
 */
#include "ScreenChanges.h"

#include <algorithm>
#include <cstring>

bool ScreenChanges::changed(const VornHost::ScreenMapping& screen) {
    size_t rowBytes = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.bitsPerPixel / 8);
    size_t size = rowBytes * static_cast<size_t>(screen.height);
    int phases = std::max<int>(MIN_PHASES, static_cast<int>(size / LOOK_BYTES));
    // A size mismatch, as after forget(), also skips the row loop, which could otherwise read past
    // the copy's end.
    bool differs = taken.size() != size;
    phase %= phases;
    for (int row = phase; !differs && row < screen.height; row += phases)
        differs = std::memcmp(taken.data() + row * rowBytes, screen.pixels + row * rowBytes, rowBytes) != 0;
    phase = (phase + 1) % phases;
    if (differs) taken.assign(screen.pixels, screen.pixels + size);
    return differs;
}
