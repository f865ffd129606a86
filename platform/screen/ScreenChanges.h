// Tells when the frame buffer has changed, at little cost while it does not:
// programs draw into it without a word, so the screen window looks at one
// row in ROW_PHASES on each turn, a different set each time. A change of
// ROW_PHASES rows or more is seen at the next look, a smaller one within
// ROW_PHASES looks.
#pragma once

#include <cstdint>
#include <vector>

#include "Services.h"

class ScreenChanges {
public:
    static const int ROW_PHASES = 16;

    // Whether the pixels differ from those last taken; after a true, the
    // current pixels are the ones taken.
    bool changed(const VornHost::ScreenMapping& screen);
    // The next look reports a change whatever the pixels (a new screen).
    void forget() { taken.clear(); }

private:
    std::vector<uint8_t> taken;
    int phase = 0;
};
