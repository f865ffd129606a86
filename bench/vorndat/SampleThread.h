// Deterministic board threads in Shift_JIS: names, mails, dates and IDs,
// anchors to earlier posts and the odd heart; bodies of kana and kanji with
// ASCII words (SampleThreadText), or of mark-up and ASCII with about a
// quarter Japanese, as today's boards write them (SampleDatLinesText).
#pragma once

#include <cstdint>
#include <string>

#include "SjisTable.h"

// The samples' deterministic numbers.
struct SampleRandom {
    // The seed at first, then the whole memory of the sequence. One more or one fewer draw
    // anywhere changes all the text after it, and with it the input that timings are compared on.
    uint32_t state;

    uint32_t operator()() {
        state = state * 1103515245u + 12345u;
        // Drops the weak low bits and leaves 24, so results lie below 0x1000000.
        return state >> 8;
    }
};

// `characters` double-byte characters, their lead bytes from `chooseLead`,
// skipping pairs that have none.
template <typename ChooseLead>
void AppendJapanese(std::string& out, int characters, SampleRandom& next, ChooseLead chooseLead) {
    // Only accepted pairs advance k, so chooseLead must keep offering leads that have mapped
    // trails, or the loop would not end. A count of 0 appends nothing.
    for (int k = 0; k < characters;) {
        unsigned char lead = static_cast<unsigned char>(chooseLead());
        // Trails start at 0x40, above '<' (0x3C), '>' (0x3E) and the line feed. Code that looks
        // for tags and line ends byte by byte therefore never finds one inside a character.
        unsigned char trail = static_cast<unsigned char>(0x40 + next() % 0xBD);
        if (!IsSjisTrailByte(trail) || SjisTableEntry(lead, trail) == 0) continue;
        out.push_back(static_cast<char>(lead));
        out.push_back(static_cast<char>(trail));
        k++;
    }
}

// `posts` only bounds the loop, so a shorter thread is an exact prefix of a longer one, apart from
// nothing else changing: sizes can be compared on the same kind of content. Zero or fewer posts
// give an empty string.
inline std::string SampleThreadText(int posts) {
    SampleRandom next{2024};
    auto japanese = [&](std::string& out, int characters) {
        // Leads from 0x82 to 0x89. The lambda shares `next` by reference, so these draws and the
        // ones below form one sequence.
        AppendJapanese(out, characters, next, [&] { return 0x82 + next() % 8; });
    };
    std::string text;
    for (int post = 1; post <= posts; post++) {
        japanese(text, 5);
        // The literal is split after \x9F because a hex escape takes in every hex digit that
        // follows, and "abcdef" would become part of it.
        if (next() % 4 == 0) text += "</b>\x81\x9F" "abcdefgh <b>";
        text += "<>";
        if (next() % 2 == 0) text += "sage";
        char date[64];
        // The fields come from the post number and stay in range, with days from 1 to 28: post
        // 1000 gets day 21 and 16:40:40. The ID has 24 random bits, so its first two digits are 0.
        // The result is 39 characters long and fits the buffer.
        std::snprintf(date, sizeof date, "<>2006/01/%02d(\x93\xfa) %02d:%02d:%02d ID:%08X<>", 1 + post % 28,
                      post % 24, post % 60, (post * 7) % 60, next());
        text += date;
        int lines = 1 + static_cast<int>(next() % 5);
        for (int line = 0; line < lines; line++) {
            if (line > 0) text += " <br> ";
            // Post 1 has nothing earlier to point to, and post - 1 would make the remainder below
            // a division by zero. For post 5 the target is 1 to 4.
            if (post > 1 && next() % 3 == 0) {
                int target = 1 + static_cast<int>(next() % static_cast<uint32_t>(post - 1));
                text += "<a href=\"../test/read.cgi/board/1136041200/" + std::to_string(target) +
                        "\" target=\"_blank\">&gt;&gt;" + std::to_string(target) + "</a> ";
            }
            japanese(text, 4 + static_cast<int>(next() % 30));
            if (next() % 4 == 0) text += " www ";
            if (next() % 20 == 0) text += "&hearts;";
        }
        // Closes the fourth field, the body. The fifth is filled in post 1 only and stays empty in
        // the others, and the line feed makes each post exactly one line.
        text += " <>";
        if (post == 1) japanese(text, 12);
        text += "\n";
    }
    return text;
}

inline std::string SampleDatLinesText(int posts) {
    SampleRandom next{1969};
    // Two draws in three give lead 0x82 or 0x83, the third one from 0x88 to 0x8F. An unmapped pair
    // draws its lead again as well, so the shares in the finished text can differ from these.
    auto japanese = [&](std::string& out, int characters) {
        // Mostly kana, the rest kanji of the first level.
        AppendJapanese(out, characters, next, [&] { return next() % 3 != 0 ? 0x82 + next() % 2 : 0x88 + next() % 8; });
    };
    static const char* const WORDS[] = {"the",  "build", "fails", "on",   "arm64", "with", "gcc",  "14",
                                        "try",  "make",  "clean", "first", "works", "for",  "me",   "lol",
                                        "v2.3", "patch", "merged", "see", "log",   "www",  "ok",   "thanks"};
    const int WORD_COUNT = static_cast<int>(sizeof WORDS / sizeof WORDS[0]);
    const std::string noName = "\x96\xbc\x96\xb3\x82\xb5\x82\xb3\x82\xf1";  // the board's default name
    std::string text;
    for (int post = 1; post <= posts; post++) {
        text += noName;
        if (next() % 8 == 0) text += "</b>\x81\x9F" "Qw3rTy.z <b>";
        text += "<>";
        if (next() % 2 == 0) text += "sage";
        char date[80];
        // Post 1000 gets day 21 and 16:40:40.00. The text is 44 characters long, well within the
        // buffer.
        std::snprintf(date, sizeof date, "<>2024/05/%02d(\x93\xfa) %02d:%02d:%02d.%02d ID:%08X0<> ", 1 + post % 28,
                      post % 24, post % 60, (post * 7) % 60, post % 100, next());
        text += date;
        int lines = 1 + static_cast<int>(next() % 4);
        for (int line = 0; line < lines; line++) {
            if (line > 0) text += " <br> ";
            // Drawn for every line, post 1 included. There kind 0 matches no branch, which also
            // keeps post - 1 from being a zero divisor.
            uint32_t kind = next() % 8;
            if (post > 1 && kind == 0) {
                int target = 1 + static_cast<int>(next() % static_cast<uint32_t>(post - 1));
                text += "<a href=\"../test/read.cgi/tech/1715500000/" + std::to_string(target) +
                        "\" rel=\"noopener noreferrer\" target=\"_blank\">&gt;&gt;" + std::to_string(target) + "</a>";
            } else if (kind == 1) {
                text += "&gt; ";
            } else if (kind == 2) {
                text += "https://example.org/issues?id=" + std::to_string(next() % 100000) + "&amp;page=2 ";
            }
            // About a quarter of the body's bytes are Japanese.
            int words = 3 + static_cast<int>(next() % 9);
            // 3 to 11 words, then 8 to 17 double-byte characters, which are 16 to 34 bytes.
            // Changing either range shifts the share of Japanese that the decoder benchmarks
            // measure.
            for (int w = 0; w < words; w++) {
                text += WORDS[next() % WORD_COUNT];
                text += ' ';
            }
            japanese(text, 8 + static_cast<int>(next() % 10));
            if (next() % 6 == 0) text += " &quot;" + std::string(WORDS[next() % WORD_COUNT]) + "&quot;";
        }
        text += " <>";
        if (post == 1) japanese(text, 12);
        text += "\n";
    }
    return text;
}
