// Deterministic board-like Shift_JIS text: runs of kana and kanji, runs of
// ASCII, some half-width katakana, references and line breaks.
#pragma once

#include <cstdint>
#include <string>

#include "SjisTable.h"

inline std::string SampleSjisText(size_t size) {
    std::string text;
    text.reserve(size + 8);
    uint32_t state = 12345;
    auto next = [&] {
        // The low bits of this generator repeat after very few steps (bit 0 simply alternates), so
        // the lowest 8 are dropped before callers take remainders.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // The length is checked only between runs, so the text can pass `size`: a run of 8 double-byte
    // characters begun at size - 1 ends at size + 15.
    while (text.size() < size) {
        uint32_t kind = next() % 100;
        uint32_t run = 1 + next() % 8;
        if (kind < 65) {
            // A run of mapped double-byte characters.
            for (uint32_t k = 0; k < run;) {
                // Leads span 0x81 to 0x9F and trails 0x40 to 0xFC. A pair without a table entry is
                // drawn again and does not count towards the run.
                unsigned char lead = static_cast<unsigned char>(0x81 + next() % 0x1F);
                unsigned char trail = static_cast<unsigned char>(0x40 + next() % 0xBD);
                if (!IsSjisTrailByte(trail) || SjisTableEntry(lead, trail) == 0) continue;
                text.push_back(static_cast<char>(lead));
                text.push_back(static_cast<char>(trail));
                k++;
            }
        } else if (kind < 93) {
            // Printable ASCII, 0x20 to 0x7E.
            for (uint32_t k = 0; k < run; k++) text.push_back(static_cast<char>(0x20 + next() % 0x5F));
        } else if (kind < 96) {
            text += "&gt;";
        } else if (kind < 98) {
            // Half-width katakana, single bytes from 0xA1 to 0xDF.
            for (uint32_t k = 0; k < run; k++) text.push_back(static_cast<char>(0xA1 + next() % 0x3F));
        } else {
            text += "<br>";
        }
    }
    return text;
}
