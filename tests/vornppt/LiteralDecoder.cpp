/*
 * Turns a JPEG byte stream into RGB pixels in two steps that share one Literal object. parse()
 * walks the marker segments, stores tables and frame data, and stops with pos on the first entropy
 * byte after the scan header, so decode() must run after it. For each MCU, decode() has block()
 * fill coef from the bit stream, literalIdct() turn it into signed samples, and literalUpsample()
 * stretch these into per-component MCU buffers, from which the colours are computed. The read
 * position, bit buffer, DC predictions and coefficients carry over from block to block.
 */
#include "LiteralDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Maps a coefficient's place in the stream to its row-major index: place 2 goes to index 8, row 1,
// column 0.
const int ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// 32-bit wrap-around arithmetic on signed values.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// Output column c sits at 8 * c / W in the block, the remainder fx weighting the right neighbour.
// With W = 16, c = 5 gives qx = 2 and fx = 8, halfway between columns 2 and 3. The last row and
// column are their own neighbours. Both steps truncate toward zero, so merging them into one
// division would change pixels.
void literalUpsample(const int32_t* b, int32_t* buffer, int stride, int x0, int y0, int W, int R) {
    for (int r = 0; r < R; r++) {
        for (int c = 0; c < W; c++) {
            const int qy = 8 * r / R, fy = 8 * r % R, qx = 8 * c / W, fx = 8 * c % W;
            const int nx = qx == 7 ? 7 : qx + 1, ny = qy == 7 ? 7 : qy + 1;
            const int32_t top = (b[8 * qy + qx] * (W - fx) + b[8 * qy + nx] * fx) / W;
            const int32_t bottom = (b[8 * ny + qx] * (W - fx) + b[8 * ny + nx] * fx) / W;
            buffer[(y0 + r) * stride + x0 + c] = (top * (R - fy) + bottom * fy) / R;
        }
    }
}

namespace {

// Entries are kept in order of rising code length, which huffman() relies on.
struct Table {
    int count = 0;
    uint16_t codes[256] = {};
    uint8_t lengths[256] = {};
    uint8_t values[256] = {};
};

struct Literal {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;
    int width = 0, height = 0, maxH = 0, maxV = 0, components = 0, scans = 0, restartInterval = 0;
    // These are indexed by order in the frame header, the next line's by order in the scan header;
    // decode() copies h, v and q across to sh, sv and sq.
    int id[3] = {}, h[3] = {}, v[3] = {}, q[3] = {};
    int selector[3] = {}, dc[3] = {}, ac[3] = {}, sh[3] = {}, sv[3] = {}, sq[3] = {};
    // Kept in stream order, not row-major.
    int quant[8][64] = {};
    Table dcTables[3], acTables[3];
    // Only the low bitCount bits are still unread; older bits above them are stale.
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    int32_t pred[3] = {};
    int32_t samples[3][1024];
    int32_t coef[64] = {};

    // Past the end this yields zeros, so callers need no check of their own.
    int byte() { return pos < size ? data[pos++] : 0; }
    int word() {
        // Read in its own statement because the operands of | have no fixed evaluation order.
        const int high = byte();
        return (high << 8) | byte();
    }

    void parse() {
        for (;;) {
            if (pos >= size) return;
            pos++;
            while (pos < size && data[pos] == 0xFF) pos++;  // fill bytes
            if (pos >= size) return;
            const int m = byte();
            if (m == 0xC0 || m == 0xC1) {
                // Skips the segment length and the sample precision.
                pos += 3;
                height = word();
                width = word();
                components = byte();
                for (int i = 0; i < components; i++) {
                    id[i] = byte();
                    const int s = byte();
                    h[i] = s >> 4;
                    v[i] = s & 15;
                    q[i] = byte();
                    maxH = std::max(maxH, h[i]);
                    maxV = std::max(maxV, v[i]);
                }
                // One component alone: one block per MCU, whatever its factors.
                if (components == 1) h[0] = v[0] = maxH = maxV = 1;
            } else if (m == 0xC4) {
                int n = word() - 2;
                while (n > 0) {
                    const int d = byte();
                    Table& t = (d >> 4) == 0 ? dcTables[d & 15] : acTables[d & 15];
                    int counts[17] = {};
                    t.count = 0;
                    for (int l = 1; l <= 16; l++) t.count += counts[l] = byte();
                    int i = 0;
                    for (int l = 1; l <= 16; l++)
                        for (int k = 0; k < counts[l]; k++) t.lengths[i++] = static_cast<uint8_t>(l);
                    // Codes count up within a length and double on moving to the next. With two
                    // codes of length 2 and one of length 3, they are 00, 01 and 100.
                    int code = 0;
                    for (int l = 1, k = 0; l <= 16; l++) {
                        for (int j = 0; j < counts[l]; j++) t.codes[k++] = static_cast<uint16_t>(code++);
                        code <<= 1;
                    }
                    for (i = 0; i < t.count; i++) t.values[i] = static_cast<uint8_t>(byte());
                    // A segment may hold several tables, each taking 1 + 16 bytes plus its values.
                    n -= 17 + t.count;
                }
            } else if (m == 0xD9) {
                return;
            } else if (m == 0xDA) {
                word();
                scans = byte();
                for (int i = 0; i < scans; i++) {
                    selector[i] = byte();
                    const int t = byte();
                    dc[i] = t >> 4;
                    ac[i] = t & 15;
                }
                pos += 3;
                return;
            } else if (m == 0xDB) {
                int n = word() - 2;
                while (n > 0) {
                    const int e = byte();
                    n -= 1;
                    for (int k = 0; k < 64; k++) quant[e & 7][k] = e >= 8 ? word() : byte();
                    n -= e < 8 ? 64 : 128;
                }
            } else if (m == 0xDD) {
                word();
                restartInterval = word();
            } else if (m != 0xD8) {
                // The length counts its own two bytes, so the jump starts from before word() moves
                // pos.
                const uint32_t at = pos;
                pos = at + static_cast<uint32_t>(word());
            }
        }
    }

    // Refills to at least 17 bits, then takes the highest unread one. The byte after an FF is
    // dropped, whether a stuffed zero or a marker code, so a restart marker enters the buffer as a
    // single FF byte. After the end of data, zero bits follow.
    int bit() {
        if (bitCount <= 16) {
            while (bitCount <= 16) {
                int b = 0;
                if (pos < size) {
                    b = data[pos++];
                    if (b == 0xFF && pos < size) pos++;
                }
                bitBuffer = (bitBuffer << 8) | static_cast<uint32_t>(b);
                bitCount += 8;
            }
        }
        bitCount--;
        return static_cast<int>((bitBuffer >> bitCount) & 1);
    }

    // Reads s bits, the lower half of the range standing for negatives: for s = 3, 101 is 5, but
    // 010 is 2 - 8 + 1 = -5. s must be at least 1, or the shift by s - 1 is undefined.
    int32_t extend(int s) {
        int32_t value = 0;
        for (int i = 0; i < s; i++) value = (value << 1) | bit();
        return value < (1 << (s - 1)) ? value - (1 << s) + 1 : value;
    }

    // i never moves back: once a length is exhausted it rests on the first longer entry. Returns
    // -1 when 16 bits match nothing; those bits stay consumed.
    int huffman(const Table& t) {
        int code = 0, i = 0;
        for (int length = 1; length <= 16; length++) {
            code = (code << 1) | bit();
            while (i < t.count && t.lengths[i] == length) {
                if (t.codes[i] == code) return t.values[i];
                i++;
            }
        }
        return -1;
    }

    void block(int c) {
        const int* qt = quant[sq[c]];
        const int s = huffman(dcTables[dc[c]]);
        // Leaves pred and coef untouched, so the caller transforms the preceding coefficients
        // again.
        if (s < 0 || s > 16) return;
        pred[c] = wrap(int64_t(pred[c]) + (s > 0 ? extend(s) : 0));
        coef[0] = wrap(int64_t(pred[c]) * qt[0]);
        for (int k = 1; k <= 63;) {
            const int rs = huffman(acTables[ac[c]]);
            // Covers both end of block (0) and no matching code (-1).
            if (rs <= 0) {
                for (; k <= 63; k++) coef[ZIGZAG[k]] = 0;
                return;
            }
            // High four bits are a run of zeros, low four the size of the value after it: 0x32
            // means three zeros, then a 2-bit value. 0xF0 gives 15 zeros plus a zero value, 16 in
            // all.
            const int r = rs >> 4, s2 = rs & 15;
            const int32_t value = s2 > 0 ? extend(s2) : 0;
            for (int z = 0; z < r && k <= 63; z++) coef[ZIGZAG[k++]] = 0;
            if (k > 63) return;
            // qt is indexed by k, as it is in stream order too. A 15-bit value times a 16-bit
            // factor still fits in 32 bits, so no wrap is needed.
            coef[ZIGZAG[k]] = value * qt[k];
            k++;
        }
    }

    static uint8_t sat(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

    std::vector<uint8_t> decode() {
        std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
        for (int i = 0; i < scans; i++) {
            for (int k = 0; k < components; k++) {
                if (id[k] == selector[i]) {
                    sh[i] = h[k];
                    sv[i] = v[k];
                    sq[i] = q[k];
                    break;
                }
            }
        }
        const int mw = maxH * 8, mh = maxV * 8;
        for (int i = 0; i < 3; i++)
            for (int32_t& sample : samples[i]) sample = i < scans || i == 0 ? 128 : 0;
        int n = 0;
        for (int my = 0; my < (height + mh - 1) / mh; my++) {
            for (int mx = 0; mx < (width + mw - 1) / mw; mx++) {
                for (int c = 0; c < scans; c++) {
                    for (int by = 0; by < sv[c]; by++) {
                        for (int bx = 0; bx < sh[c]; bx++) {
                            block(c);
                            int32_t b[64];
                            literalIdct(coef, b);
                            // Each rectangle ends where the next begins, even if the factors don't
                            // divide: mw = 32 with sh = 3 gives starts 0, 10, 21 and widths 10,
                            // 11, 11.
                            const int x0 = mw * bx / sh[c], y0 = mh * by / sv[c];
                            literalUpsample(b, samples[c], mw, x0, y0, mw * (bx + 1) / sh[c] - x0,
                                     mh * (by + 1) / sv[c] - y0);
                        }
                    }
                }
                // Clips MCUs that reach past the right or bottom edge of the picture.
                for (int r = 0; r < mh && my * mh + r < height; r++) {
                    for (int c = 0; c < mw && mx * mw + c < width; c++) {
                        const int32_t y = samples[0][r * mw + c], cb = samples[1][r * mw + c],
                                      cr = samples[2][r * mw + c];
                        uint8_t* p = &out[3 * (size_t(my * mh + r) * size_t(width) + size_t(mx * mw + c))];
                        // Factors are scaled by 4096. The division truncates toward zero before
                        // 128 is added, so adding it earlier would round negative sums
                        // differently.
                        p[0] = sat((4096 * y + 5742 * cr) / 4096 + 128);
                        p[1] = sat((4096 * y - 1409 * cb - 2924 * cr) / 4096 + 128);
                        p[2] = sat((4096 * y + 7257 * cb - 4 * cr) / 4096 + 128);
                    }
                }
                if (restartInterval > 0 && ++n >= restartInterval) {
                    pred[0] = pred[1] = pred[2] = 0;
                    // Drops the rest of the current byte, then the FF left by the restart marker:
                    // 19 unread bits become 16, then 8. bit() leaves at least 16, so this can't go
                    // negative.
                    bitCount = (bitCount & ~7) - 8;
                    n = 0;
                }
            }
        }
        return out;
    }
};

// One 8-point inverse transform. O, F, T and H come from the even inputs, L, M, A and D from the
// odd ones; outputs k and 7 - k differ only in the sign of the odd part. Sums are formed in 64
// bits and wrapped to 32 before the division or shift, so overflow is well defined.
void pass(const int32_t* x, int32_t* y, int shift) {
    auto m = [](int64_t a, int64_t b) { return a * b; };
    const int32_t L = wrap(m(3406, x[3]) + m(2276, x[5])), M = wrap(m(4017, x[1]) + m(799, x[7]));
    const int32_t A = wrap(m(799, x[1]) - m(4017, x[7])), D = wrap(m(3406, x[5]) - m(2276, x[3]));
    const int32_t O = wrap(m(2896, int64_t(x[0]) + x[4])), F = wrap(m(2896, int64_t(x[0]) - x[4]));
    const int32_t T = wrap(m(3784, x[2]) + m(1567, x[6])), H = wrap(m(1567, x[2]) - m(3784, x[6]));
    const int32_t V1 = wrap(41 * int64_t(wrap(int64_t(M) - L - A + D))) / 58;
    const int32_t V2 = wrap(41 * int64_t(wrap(int64_t(M) - L + A - D))) / 58;
    y[0] = wrap(int64_t(O) + T + L + M) >> shift;
    y[1] = wrap(int64_t(F) + H + V2) >> shift;
    y[2] = wrap(int64_t(F) - H + V1) >> shift;
    y[3] = wrap(int64_t(O) - T + A + D) >> shift;
    y[4] = wrap(int64_t(O) - T - A - D) >> shift;
    y[5] = wrap(int64_t(F) - H - V1) >> shift;
    y[6] = wrap(int64_t(F) + H - V2) >> shift;
    y[7] = wrap(int64_t(O) + T - L - M) >> shift;
}

}  // namespace

// Rows first, then columns; swapping them would change the rounding. A lone coef[0] of 800 gives
// 2896 * 800 >> 11 = 1131 across the first row, then 2896 * 1131 >> 15 = 99 everywhere, about an
// eighth. Results are centred on 0; decode() adds the 128.
void literalIdct(const int32_t coef[64], int32_t out[64]) {
    int32_t rows[64];
    for (int r = 0; r < 8; r++) pass(coef + 8 * r, rows + 8 * r, 11);
    for (int c = 0; c < 8; c++) {
        int32_t column[8], result[8];
        for (int r = 0; r < 8; r++) column[r] = rows[8 * r + c];
        pass(column, result, 15);
        for (int r = 0; r < 8; r++) out[8 * r + c] = result[r];
    }
}

// data is only borrowed and must outlive the call; width and height must not be null.
std::vector<uint8_t> decodeLiterally(const uint8_t* data, uint32_t size, int* width, int* height) {
    auto decoder = std::make_unique<Literal>();
    decoder->data = data;
    decoder->size = size;
    decoder->parse();
    *width = decoder->width;
    *height = decoder->height;
    return decoder->decode();
}
