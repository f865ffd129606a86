// Tells when the frame buffer has changed, at little cost while it does not:
// programs draw into it without a word, so the screen window looks at one
// row in every `phases` on each turn, a different set each time, so that a
// turn reads about LOOK_BYTES (at least one row in MIN_PHASES). A change of
// `phases` rows or more is seen at the next look, a smaller one within
// `phases` looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Services.h"

class ScreenChanges {
public:
    static constexpr int MIN_PHASES = 16;
    static constexpr size_t LOOK_BYTES = 256 * 1024;

    // Whether the pixels differ from those last taken; after a true, the
    // current pixels are the ones taken.
    bool changed(const VornHost::ScreenMapping& screen);
    // The next look reports a change whatever the pixels (a new screen).
    void forget() { taken.clear(); }

private:
    std::vector<uint8_t> taken;
    int phase = 0;
};
