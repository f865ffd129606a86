// Pictures read scan by scan: every scan (sequential or progressive, of one
// component or several) adds to coefficient planes that hold the whole
// picture; when the last scan is read, the planes become pixels with the
// transform, upsampling and colour conversion of JpegDecoder.cpp
// (JpegDecoder::reconstruct).
//
// Unlike the MCU-by-MCU path, the bit reader here stops at a marker (it
// then yields zero bits) and each restart marker must carry the expected
// number: a scan whose restart markers are missing or out of order is
// abandoned where they go wrong, and the picture keeps what was read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "JpegDecoder.h"
#include "JpegMarkers.h"
#include "JpegZigzag.h"

namespace {

class ScanBits {
public:
    ScanBits(const uint8_t* bytes, uint32_t byteCount, uint32_t start) : data(bytes), size(byteCount), pos(start) {}

    uint32_t position() const { return pos; }

    // The next n (0 ... 16) bits.
    uint32_t bits(int n) {
        if (count < n) fill();
        count -= n;
        return uint32_t(buffer >> count) & ((1u << n) - 1);
    }

    // n bits as a signed value (the extension of T.81 F.2.2.1).
    int32_t extended(int n) {
        if (n == 0) return 0;
        const uint32_t raw = bits(n);
        return raw < (1u << (n - 1)) ? int32_t(raw) - (1 << n) + 1 : int32_t(raw);
    }

    // The value of the next Huffman code; an invalid code uses up 16 bits
    // and counts as 0 (a zero DC difference, an end of block).
    int decode(const HuffmanTable& table, const HuffmanLookup& lookup) {
        if (count < 16) fill();
        const uint32_t peek = uint32_t(buffer >> (count - 16)) & 0xFFFF;
        const uint16_t entry = lookup.fast[peek >> (16 - HuffmanLookup::FAST_BITS)];
        if (entry != 0) {
            count -= entry >> 8;
            return entry & 0xFF;
        }
        for (int length = HuffmanLookup::FAST_BITS + 1; length <= 16; length++) {
            const int32_t code = int32_t(peek >> (16 - length));
            if (code <= lookup.maxcode[length]) {
                count -= length;
                return table.values[lookup.valptr[length] + code - lookup.mincode[length]];
            }
        }
        count -= 16;
        return 0;
    }

    // Drops the bits left and passes the restart marker of number
    // `expected`; false when the next marker is any other.
    bool restart(int expected) {
        buffer = 0;
        count = 0;
        if (!atMarker) skipToMarker();
        atMarker = false;
        const uint32_t code = markerCodeAt(pos);
        if (code != uint32_t(JpegMarker::RST0) + uint32_t(expected)) return false;
        pos = codePosition(pos) + 1;
        return true;
    }

    // Moves on to the next marker that is no restart marker: where the
    // data after the scan goes on.
    void skipToNextSegment() {
        for (;;) {
            if (!atMarker) skipToMarker();
            atMarker = false;
            const uint32_t code = markerCodeAt(pos);
            if (code < JpegMarker::RST0 || code > JpegMarker::RST7) return;
            pos = codePosition(pos) + 1;
        }
    }

private:
    void fill() {
        while (count <= 56) {
            uint32_t b = 0;
            if (!atMarker && pos < size) {
                b = data[pos];
                if (b != 0xFF) {
                    pos++;
                } else {
                    const uint32_t code = codePosition(pos);
                    if (code < size && data[code] == JpegMarker::STUFFED) {
                        pos = code + 1;  // a stuffed 0xFF
                    } else {
                        atMarker = true;  // pos stays at the marker's 0xFF
                        b = 0;
                    }
                }
            }
            buffer = (buffer << 8) | b;
            count += 8;
        }
    }

    // Past any fill bytes: where the code of the marker whose 0xFF is at
    // `at` stands (size when the data ends first).
    uint32_t codePosition(uint32_t at) const {
        uint32_t code = at + 1;
        while (code < size && data[code] == 0xFF) code++;
        return std::min(code, size);
    }

    uint32_t markerCodeAt(uint32_t at) const {
        if (at >= size || data[at] != 0xFF) return 0;
        const uint32_t code = codePosition(at);
        return code < size ? data[code] : 0;
    }

    void skipToMarker() {
        while (pos < size) {
            if (data[pos] == 0xFF) {
                const uint32_t code = codePosition(pos);
                if (code >= size || data[code] != JpegMarker::STUFFED) return;
                pos = code + 1;
            } else {
                pos++;
            }
        }
    }

    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    uint64_t buffer = 0;
    int count = 0;
    bool atMarker = false;
};

// v * 2^shift in the wrap-around arithmetic of the planes.
inline int16_t scaled(int32_t v, int shift) { return int16_t(uint32_t(v) << shift); }

}  // namespace

bool JpegDecoder::allocate_planes() {
    mcu_width = max_h * 8;
    mcu_height = max_v * 8;
    const size_t across = size_t((width + mcu_width - 1) / mcu_width);
    const size_t down = size_t((height + mcu_height - 1) / mcu_height);
    for (int c = 0; c < component_count; c++) {
        blocks_across[c] = int32_t(across * size_t(component_h[c]));
        blocks_down[c] = int32_t(down * size_t(component_v[c]));
        const size_t count = size_t(blocks_across[c]) * size_t(blocks_down[c]) * 64;
        planes[c] = new (std::nothrow) int16_t[count]();
        if (planes[c] == nullptr) {
            std::snprintf(failure_text, sizeof failure_text, "no memory for the coefficients of a %d x %d picture",
                          int(width), int(height));
            return false;
        }
        plane_quant_taken[c] = false;
    }
    return true;
}

void JpegDecoder::free_planes() {
    for (int16_t*& plane : planes) {
        delete[] plane;
        plane = nullptr;
    }
}

void JpegDecoder::decode_scan_by_scan(uint8_t* output, BandSink sink, void* context) {
    if (!allocate_planes()) {
        free_planes();
        return;
    }
    do {
        if (scan_is_valid()) decode_scan();
    } while (next_scan());
    reconstruct(output, sink, context);
    free_planes();
}

// A scan this path can read: distinct components; for a progressive frame
// a valid band (DC alone, or AC bands of one component) and approximation.
bool JpegDecoder::scan_is_valid() const {
    for (int i = 0; i < scan_count; i++)
        for (int k = 0; k < i; k++)
            if (scan_component[i] == scan_component[k]) return false;
    if (frame_marker != JpegMarker::SOF2) return true;
    if (spectral_start > spectral_end || spectral_end > 63) return false;
    if (spectral_start == 0 && spectral_end != 0) return false;
    if (spectral_start > 0 && scan_count != 1) return false;
    return approximation_high <= 13 && approximation_low <= 13;
}

// A damaged header after the first scan ends the picture where it is, as
// damaged data does: the picture keeps what was read, and decoding has not
// failed.
bool JpegDecoder::damaged() {
    failure_text[0] = '\0';
    return false;
}

// Reads the markers after a scan up to the next one; false at the end of
// the picture (an end-of-image marker, the end of the data, or a marker
// that cannot follow here).
bool JpegDecoder::next_scan() {
    for (;;) {
        if (pos >= size) return false;
        pos++;
        while (pos < size && data[pos] == 0xFF) pos++;
        if (pos >= size) return false;
        const int marker = read_byte();
        switch (marker) {
        case JpegMarker::DHT:
            if (!read_huffman_tables()) return damaged();
            break;
        case JpegMarker::SOS:
            return read_scan_header() || damaged();
        case JpegMarker::DQT:
            read_quantisation_tables();
            break;
        case JpegMarker::DRI:
            read_restart_interval();
            break;
        case JpegMarker::EOI:
            return false;
        default: {
            if (marker >= JpegMarker::FIRST_SOF && marker <= JpegMarker::LAST_SOF && marker != JpegMarker::DHT &&
                marker != JpegMarker::DAC)
                return false;
            skip_segment();
            break;
        }
        }
    }
}

namespace {

// The block decoders of each kind of scan, on one block's 64 quantised
// coefficients in natural order.
struct ScanContext {
    ScanBits* bits;
    const HuffmanTable* dcTable;
    const HuffmanLookup* dcLookup;
    const HuffmanTable* acTable;
    const HuffmanLookup* acLookup;
    int32_t* dcPred;
    int32_t* endOfBandRun;
    int start, end, low;
};

void sequentialBlock(const ScanContext& s, int16_t* block) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int size = s.bits->decode(*s.dcTable, *s.dcLookup);
    *s.dcPred = int32_t(uint32_t(*s.dcPred) + uint32_t(s.bits->extended(std::min(size, 16))));
    block[0] = int16_t(*s.dcPred);
    for (int k = 1; k <= 63; k++) {
        const int rs = s.bits->decode(*s.acTable, *s.acLookup);
        const int run = rs >> 4, bitCount = rs & 15;
        if (bitCount == 0) {
            if (run != 15) break;
            k += 15;
            continue;
        }
        k += run;
        if (k > 63) break;
        block[JPEG_ZIGZAG[k]] = int16_t(s.bits->extended(bitCount));
    }
}

void dcFirstBlock(const ScanContext& s, int16_t* block) {
    const int size = s.bits->decode(*s.dcTable, *s.dcLookup);
    *s.dcPred = int32_t(uint32_t(*s.dcPred) + uint32_t(s.bits->extended(std::min(size, 16))));
    block[0] = scaled(*s.dcPred, s.low);
}

void dcRefineBlock(const ScanContext& s, int16_t* block) {
    if (s.bits->bits(1) != 0) block[0] = int16_t(block[0] | (1 << s.low));
}

void acFirstBlock(const ScanContext& s, int16_t* block) {
    if (*s.endOfBandRun > 0) {
        --*s.endOfBandRun;
        return;
    }
    for (int k = s.start; k <= s.end; k++) {
        const int rs = s.bits->decode(*s.acTable, *s.acLookup);
        const int run = rs >> 4, bitCount = rs & 15;
        if (bitCount == 0) {
            if (run != 15) {
                // An end of band, for this block and (1 << run) - 1 + bits more.
                *s.endOfBandRun = int32_t((1u << run) - 1 + s.bits->bits(run));
                return;
            }
            k += 15;
            continue;
        }
        k += run;
        if (k > s.end) return;
        block[JPEG_ZIGZAG[k]] = scaled(s.bits->extended(bitCount), s.low);
    }
}

// A correction bit for a coefficient already non-zero: it moves away from
// zero by the refined bit.
inline void refine(ScanBits* bits, int16_t* coefficient, int bit) {
    if (bits->bits(1) != 0 && (*coefficient & bit) == 0)
        *coefficient = int16_t(*coefficient >= 0 ? *coefficient + bit : *coefficient - bit);
}

void acRefineBlock(const ScanContext& s, int16_t* block) {
    const int bit = 1 << s.low;
    int k = s.start;
    if (*s.endOfBandRun == 0) {
        for (; k <= s.end; k++) {
            const int rs = s.bits->decode(*s.acTable, *s.acLookup);
            int run = rs >> 4;
            int value = 0;
            if ((rs & 15) != 0) {
                // A newly non-zero coefficient is always +-1 at this bit.
                value = s.bits->bits(1) != 0 ? bit : -bit;
            } else if (run != 15) {
                *s.endOfBandRun = int32_t((1u << run) + s.bits->bits(run));
                break;
            }
            // Past `run` zero coefficients (refining the non-zero ones met
            // on the way) to where the new value goes.
            for (; k <= s.end; k++) {
                int16_t* coefficient = block + JPEG_ZIGZAG[k];
                if (*coefficient != 0) {
                    refine(s.bits, coefficient, bit);
                } else {
                    if (run == 0) break;
                    run--;
                }
            }
            if (value != 0 && k <= s.end) block[JPEG_ZIGZAG[k]] = int16_t(value);
        }
    }
    if (*s.endOfBandRun > 0) {
        // Inside a run of ends of band: only correction bits.
        for (; k <= s.end; k++) {
            int16_t* coefficient = block + JPEG_ZIGZAG[k];
            if (*coefficient != 0) refine(s.bits, coefficient, bit);
        }
        --*s.endOfBandRun;
    }
}

}  // namespace

void JpegDecoder::decode_scan() {
    for (int i = 0; i < scan_count; i++) {
        const int c = scan_component[i];
        if (!plane_quant_taken[c]) {
            std::memcpy(plane_quant[c], quant[component_quant[c]], sizeof plane_quant[c]);
            plane_quant_taken[c] = true;
        }
    }
    void (*block)(const ScanContext&, int16_t*) = sequentialBlock;
    if (frame_marker == JpegMarker::SOF2) {
        if (spectral_start == 0)
            block = approximation_high == 0 ? dcFirstBlock : dcRefineBlock;
        else
            block = approximation_high == 0 ? acFirstBlock : acRefineBlock;
    }
    ScanBits bits(data, size, pos);
    int32_t predictors[3] = {};
    int32_t endOfBandRun = 0;
    ScanContext contexts[3];
    for (int i = 0; i < scan_count; i++) {
        ScanContext& context = contexts[i];
        context.bits = &bits;
        context.dcTable = &dc_tables[scan_dc[i]];
        context.dcLookup = &dc_lookup[scan_dc[i]];
        context.acTable = &ac_tables[scan_ac[i]];
        context.acLookup = &ac_lookup[scan_ac[i]];
        context.dcPred = &predictors[i];
        context.endOfBandRun = &endOfBandRun;
        context.start = spectral_start;
        context.end = spectral_end;
        context.low = approximation_low;
    }

    // One component alone is coded block by block over the area it covers;
    // several go MCU by MCU, each with its h x v blocks.
    const int first = scan_component[0];
    const bool single = scan_count == 1;
    const int unitsAcross = single ? (((width * component_h[first] + max_h - 1) / max_h) + 7) / 8
                                   : (width + mcu_width - 1) / mcu_width;
    const int unitsDown = single ? (((height * component_v[first] + max_v - 1) / max_v) + 7) / 8
                                 : (height + mcu_height - 1) / mcu_height;
    int untilRestart = restart_interval;
    int nextRestart = 0;
    for (int uy = 0; uy < unitsDown; uy++) {
        for (int ux = 0; ux < unitsAcross; ux++) {
            if (restart_interval > 0 && untilRestart == 0) {
                if (!bits.restart(nextRestart)) {
                    pos = bits.position();
                    bits.skipToNextSegment();
                    pos = bits.position();
                    return;
                }
                nextRestart = (nextRestart + 1) & 7;
                untilRestart = restart_interval;
                predictors[0] = predictors[1] = predictors[2] = 0;
                endOfBandRun = 0;
            }
            untilRestart--;
            if (single) {
                int16_t* target = planes[first] + (size_t(uy) * size_t(blocks_across[first]) + size_t(ux)) * 64;
                block(contexts[0], target);
                continue;
            }
            for (int i = 0; i < scan_count; i++) {
                const int c = scan_component[i];
                for (int by = 0; by < component_v[c]; by++) {
                    for (int bx = 0; bx < component_h[c]; bx++) {
                        const size_t row = size_t(uy) * size_t(component_v[c]) + size_t(by);
                        const size_t column = size_t(ux) * size_t(component_h[c]) + size_t(bx);
                        block(contexts[i], planes[c] + (row * size_t(blocks_across[c]) + column) * 64);
                    }
                }
            }
        }
    }
    bits.skipToNextSegment();
    pos = bits.position();
}
