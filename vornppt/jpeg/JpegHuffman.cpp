#include "JpegHuffman.h"

#include <cstring>

bool AssignHuffmanCodes(HuffmanTable* table) {
    uint32_t code = 0;
    int length = 1;
    for (int i = 0; i < table->count; i++) {
        while (table->lengths[i] > length) {
            code <<= 1;
            length++;
        }
        if (code >= (1u << length)) return false;
        table->codes[i] = static_cast<uint16_t>(code);
        code++;
    }
    return true;
}

namespace {

// The codes whose extended bits follow within VALUE_BITS bits, resolved to
// the value (and an AC value's run) at once; the other codes that fit, to
// their run and size. An AC code without bits is a run of zeros (value 0
// after it) or, for 0x00, the end of the block: a run past the block's end.
void buildValueLookup(const HuffmanTable& table, bool dc, HuffmanLookup* lookup) {
    const int valueBits = HuffmanLookup::VALUE_BITS;
    std::memset(lookup->fast_value, 0, sizeof lookup->fast_value);
    for (int i = 0; i < table.count; i++) {
        const int length = table.lengths[i], value = table.values[i];
        const int size = dc ? value : value & 15;
        const int run = dc ? 0 : value == 0 ? HuffmanLookup::END_OF_BLOCK_RUN : value >> 4;
        if (size > 16 || length > valueBits) continue;
        if (length + size > valueBits) {
            const int first = table.codes[i] << (valueBits - length);
            const int32_t entry = (size << 16) | HuffmanLookup::CODE_ONLY | (run << 8) | length;
            for (int k = 0; k < (1 << (valueBits - length)); k++) lookup->fast_value[first + k] = entry;
            continue;
        }
        for (int raw = 0; raw < (1 << size); raw++) {
            const int32_t extended = size == 0 ? 0 : raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
            const int total = length + size;
            const int first = ((table.codes[i] << size) | raw) << (valueBits - total);
            const int32_t entry = int32_t(uint32_t(extended) << 16) | (run << 8) | total;
            for (int k = 0; k < (1 << (valueBits - total)); k++) lookup->fast_value[first + k] = entry;
        }
    }
}

}  // namespace

void BuildHuffmanLookup(const HuffmanTable& table, bool dc, HuffmanLookup* lookup) {
    buildValueLookup(table, dc, lookup);
    const int fastBits = HuffmanLookup::FAST_BITS;
    std::memset(lookup->fast, 0, sizeof lookup->fast);
    for (int length = 0; length <= 16; length++) {
        lookup->maxcode[length] = -1;
        lookup->mincode[length] = 0;
        lookup->valptr[length] = 0;
    }
    for (int i = 0; i < table.count; i++) {
        const int length = table.lengths[i];
        if (lookup->maxcode[length] < 0) {
            lookup->mincode[length] = table.codes[i];
            lookup->valptr[length] = i;
        }
        lookup->maxcode[length] = table.codes[i];
        if (length <= fastBits) {
            const int first = table.codes[i] << (fastBits - length);
            const int span = 1 << (fastBits - length);
            const uint16_t entry = static_cast<uint16_t>((length << 8) | table.values[i]);
            for (int k = 0; k < span; k++) lookup->fast[first + k] = entry;
        }
    }
}
