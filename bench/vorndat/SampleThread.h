// A deterministic board thread in Shift_JIS: names, mails, dates and IDs,
// bodies of kana and kanji with ASCII words, anchors to earlier posts and
// the odd heart.
#pragma once

#include <cstdint>
#include <string>

#include "SjisTable.h"

inline std::string SampleThreadText(int posts) {
    uint32_t state = 2024;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    auto japanese = [&](std::string& out, int characters) {
        for (int k = 0; k < characters;) {
            unsigned char lead = static_cast<unsigned char>(0x82 + next() % 8);
            unsigned char trail = static_cast<unsigned char>(0x40 + next() % 0xBD);
            if (!IsSjisTrailByte(trail) || SjisTableEntry(lead, trail) == 0) continue;
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(trail));
            k++;
        }
    };
    std::string text;
    for (int post = 1; post <= posts; post++) {
        japanese(text, 5);
        if (next() % 4 == 0) text += "</b>\x81\x9F" "abcdefgh <b>";
        text += "<>";
        if (next() % 2 == 0) text += "sage";
        char date[64];
        std::snprintf(date, sizeof date, "<>2006/01/%02d(\x93\xfa) %02d:%02d:%02d ID:%08X<>", 1 + post % 28,
                      post % 24, post % 60, (post * 7) % 60, next());
        text += date;
        int lines = 1 + static_cast<int>(next() % 5);
        for (int line = 0; line < lines; line++) {
            if (line > 0) text += " <br> ";
            if (post > 1 && next() % 3 == 0) {
                int target = 1 + static_cast<int>(next() % static_cast<uint32_t>(post - 1));
                text += "<a href=\"../test/read.cgi/board/1136041200/" + std::to_string(target) +
                        "\" target=\"_blank\">&gt;&gt;" + std::to_string(target) + "</a> ";
            }
            japanese(text, 4 + static_cast<int>(next() % 30));
            if (next() % 4 == 0) text += " www ";
            if (next() % 20 == 0) text += "&hearts;";
        }
        text += " <>";
        if (post == 1) japanese(text, 12);
        text += "\n";
    }
    return text;
}
