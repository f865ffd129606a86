#include "JpegDecoder.h"

#include "JpegMarkers.h"
#include "JpegZigzag.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

// Coefficient arithmetic is 32-bit with wrap-around, as on the machine the
// decoder was made for: damaged data may give huge coefficients, and they
// must give wrong pixels, not undefined behaviour. Sums and products run in
// uint32_t; divisions and shifts take the signed value. The transform ends
// with ">> 15", so every sample after it lies within +-2^16 and the later
// steps need no such care.

// The sample loops also get an AVX2 version, chosen when the program loads
// on a processor that has it; both compute the same integers. (The tests
// build the decoder once more without it, to check the other version.)
#ifndef VECTOR_CLONES
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace {


// Why a frame of this marker is not decoded; null for the frame markers
// decoded (and for markers that are no frame at all).
const char* unsupportedFrame(int marker) {
    switch (marker) {
    case JpegMarker::SOF3:
        return "lossless JPEG is not supported";
    case JpegMarker::SOF5:
    case JpegMarker::SOF6:
    case JpegMarker::SOF7:
    case JpegMarker::DHP:  // the hierarchical progression's own header
        return "hierarchical JPEG is not supported";
    case JpegMarker::SOF9:
    case JpegMarker::SOF10:
    case JpegMarker::SOF11:
    case JpegMarker::SOF13:
    case JpegMarker::SOF14:
    case JpegMarker::SOF15:
        return "arithmetic coding is not supported";
    default:
        return nullptr;
    }
}

inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

// One 8-point transform; `shift` is 11 for rows and 15 for columns. The
// constants are 4096 times cos(pi/4) = 2896, cos(pi/8) = 3784,
// sin(pi/8) = 1567, cos(pi/16) = 4017, sin(pi/16) = 799, cos(3pi/16) = 3406
// and sin(3pi/16) = 2276, rounded; 41 / 58 stands for cos(pi/4) in the odd
// part. U and S are uint32_t and int32_t, or vectors of them that do eight
// transforms at once.
template <int SHIFT, class U, class S>
inline __attribute__((always_inline)) void idct8Terms(const U (&x)[8], S (&y)[8]) {
    const U L = 3406u * x[3] + 2276u * x[5];
    const U M = 4017u * x[1] + 799u * x[7];
    const U A = 799u * x[1] - 4017u * x[7];
    const U D = 3406u * x[5] - 2276u * x[3];
    const U O = 2896u * (x[0] + x[4]);
    const U F = 2896u * (x[0] - x[4]);
    const U T = 3784u * x[2] + 1567u * x[6];
    const U H = 1567u * x[2] - 3784u * x[6];
    const U V1 = std::bit_cast<U>(std::bit_cast<S>(41u * (M - L - A + D)) / 58);
    const U V2 = std::bit_cast<U>(std::bit_cast<S>(41u * (M - L + A - D)) / 58);
    y[0] = std::bit_cast<S>(O + T + L + M) >> SHIFT;
    y[1] = std::bit_cast<S>(F + H + V2) >> SHIFT;
    y[2] = std::bit_cast<S>(F - H + V1) >> SHIFT;
    y[3] = std::bit_cast<S>(O - T + A + D) >> SHIFT;
    y[4] = std::bit_cast<S>(O - T - A - D) >> SHIFT;
    y[5] = std::bit_cast<S>(F - H - V1) >> SHIFT;
    y[6] = std::bit_cast<S>(F + H - V2) >> SHIFT;
    y[7] = std::bit_cast<S>(O + T - L - M) >> SHIFT;
}

template <int SHIFT>
inline void idct8(const int32_t* in, int inStride, int32_t* out, int outStride) {
    uint32_t x[8];
    int32_t y[8];
    for (int i = 0; i < 8; i++) x[i] = u32(in[i * inStride]);
    idct8Terms<SHIFT>(x, y);
    for (int i = 0; i < 8; i++) out[i * outStride] = y[i];
}

inline uint8_t saturate(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Y'CbCr to RGB in 12-bit fixed point: red gets 1.402 (5742 / 4096) of Cr,
// green loses 0.344 (1409) of Cb and 0.714 (2924) of Cr, blue gets 1.772
// (7257) of Cb and loses 0.001 (4) of Cr.
//
// (4096 * y + a * cb + b * cr) / 4096 + 128, saturated. The samples come
// from the transform's ">> 15", so they lie within +-2^16 and nothing here
// can overflow.
inline uint8_t colour(int32_t y, int32_t a, int32_t cb, int32_t b, int32_t cr) {
    return saturate((4096 * y + a * cb + b * cr) / 4096 + 128);
}

// One row of an MCU to R, G, B bytes; inlined so that the common width
// gets a loop of fixed length.
inline __attribute__((always_inline)) void convertRow(const int32_t* __restrict ys, const int32_t* __restrict cbs,
                                                      const int32_t* __restrict crs, uint8_t* __restrict out,
                                                      int count) {
    // Each pixel as one word first, so that the arithmetic runs on whole
    // vectors; then every word but the last is stored with four bytes, the
    // fourth of which the next pixel overwrites.
    uint32_t words[32];
    for (int c = 0; c < count; c++) {
        const int32_t y = ys[c], cb = cbs[c], cr = crs[c];
        words[c] = uint32_t(colour(y, 0, cb, 5742, cr)) | uint32_t(colour(y, -1409, cb, -2924, cr)) << 8 |
                   uint32_t(colour(y, 7257, cb, -4, cr)) << 16;
    }
    for (int c = 0; c < count - 1; c++) std::memcpy(out + 3 * c, &words[c], 4);
    const uint32_t last = words[count - 1];
    out[3 * count - 3] = uint8_t(last);
    out[3 * count - 2] = uint8_t(last >> 8);
    out[3 * count - 1] = uint8_t(last >> 16);
}

// The bilinear rule for one target rectangle of W columns and R rows;
// inlined so that the common fixed sizes get their own code.
inline __attribute__((always_inline)) void upsampleRect(const int32_t* b, int32_t* buffer, int stride,
                                                        int x0, int y0, int W, int R) {
    for (int r = 0; r < R; r++) {
        const int qy = 8 * r / R, fy = 8 * r % R;
        const int32_t* row0 = b + 8 * qy;
        const int32_t* row1 = qy < 7 ? row0 + 8 : row0;
        int32_t* target = buffer + (y0 + r) * stride + x0;
        for (int c = 0; c < W; c++) {
            const int qx = 8 * c / W, fx = 8 * c % W;
            const int nx = qx < 7 ? qx + 1 : qx;
            const int32_t top = (row0[qx] * (W - fx) + row0[nx] * fx) / W;
            const int32_t bottom = (row1[qx] * (W - fx) + row1[nx] * fx) / W;
            target[c] = (top * (R - fy) + bottom * fy) / R;
        }
    }
}

// Eight samples as one value of the compilers' vector extension: the
// operations are the element-wise C ones, in whatever vector registers the
// target has.
typedef int32_t Lanes __attribute__((vector_size(32)));

inline Lanes load(const int32_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(int32_t* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// (As selections, which the compilers make minimum and maximum
// instructions.)
inline Lanes saturated(Lanes v) {
    const Lanes zero = {}, top = zero + 255;
    v = v < zero ? zero : v;
    return v > top ? top : v;
}

// Eight pixels' R, G, B bytes (each 0 ... 255), one after the other, at
// `out`: as words first, then each half's four pixels closed up to twelve
// bytes.
inline void storePixels(Lanes r, Lanes g, Lanes b, uint8_t* out) {
    const Lanes words = r | (g << 8) | (b << 16);
    Bytes32 bytes;
    std::memcpy(&bytes, &words, sizeof bytes);
    const Bytes32 packed = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15, 16,
                                                   17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 19, 23, 27, 31);
    // From the registers: sixteen bytes (the last four of which the second
    // half then overwrites), then eight and four.
    const Bytes16 low = __builtin_shufflevector(packed, packed, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Bytes16 high =
        __builtin_shufflevector(packed, packed, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    typedef uint64_t Words64 __attribute__((vector_size(16)));
    typedef uint32_t Words32 __attribute__((vector_size(16)));
    const uint64_t highFirst = Words64(high)[0];
    const uint32_t highLast = Words32(high)[2];
    std::memcpy(out, &low, 16);
    std::memcpy(out + 12, &highFirst, 8);
    std::memcpy(out + 20, &highLast, 4);
}

// colour() on eight pixels.
inline void convertEight(const int32_t* ys, const int32_t* cbs, const int32_t* crs, uint8_t* out) {
    const Lanes y = load(ys) * 4096, cb = load(cbs), cr = load(crs);
    const Lanes r = saturated((y + 5742 * cr) / 4096 + 128);
    const Lanes g = saturated((y - 1409 * cb - 2924 * cr) / 4096 + 128);
    const Lanes b = saturated((y + 7257 * cb - 4 * cr) / 4096 + 128);
    storePixels(r, g, b, out);
}

// The same without chrominance: (4096 * y) / 4096 is y itself.
inline void convertGreyEight(const int32_t* ys, uint8_t* out) {
    const Lanes v = saturated(load(ys) + 128);
    storePixels(v, v, v, out);
}

// The same rule for 16 x 16: every second sample is a block sample, the
// ones between are the truncated halves of their neighbours' sums; at the
// right and bottom edges (b7 + b7) / 2 repeats b7.
inline __attribute__((always_inline)) void upsampleDouble(const int32_t* b, int32_t* buffer, int stride, int x0,
                                                          int y0) {
    Lanes wide[8][2];
    for (int y = 0; y < 8; y++) {
        const Lanes row = load(b + 8 * y);
        const Lanes next = __builtin_shufflevector(row, row, 1, 2, 3, 4, 5, 6, 7, 7);
        const Lanes halves = (row + next) / 2;
        wide[y][0] = __builtin_shufflevector(row, halves, 0, 8, 1, 9, 2, 10, 3, 11);
        wide[y][1] = __builtin_shufflevector(row, halves, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int y = 0; y < 8; y++) {
        const int below = y < 7 ? y + 1 : y;
        int32_t* even = buffer + (y0 + 2 * y) * stride + x0;
        int32_t* odd = even + stride;
        for (int half = 0; half < 2; half++) {
            store(even + 8 * half, wide[y][half]);
            store(odd + 8 * half, (wide[y][half] + wide[below][half]) / 2);
        }
    }
}

// The canonical code assignment; false when a code does not fit its length
// (more codes than the lengths allow), which no valid table has.
bool assignCodes(HuffmanTable* table) {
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

// The codes whose extended bits follow within VALUE_BITS bits, resolved to
// the value (and an AC value's run) at once. An AC code without bits is a
// run of zeros (value 0 after it) or, for 0x00, the end of the block: a run
// past the block's end.
void buildValueLookup(const HuffmanTable& table, bool dc, HuffmanLookup* lookup) {
    const int valueBits = HuffmanLookup::VALUE_BITS;
    std::memset(lookup->fast_value, 0, sizeof lookup->fast_value);
    for (int i = 0; i < table.count; i++) {
        const int length = table.lengths[i], value = table.values[i];
        const int size = dc ? value : value & 15;
        const int run = dc ? 0 : value == 0 ? HuffmanLookup::END_OF_BLOCK_RUN : value >> 4;
        if (size > 16 || length + size > valueBits) continue;
        for (int raw = 0; raw < (1 << size); raw++) {
            const int32_t extended = size == 0 ? 0 : raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
            const int total = length + size;
            const int first = ((table.codes[i] << size) | raw) << (valueBits - total);
            const int32_t entry = int32_t(uint32_t(extended) << 16) | (run << 8) | total;
            for (int k = 0; k < (1 << (valueBits - total)); k++) lookup->fast_value[first + k] = entry;
        }
    }
}

void buildLookup(const HuffmanTable& table, bool dc, HuffmanLookup* lookup) {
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

}  // namespace

JpegDecoder::JpegDecoder() {
    // Everything starts defined, whatever the file holds later.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // A table the file never defines has no codes.
    for (int i = 0; i < 3; i++) {
        buildLookup(dc_tables[i], true, &dc_lookup[i]);
        buildLookup(ac_tables[i], false, &ac_lookup[i]);
    }
    reset();
}

JpegDecoder::~JpegDecoder() { free_planes(); }

void JpegDecoder::reset() {
    dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
    max_h = max_v = 0;
    bit_buffer = 0;
    bit_count = 0;
    restart_interval = 0;
}

void JpegDecoder::getSize(int32_t* outWidth, int32_t* outHeight) const {
    *outWidth = width;
    *outHeight = height;
}

// ---- marker parsing ------------------------------------------------------

int JpegDecoder::read_byte() {
    if (pos < size) return data[pos++];
    return 0;
}

int JpegDecoder::read_word() {
    const int high = read_byte();
    return (high << 8) | read_byte();
}

bool JpegDecoder::fail(const char* reason) {
    if (failure_text[0] == '\0') std::snprintf(failure_text, sizeof failure_text, "%s", reason);
    return false;
}

int JpegDecoder::refuse(const char* reason) {
    fail(reason);
    return -1;
}

int JpegDecoder::open(const uint8_t* bytes, uint32_t byteCount) {
    data = bytes;
    size = bytes == nullptr ? 0 : byteCount;
    pos = 0;
    frame_seen = false;
    opened = false;
    scan_by_scan = false;
    frame_marker = 0;
    adobe_transform = -1;
    failure_text[0] = '\0';
    for (;;) {
        if (pos >= size) return refuse("the data ends before the first scan");
        pos++;  // the marker's 0xFF
        // Any number of further 0xFF may stand before the marker's code.
        while (pos < size && data[pos] == 0xFF) pos++;
        if (pos >= size) return refuse("the data ends before the first scan");
        const int marker = read_byte();
        switch (marker) {
        case JpegMarker::SOF0:
        case JpegMarker::SOF1:
        case JpegMarker::SOF2:
            if (frame_seen) return refuse("a second frame is not supported");
            if (!read_frame_header(marker)) return -1;
            break;
        case JpegMarker::DHT:
            if (!read_huffman_tables()) return -1;
            break;
        case JpegMarker::SOI:
            break;
        case JpegMarker::EOI:
            // Without a frame there is nothing to draw: a picture of 0 x 0.
            // With one, a picture of defined size and no scan data.
            if (!frame_seen) width = height = 0;
            scan_count = 0;
            opened = true;
            return 0;
        case JpegMarker::SOS:
            if (!read_scan_header()) return -1;
            choose_path();
            if (scan_by_scan && !scan_is_valid()) return refuse("the first scan's header is damaged");
            opened = true;
            return 0;
        case JpegMarker::DQT:
            read_quantisation_tables();
            break;
        case JpegMarker::DRI:
            read_restart_interval();
            break;
        case JpegMarker::APP14:
            read_adobe_segment();
            break;
        default: {
            if (const char* reason = unsupportedFrame(marker)) return refuse(reason);
            skip_segment();
            break;
        }
        }
    }
}

// A restart-interval segment: its length, then the interval in MCUs.
void JpegDecoder::read_restart_interval() {
    read_word();
    restart_interval = read_word();
}

// Steps over a segment by its length, never past the data.
void JpegDecoder::skip_segment() {
    const uint32_t lengthAt = pos;
    const uint32_t length = static_cast<uint32_t>(read_word());
    pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(lengthAt) + length, size));
}

bool JpegDecoder::read_frame_header(int marker) {
    frame_marker = marker;
    pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(pos) + 2, size));
    const int precision = read_byte();
    height = read_word();
    width = read_word();
    component_count = read_byte();
    if (precision == 12) return fail("12-bit samples are not supported");
    if (precision != 8) return fail("only 8-bit samples are supported");
    if (component_count == 4)
        return fail(adobe_transform == 2 ? "YCCK pictures are not supported" : "CMYK pictures are not supported");
    if (component_count < 1 || component_count > 3) return fail("a frame of 1 to 3 components is needed");
    if (width == 0 || height == 0) return fail("a picture without width or height is not supported");
    if (int64_t(width) * height > MAX_PIXELS) {
        std::snprintf(failure_text, sizeof failure_text, "too large: %d x %d pixels, at most %lld", int(width),
                      int(height), static_cast<long long>(MAX_PIXELS));
        return false;
    }
    for (int i = 0; i < component_count; i++) {
        component_id[i] = read_byte();
        component_sampling[i] = read_byte();
        component_h[i] = component_sampling[i] >> 4;
        component_v[i] = component_sampling[i] & 15;
        component_quant[i] = read_byte();
        // An MCU is at most 32 x 32 samples.
        if (component_h[i] < 1 || component_h[i] > 4 || component_v[i] < 1 || component_v[i] > 4)
            return fail("a sampling factor is outside 1 ... 4");
        if (component_quant[i] > 7) return fail("a quantisation table number is above 7");
        max_h = std::max(max_h, component_h[i]);
        max_v = std::max(max_v, component_v[i]);
    }
    // A lone component's factors are meaningless: its scan codes one block
    // per MCU, and there is nothing to upsample.
    if (component_count == 1) component_h[0] = component_v[0] = max_h = max_v = 1;
    frame_seen = true;
    return true;
}

bool JpegDecoder::read_huffman_tables() {
    int n = read_word() - 2;
    while (n > 0) {
        const int d = read_byte();
        const int tableClass = d >> 4, number = d & 15;
        if (tableClass > 1 || number > 2) return fail("a Huffman table of a class above 1 or a number above 2");
        HuffmanTable* table = tableClass == 0 ? &dc_tables[number] : &ac_tables[number];
        HuffmanLookup* lookup = tableClass == 0 ? &dc_lookup[number] : &ac_lookup[number];
        int counts[17] = {};
        int total = 0;
        for (int length = 1; length <= 16; length++) {
            counts[length] = read_byte();
            total += counts[length];
        }
        if (total > 256) return fail("a Huffman table has more than 256 codes");
        table->count = total;
        int i = 0;
        for (int length = 1; length <= 16; length++)
            for (int k = 0; k < counts[length]; k++) table->lengths[i++] = static_cast<uint8_t>(length);
        if (!assignCodes(table)) return fail("a Huffman table has more codes than its lengths allow");
        for (i = 0; i < total; i++) table->values[i] = static_cast<uint8_t>(read_byte());
        buildLookup(*table, tableClass == 0, lookup);
        n -= 17 + total;
    }
    return true;
}

void JpegDecoder::read_quantisation_tables() {
    int n = read_word() - 2;
    while (n > 0) {
        const int e = read_byte();
        n -= 1;
        int32_t* table = quant[e & 7];
        const bool wide = e >= 8;
        for (int k = 0; k < 64; k++) table[k] = wide ? read_word() : read_byte();
        n -= wide ? 128 : 64;
    }
}

void JpegDecoder::read_adobe_segment() {
    const uint32_t lengthAt = pos;
    const uint32_t length = static_cast<uint32_t>(read_word());
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(lengthAt) + length, size));
    // "Adobe", version, two flag words, then the transform.
    if (length >= 14 && end - pos >= 12 && std::memcmp(data + pos, "Adobe", 5) == 0) adobe_transform = data[pos + 11];
    pos = end;
}

bool JpegDecoder::read_scan_header() {
    if (!frame_seen) return fail("a scan comes before the frame header");
    read_word();
    scan_count = read_byte();
    if (scan_count < 1 || scan_count > 3) return fail("a scan of 1 to 3 components is needed");
    for (int i = 0; i < scan_count; i++) {
        scan_selector[i] = read_byte();
        const int tables = read_byte();
        scan_dc[i] = tables >> 4;
        scan_ac[i] = tables & 15;
        if (scan_dc[i] > 2 || scan_ac[i] > 2) return fail("a scan names a Huffman table above 2");
        scan_component[i] = -1;
        for (int k = component_count - 1; k >= 0; k--)
            if (component_id[k] == scan_selector[i]) scan_component[i] = k;
        if (scan_component[i] < 0) return fail("a scan names a component the frame lacks");
    }
    spectral_start = read_byte();
    spectral_end = read_byte();
    const int approximation = read_byte();
    approximation_high = approximation >> 4;
    approximation_low = approximation & 15;
    return true;
}

// The MCU-by-MCU decoding serves a sequential frame whose first scan holds
// all its components as Y, Cb and Cr (or grey).
void JpegDecoder::choose_path() {
    const bool sequential = frame_marker == JpegMarker::SOF0 || frame_marker == JpegMarker::SOF1;
    const bool rgb = component_count == 3 && adobe_transform == 0;
    scan_by_scan = !sequential || scan_count != component_count || rgb;
}

// ---- entropy-coded data --------------------------------------------------

namespace {

// The bit reader's state while a block is decoded, in locals of its own:
// kept in the decoder's fields, every coefficient stored could (for the
// compiler) change it.
//
// It reads ahead up to eight bytes, whole bytes at a time: which bytes it
// takes in depends on the data alone (a 0xFF drops the byte after it), so
// reading further ahead changes only when they arrive, and restart's
// arithmetic on the count drops the same bits.
struct BitReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    uint64_t buffer;
    int32_t count;

    // At least 57 valid bits afterwards.
    void fill() {
        if (count >= 0 && size - pos >= 8) {
            uint64_t word;
            std::memcpy(&word, data + pos, 8);
            word = __builtin_bswap64(word);
            const uint64_t inverted = ~word;
            // No 0xFF among the eight: they are all plain data bytes.
            if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
                const int taken = (64 - count) >> 3;
                buffer = taken == 8 ? word : (buffer << (8 * taken)) | (word >> (64 - 8 * taken));
                pos += uint32_t(taken);
                count += 8 * taken;
                return;
            }
        }
        while (count <= 56) {
            uint64_t b = 0;
            if (pos < size) {
                b = data[pos++];
                // The stuffed 0x00, or a restart marker's second byte.
                if (b == 0xFF && pos < size) pos++;
            }
            buffer = (buffer << 8) | b;
            count += 8;
        }
    }
};

// The value of the next code, or -1 for a code that is not in the table
// (16 bits are then used up, as when matching them one by one). For a
// value with a size part (all of a DC value, the low four bits of an AC
// value), `extra` gets the extended bits that follow the code; a DC size
// above 16 takes no bits and is left to the caller. One fill serves the
// code and, mostly, its bits.
inline uint32_t peekValueBits(const BitReader& bits) {
    return uint32_t(bits.buffer >> (bits.count - HuffmanLookup::VALUE_BITS)) & ((1u << HuffmanLookup::VALUE_BITS) - 1);
}

// The work of decodeValue once the bits are there, out of line: it is
// rare, and the look-up loops keep their registers.
struct LongValue {
    int32_t value;
    int32_t count;  // the bit count afterwards
    int32_t extra;
};

template <bool DC>
__attribute__((noinline)) LongValue decodeLongValue(uint64_t buffer, int32_t count, const HuffmanTable& table,
                                                    const HuffmanLookup& lookup) {
    const uint32_t peek = uint32_t(buffer >> (count - 16)) & 0xFFFF;
    int length, value;
    const uint16_t entry = lookup.fast[peek >> (16 - HuffmanLookup::FAST_BITS)];
    if (entry != 0) {
        length = entry >> 8;
        value = entry & 0xFF;
    } else {
        for (length = HuffmanLookup::FAST_BITS + 1; length <= 16; length++) {
            const int32_t code = static_cast<int32_t>(peek >> (16 - length));
            if (code <= lookup.maxcode[length]) break;
        }
        if (length > 16) return {-1, count - 16, 0};
        value = table.values[lookup.valptr[length] + static_cast<int32_t>(peek >> (16 - length)) -
                             lookup.mincode[length]];
    }
    const int s = DC ? value : value & 15;
    if (s == 0 || s > 16) return {value, count - length, 0};
    // At least 32 bits were there: the code's and these.
    count -= length + s;
    const uint32_t raw = uint32_t(buffer >> count) & ((1u << s) - 1);
    return {value, count, raw < (1u << (s - 1)) ? static_cast<int32_t>(raw) - (1 << s) + 1 : static_cast<int32_t>(raw)};
}

template <bool DC>
inline __attribute__((always_inline)) int decodeValue(BitReader& bits, const HuffmanTable& table,
                                                      const HuffmanLookup& lookup, int32_t* extra) {
    if (bits.count < 32) bits.fill();
    const LongValue result = decodeLongValue<DC>(bits.buffer, bits.count, table, lookup);
    bits.count = result.count;
    *extra = result.extra;
    return result.value;
}

// A block stored column by column (column * 8 + row), as the MCU step
// keeps `coefficients`: the transform's row pass then takes one column of
// all eight rows as one vector. Per coded position k: where it goes, and
// its row's bits for the row masks: the row's bit, and past the first
// column the same bit above it (<< 8) for the mask of those rows.
struct ColumnOrder {
    uint8_t position[64];
    uint16_t rowBits[64];
    constexpr ColumnOrder() : position(), rowBits() {
        for (int k = 0; k < 64; k++) {
            const int row = JPEG_ZIGZAG[k] >> 3, column = JPEG_ZIGZAG[k] & 7;
            position[k] = uint8_t(8 * column + row);
            rowBits[k] = uint16_t((1u << row) | (column != 0 ? 1u << (row + 8) : 0));
        }
    }
};
constexpr ColumnOrder COLUMN_ORDER;

}  // namespace

void JpegDecoder::decode_block(int c, int32_t coef[64]) { decode_into<false>(c, coef); }

// With ZEROS_KNOWN the array is `coefficients`, whose rows with non-zero
// values coefficient_rows names: only those need clearing.
template <bool ZEROS_KNOWN>
void JpegDecoder::decode_into(int c, int32_t* coef) {
    const int32_t* q = quant[scan_quant[c]];
    BitReader bits{data, size, pos, bit_buffer, bit_count};
    int32_t d;
    bool valid = true;
    const HuffmanLookup& dcLookup = dc_lookup[scan_dc[c]];
    // The one look-up takes at most VALUE_BITS bits; decodeValue fills
    // for itself.
    if (bits.count < HuffmanLookup::VALUE_BITS) bits.fill();
    const int32_t dcEntry = dcLookup.fast_value[peekValueBits(bits)];
    if (dcEntry != 0) {
        bits.count -= dcEntry & 0xFF;
        d = dcEntry >> 16;
    } else {
        const int s = decodeValue<true>(bits, dc_tables[scan_dc[c]], dcLookup, &d);
        // A DC size beyond what the bit reader can give counts as an invalid code.
        valid = s >= 0 && s <= 16;
    }
    if (valid) {
        if (ZEROS_KNOWN) {
            // Without values past the first column only that column (the
            // first eight) can hold any.
            // (Vector stores: a call of memset costs more here.)
            if (coefficient_ac_rows != 0)
                for (int i = 0; i < 64; i += 8) store(coef + i, Lanes{});
            else if (coefficient_rows != 0)
                store(coef, Lanes{});
        } else {
            std::memset(coef, 0, 64 * sizeof(int32_t));
        }
        dc_pred[c] = s32(u32(dc_pred[c]) + u32(d));
        coef[0] = s32(u32(dc_pred[c]) * u32(q[0]));
        unsigned rows = coef[0] != 0 ? 1u : 0u, acRows = 0;

        const HuffmanTable& ac = ac_tables[scan_ac[c]];
        const HuffmanLookup& acLookup = ac_lookup[scan_ac[c]];
        for (int k = 1; k <= 63;) {
            int32_t v;
            if (bits.count < HuffmanLookup::VALUE_BITS) bits.fill();
            const int32_t entry = acLookup.fast_value[peekValueBits(bits)];
            if (entry != 0) {
                bits.count -= entry & 0xFF;
                v = entry >> 16;
                k += (entry >> 8) & 0xFF;
            } else {
                const int rs = decodeValue<false>(bits, ac, acLookup, &v);
                if (rs <= 0) break;  // invalid, or end of block: the rest stays 0
                k += rs >> 4;
            }
            if (k > 63) break;
            const int32_t value = s32(u32(v) * u32(q[k]));
            if (ZEROS_KNOWN) {
                // A mask bit for a value that is 0 after all only costs a
                // shortcut of the transform.
                coef[COLUMN_ORDER.position[k]] = value;
                rows |= COLUMN_ORDER.rowBits[k];
            } else {
                const int at = JPEG_ZIGZAG[k];
                coef[at] = value;
                if (value != 0) {
                    rows |= 1u << (at >> 3);
                    if ((at & 7) != 0) acRows |= 1u << (at >> 3);
                }
            }
            k++;
        }
        if (ZEROS_KNOWN) acRows = rows >> 8;
        coefficient_rows = static_cast<uint8_t>(rows);
        coefficient_ac_rows = static_cast<uint8_t>(acRows);
    }
    pos = bits.pos;
    bit_buffer = bits.buffer;
    bit_count = bits.count;
}

void JpegDecoder::restart() {
    dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
    bit_count = (bit_count & ~7) - 8;
}

// ---- reconstruction ------------------------------------------------------

// The transform of a block stored column by column (see ColumnOrder),
// told which rows hold non-zero values (`rows`) and which of those have
// them past the first column (`acRows`), into 8 rows of `out` at `stride`.
// A block with at most its first value gives one value everywhere. Blocks
// with two rows or more past the first column take the vector
// form: the row pass on all rows at once, one transposition, the column
// pass on all columns at once. Sparser blocks take the row pass row by
// row, where an all-zero row gives zeros, a row with only its first value
// gives that value's one result eight times, and when only the first row
// is non-zero every column gives one value. Each way gives what the full
// formulas give.
namespace {

typedef uint32_t UnsignedLanes __attribute__((vector_size(32)));

inline void transpose(const Lanes (&in)[8], UnsignedLanes (&out)[8]) {
    Lanes pairs[8], quads[8];
    for (int i = 0; i < 8; i += 2) {
        pairs[i] = __builtin_shufflevector(in[i], in[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        pairs[i + 1] = __builtin_shufflevector(in[i], in[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        for (int j = 0; j < 2; j++) {
            quads[i + j] = __builtin_shufflevector(pairs[i + j], pairs[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            quads[i + j + 2] = __builtin_shufflevector(pairs[i + j], pairs[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
    // quads[0 ... 3] hold rows 0-3 of columns 0 and 4, 2 and 6, 1 and 5,
    // 3 and 7; quads[4 ... 7] rows 4-7 of the same.
    const int column[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; i++) {
        const Lanes& low = quads[column[i]];
        const Lanes& high = quads[4 + column[i]];
        out[i] = std::bit_cast<UnsignedLanes>(__builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11));
        out[i + 4] = std::bit_cast<UnsignedLanes>(__builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15));
    }
}

// What the transform gives everywhere for a block whose only non-zero
// value is its first: the row pass gives (2896 * dc) >> 11 across the
// first row, the column pass 2896 times that >> 15 everywhere.
inline int32_t flatSample(int32_t dc) { return s32(2896u * u32(s32(2896u * u32(dc)) >> 11)) >> 15; }

inline __attribute__((always_inline)) void fillRect(int32_t value, int32_t* buffer, int stride, int x0, int y0,
                                                    int w, int r) {
    const Lanes lanes = Lanes{} + value;
    for (int y = 0; y < r; y++) {
        int32_t* row = buffer + (y0 + y) * stride + x0;
        int x = 0;
        for (; x + 8 <= w; x += 8) store(row + x, lanes);
        for (; x < w; x++) row[x] = value;
    }
}

inline __attribute__((always_inline)) void idctColumnOrder(const int32_t* coef, int32_t* out, int stride,
                                                         unsigned rows, unsigned acRows) {
    if (acRows == 0 && (rows & ~1u) == 0) {
        fillRect(flatSample(coef[0]), out, stride, 0, 0, 8, 8);
        return;
    }
    if ((acRows & (acRows - 1)) != 0) {
        UnsignedLanes columns[8], passed[8];
        Lanes rowResults[8], results[8];
        for (int c = 0; c < 8; c++) columns[c] = std::bit_cast<UnsignedLanes>(load(coef + 8 * c));
        idct8Terms<11>(columns, rowResults);
        transpose(rowResults, passed);
        idct8Terms<15>(passed, results);
        for (int r = 0; r < 8; r++) store(out + r * stride, results[r]);
        return;
    }
    int32_t pass[64];
    for (int r = 0; r < 8; r++) {
        int32_t* result = pass + 8 * r;
        if ((acRows & (1u << r)) != 0) {
            idct8<11>(coef + r, 8, result, 1);
        } else {
            const int32_t v = (rows & (1u << r)) != 0 ? s32(2896u * u32(coef[r])) >> 11 : 0;
            for (int c = 0; c < 8; c++) result[c] = v;
        }
    }
    if ((rows & ~1u) == 0) {
        for (int c = 0; c < 8; c++) {
            const int32_t v = s32(2896u * u32(pass[c])) >> 15;
            for (int r = 0; r < 8; r++) out[stride * r + c] = v;
        }
        return;
    }
    for (int c = 0; c < 8; c++) idct8<15>(pass + c, 8, out + c, stride);
}

// A block in natural order to column order, with its row masks.
inline unsigned toColumnOrder(const int32_t* coef, int32_t* columns, unsigned* acRows) {
    unsigned rows = 0;
    *acRows = 0;
    for (int i = 0; i < 64; i++) {
        columns[8 * (i & 7) + (i >> 3)] = coef[i];
        if (coef[i] == 0) continue;
        rows |= 1u << (i >> 3);
        if ((i & 7) != 0) *acRows |= 1u << (i >> 3);
    }
    return rows;
}

}  // namespace

VECTOR_CLONES void JpegDecoder::idct_columns(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows) {
    idctColumnOrder(columns, out, 8, rows, acRows);
}

void JpegDecoder::idct(const int32_t coef[64], int32_t out[64]) {
    int32_t columns[64];
    unsigned acRows;
    const unsigned rows = toColumnOrder(coef, columns, &acRows);
    idct_columns(columns, out, rows, acRows);
}

namespace {

inline __attribute__((always_inline)) void upsampleBlock(const int32_t* block, int32_t* buffer, int stride, int x0,
                                                       int y0, int w, int r) {
    if (w == 8 && r == 8) {
        for (int y = 0; y < 8; y++) std::memcpy(buffer + (y0 + y) * stride + x0, block + 8 * y, 8 * sizeof(int32_t));
    } else if (w == 16 && r == 16) {
        upsampleDouble(block, buffer, stride, x0, y0);
    } else if (w == 16 && r == 8) {
        upsampleRect(block, buffer, stride, x0, y0, 16, 8);
    } else if (w == 8 && r == 16) {
        upsampleRect(block, buffer, stride, x0, y0, 8, 16);
    } else {
        upsampleRect(block, buffer, stride, x0, y0, w, r);
    }
}

}  // namespace

VECTOR_CLONES void JpegDecoder::upsample_block(const int32_t block[64], int32_t* buffer, int stride, int x0, int y0,
                                               int w, int r) {
    upsampleBlock(block, buffer, stride, x0, y0, w, r);
}

// One function for the whole MCU, so that each processor's version of the
// transform and the upsampling is inlined into it.
VECTOR_CLONES void JpegDecoder::decode_mcu(int slot) {
    int32_t block[64];
    const int left = slot * mcu_width;
    for (int c = 0; c < scan_count; c++) {
        const int h = scan_h[c], v = scan_v[c];
        for (int by = 0; by < v; by++) {
            for (int bx = 0; bx < h; bx++) {
                decode_into<true>(c, coefficients);
                const int x0 = left + block_edge_x[c][bx], w = block_edge_x[c][bx + 1] - block_edge_x[c][bx];
                const int y0 = block_edge_y[c][by], r = block_edge_y[c][by + 1] - y0;
                if (coefficient_ac_rows == 0 && (coefficient_rows & ~1u) == 0) {
                    // At most the DC value: the transform gives one value
                    // everywhere, and so does the upsampling.
                    fillRect(flatSample(coefficients[0]), component_buffer[c], GROUP_WIDTH, x0, y0, w, r);
                } else if (w == 8 && r == 8) {
                    // Samples at full size go straight to their place.
                    idctColumnOrder(coefficients, component_buffer[c] + y0 * GROUP_WIDTH + x0, GROUP_WIDTH,
                                    coefficient_rows, coefficient_ac_rows);
                } else {
                    idctColumnOrder(coefficients, block, 8, coefficient_rows, coefficient_ac_rows);
                    upsampleBlock(block, component_buffer[c], GROUP_WIDTH, x0, y0, w, r);
                }
            }
        }
    }
}

VECTOR_CLONES void JpegDecoder::convert_mcus(int mx, int count, int my, uint8_t* output) {
    const int x0 = mx * mcu_width, y0 = my * mcu_height;
    const int w = std::min(count * mcu_width, width - x0), h = std::min(mcu_height, height - y0);
    for (int r = 0; r < h; r++) {
        uint8_t* out = output + 3 * (size_t(y0 - output_first_row + r) * size_t(width) + size_t(x0));
        const int offset = r * GROUP_WIDTH;
        const int32_t *ys = component_buffer[0] + offset, *cbs = component_buffer[1] + offset,
                      *crs = component_buffer[2] + offset;
        // Whole groups of eight (all but the picture's last columns).
        const int whole = w & ~7;
        if (grey_output) {
            for (int c = 0; c < whole; c += 8) convertGreyEight(ys + c, out + 3 * c);
        } else {
            for (int c = 0; c < whole; c += 8) convertEight(ys + c, cbs + c, crs + c, out + 3 * c);
        }
        if (whole < w) convertRow(ys + whole, cbs + whole, crs + whole, out + 3 * whole, w - whole);
    }
}

void JpegDecoder::prepare_mcu_buffers(int components) {
    mcu_width = max_h * 8;
    mcu_height = max_v * 8;
    for (int32_t& sample : samples) sample = 128;
    // Components the picture lacks (a grey-scale picture) have no chrominance.
    for (int i = std::max(components, 1); i < 3; i++)
        std::fill(samples + COMPONENT_SAMPLES * i, samples + COMPONENT_SAMPLES * (i + 1), 0);
    for (int i = 0; i < 3; i++) component_buffer[i] = samples + COMPONENT_SAMPLES * i;
    grey_output = components <= 1;
}

void JpegDecoder::place_blocks(const int32_t* h, const int32_t* v, int components) {
    for (int c = 0; c < components; c++) {
        for (int i = 0; i <= h[c]; i++) block_edge_x[c][i] = mcu_width * i / h[c];
        for (int i = 0; i <= v[c]; i++) block_edge_y[c][i] = mcu_height * i / v[c];
    }
}

void JpegDecoder::convert_rgb_mcus(int mx, int count, int my, uint8_t* output) {
    const int x0 = mx * mcu_width, y0 = my * mcu_height;
    const int w = std::min(count * mcu_width, width - x0), h = std::min(mcu_height, height - y0);
    for (int r = 0; r < h; r++) {
        uint8_t* out = output + 3 * (size_t(y0 - output_first_row + r) * size_t(width) + size_t(x0));
        const int offset = r * GROUP_WIDTH;
        for (int c = 0; c < w; c++)
            for (int k = 0; k < 3; k++) out[3 * c + k] = saturate(component_buffer[k][offset + c] + 128);
    }
}

void JpegDecoder::decode(uint8_t* output) { decode_into_output(output, nullptr, nullptr); }

void JpegDecoder::decode_bands(uint8_t* band, BandSink sink, void* context) {
    if (sink != nullptr) decode_into_output(band, sink, context);
}

int32_t JpegDecoder::band_height() const { return max_v * 8; }

// After MCU row my: with a sink, the band holds that row's pixels, and the
// next row starts again at its top.
void JpegDecoder::finish_mcu_row(int my, uint8_t* output, BandSink sink, void* context) {
    if (sink == nullptr) return;
    const int first = my * mcu_height;
    sink(context, output, first, std::min(mcu_height, height - first));
    output_first_row = first + mcu_height;
}

void JpegDecoder::decode_into_output(uint8_t* output, BandSink sink, void* context) {
    if (!opened || output == nullptr || !frame_seen) return;
    output_first_row = 0;
    if (scan_by_scan) {
        decode_scan_by_scan(output, sink, context);
        return;
    }
    for (int i = 0; i < scan_count; i++) {
        for (int k = 0; k < component_count; k++) {
            if (component_id[k] == scan_selector[i]) {
                scan_h[i] = component_h[k];
                scan_v[i] = component_v[k];
                scan_quant[i] = component_quant[k];
                break;
            }
        }
    }
    prepare_mcu_buffers(scan_count);
    place_blocks(scan_h, scan_v, scan_count);
    std::memset(coefficients, 0, sizeof coefficients);
    coefficient_rows = coefficient_ac_rows = 0;

    const int across = (width + mcu_width - 1) / mcu_width;
    const int down = (height + mcu_height - 1) / mcu_height;
    const int group = GROUP_WIDTH / mcu_width;
    int n = 0;
    for (int my = 0; my < down; my++) {
        for (int mx = 0; mx < across; mx++) {
            const int slot = mx % group;
            decode_mcu(slot);
            n++;
            if (slot == group - 1 || mx == across - 1) convert_mcus(mx - slot, slot + 1, my, output);
            if (restart_interval > 0 && n >= restart_interval) {
                restart();
                n = 0;
            }
        }
        finish_mcu_row(my, output, sink, context);
    }
}

// One block of a coefficient plane (natural order) dequantised, turned
// to column order with its row masks, transformed and put in its
// rectangle, as decode_mcu does.
VECTOR_CLONES void JpegDecoder::reconstruct_block(const int16_t* coefficients, const int32_t* naturalQuant,
                                                  int32_t* buffer, int x0, int y0, int w, int r) {
    typedef int16_t Shorts __attribute__((vector_size(16)));
    Lanes rowValues[8];
    UnsignedLanes columnValues[8];
    for (int i = 0; i < 8; i++) {
        Shorts raw;
        std::memcpy(&raw, coefficients + 8 * i, sizeof raw);
        const UnsignedLanes wide = std::bit_cast<UnsignedLanes>(__builtin_convertvector(raw, Lanes));
        rowValues[i] = std::bit_cast<Lanes>(wide * std::bit_cast<UnsignedLanes>(load(naturalQuant + 8 * i)));
    }
    transpose(rowValues, columnValues);
    int32_t columns[64];
    Lanes any = {}, pastFirst = {};
    for (int i = 0; i < 8; i++) {
        const Lanes lanes = std::bit_cast<Lanes>(columnValues[i]);
        store(columns + 8 * i, lanes);
        const Lanes nonZero = lanes != 0;
        any |= nonZero;
        if (i > 0) pastFirst |= nonZero;
    }
    unsigned rows = 0, acRows = 0;
    for (int i = 0; i < 8; i++) {
        rows |= (any[i] != 0 ? 1u : 0u) << i;
        acRows |= (pastFirst[i] != 0 ? 1u : 0u) << i;
    }
    if (acRows == 0 && (rows & ~1u) == 0) {
        fillRect(flatSample(columns[0]), buffer, GROUP_WIDTH, x0, y0, w, r);
    } else if (w == 8 && r == 8) {
        idctColumnOrder(columns, buffer + y0 * GROUP_WIDTH + x0, GROUP_WIDTH, rows, acRows);
    } else {
        int32_t block[64];
        idctColumnOrder(columns, block, 8, rows, acRows);
        upsampleBlock(block, buffer, GROUP_WIDTH, x0, y0, w, r);
    }
}

// The coefficient planes of a picture read scan by scan, MCU by MCU, as
// decode_mcu and convert_mcus do for the scan they read.
void JpegDecoder::reconstruct(uint8_t* output, BandSink sink, void* context) {
    prepare_mcu_buffers(component_count);
    place_blocks(component_h, component_v, component_count);
    const bool rgb = component_count == 3 && adobe_transform == 0;
    const int across = (width + mcu_width - 1) / mcu_width;
    const int down = (height + mcu_height - 1) / mcu_height;
    const int group = GROUP_WIDTH / mcu_width;
    // The quantisation tables in the planes' natural order.
    int32_t naturalQuant[3][64];
    for (int c = 0; c < component_count; c++)
        for (int k = 0; k < 64; k++) naturalQuant[c][JPEG_ZIGZAG[k]] = plane_quant[c][k];
    for (int my = 0; my < down; my++) {
        for (int mx = 0; mx < across; mx++) {
            const int slot = mx % group, left = slot * mcu_width;
            for (int c = 0; c < component_count; c++) {
                const int h = component_h[c], v = component_v[c];
                for (int by = 0; by < v; by++) {
                    for (int bx = 0; bx < h; bx++) {
                        const size_t row = size_t(my) * size_t(v) + size_t(by);
                        const size_t column = size_t(mx) * size_t(h) + size_t(bx);
                        const int16_t* coefficients = planes[c] + (row * size_t(blocks_across[c]) + column) * 64;
                        const int x0 = block_edge_x[c][bx], x1 = block_edge_x[c][bx + 1];
                        const int y0 = block_edge_y[c][by], y1 = block_edge_y[c][by + 1];
                        reconstruct_block(coefficients, naturalQuant[c], component_buffer[c], left + x0, y0, x1 - x0,
                                          y1 - y0);
                    }
                }
            }
            if (slot < group - 1 && mx < across - 1) continue;
            if (rgb)
                convert_rgb_mcus(mx - slot, slot + 1, my, output);
            else
                convert_mcus(mx - slot, slot + 1, my, output);
        }
        finish_mcu_row(my, output, sink, context);
    }
}
