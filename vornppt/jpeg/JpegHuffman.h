// Huffman tables: as the file defines them, and the look-ups the entropy
// decoder resolves codes with; the tables of one scan component.
#pragma once

#include <cstdint>

// One Huffman table as the file defines it, in the order of its definition
// (increasing code length). A table the file never defines has no codes.
struct HuffmanTable {
    int32_t count;
    uint16_t codes[256];
    uint8_t lengths[256];
    uint8_t values[256];
};

// Derived from a HuffmanTable when it is defined: codes of up to FAST_BITS
// bits resolve with one look-up, longer ones through the canonical code
// ranges of each length. Gives exactly the table's matches.
struct HuffmanLookup {
    static const int FAST_BITS = 9;
    // (length << 8) | value, or 0 when the code is longer than FAST_BITS.
    uint16_t fast[1 << FAST_BITS];
    // Per length 1 ... 16: last code of that length (-1 when none), first
    // code, and the index of its value in the table's values.
    int32_t maxcode[17];
    int32_t mincode[17];
    int32_t valptr[17];
    // Codes of up to VALUE_BITS bits together with their extended bits:
    // value << 16 | run << 8 | bits used (a DC value's run is 0), or 0.
    // The end of a block has the run END_OF_BLOCK_RUN, which passes the
    // block's last position from any position. A code of up to VALUE_BITS
    // bits whose extended bits go past them has instead
    // size << 16 | CODE_ONLY | run << 8 | code length: its bits follow.
    static const int VALUE_BITS = 10;
    static const int END_OF_BLOCK_RUN = 64;
    static const int32_t CODE_ONLY = 0x8000;
    int32_t fast_value[1 << VALUE_BITS];
};

// The canonical code assignment of table->lengths into table->codes; false
// when a code does not fit its length (more codes than the lengths allow),
// which no valid table has.
bool AssignHuffmanCodes(HuffmanTable* table);

// The look-ups of a table whose codes are assigned; `dc` for a DC table
// (its values are sizes alone, an AC table's runs and sizes).
void BuildHuffmanLookup(const HuffmanTable& table, bool dc, HuffmanLookup* lookup);

// The tables one scan component's sequential blocks are decoded with.
struct BlockTables {
    const HuffmanTable* dc;
    const HuffmanLookup* dcLookup;
    const HuffmanTable* ac;
    const HuffmanLookup* acLookup;
    const int32_t* quant;  // in zigzag order
};
