// The CP932 double-byte table: one row per lead byte (0x81-0x9F, 0xE0-0xFC),
// one column per trail byte (0x40-0x7E, 0x80-0xFC). 0 marks a pair with no
// character, and the second code of every character CP932 encodes twice.
#pragma once

const int SJIS_TABLE_ROWS = 60;
const int SJIS_TABLE_COLUMNS = 188;

extern const unsigned short sjisTable[SJIS_TABLE_ROWS * SJIS_TABLE_COLUMNS];

constexpr bool IsSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

constexpr bool IsSjisTrailByte(unsigned char t) { return t >= 0x40 && t <= 0xFC && t != 0x7F; }

// The table entry of a lead and a trail byte that pass the two tests above.
inline unsigned short SjisTableEntry(unsigned char lead, unsigned char trail) {
    int row = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
    int column = trail < 0x7F ? trail - 0x40 : trail - 0x41;
    return sjisTable[row * SJIS_TABLE_COLUMNS + column];
}
