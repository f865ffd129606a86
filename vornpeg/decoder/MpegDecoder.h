// The decoder's own record and the operations its units share.
#pragma once

#include <cstdint>

#include "Mpeg.h"
#include "MpegSimd.h"
#include "SimdLevel.h"

const int MPEG_BLOCK_SIZE = 2048;

const int MB_QUANT = 1;
const int MB_FORWARD = 2;
const int MB_BACKWARD = 4;
const int MB_INTRA = 8;
const int MB_PATTERN = 16;

// The last scan position of a sparse block: scan positions 0 ... 2 are the
// natural positions 0, 1 and 8 (first row, first column).
const int SPARSE_LAST = 2;

// An entry of the decoder's quant tables: a weight of 16 bits and the
// natural position of its scan position above it.
const int QUANT_NATURAL_SHIFT = 16;
inline uint32_t quant_entry(uint32_t weight, int natural) {
    return weight | (static_cast<uint32_t>(natural) << QUANT_NATURAL_SHIFT);
}
inline uint32_t quant_weight(uint32_t entry) { return entry & 0xFFFF; }
inline int quant_natural(uint32_t entry) { return static_cast<int>(entry >> QUANT_NATURAL_SHIFT); }

const int PICTURE_I = 1;
const int PICTURE_P = 2;
const int PICTURE_B = 3;
const int PICTURE_D = 4;

struct PlaneSet {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

struct MotionDirection {
    int32_t full_pel;
    int32_t f_code;
    PlaneSet reference;
    int32_t mv_x;
    int32_t mv_y;
};

// What a picture's decoding left at one macroblock: whether it was decoded
// from intact data, and how it was predicted, which its lost neighbours
// borrow.
struct MacroblockState {
    uint8_t decoded;
    uint8_t flags;      // MB_FORWARD, MB_BACKWARD, MB_INTRA
    int16_t vectors[4];  // forward x, y and backward x, y in half pels
};

struct MpegDecoder {
    uint32_t pictures_total;
    // Pictures handled since the current frame rate took effect, and the
    // playing time of the pictures before them: a rate change between
    // sequences times the rest at the new rate from where the old one ended.
    uint32_t pictures_at_rate;
    uint32_t rate_start_ms;
    uint32_t due_ms;  // get_elapsed at the last presentation
    int32_t drop_b;

    // Input positions are byte offsets from buffer[0]: a packet's end may lie
    // far beyond the block, and an offset can say so without a wild pointer.
    int32_t next;
    int32_t packet_end;
    int32_t limit;
    int32_t system_stream;
    uint32_t bits;
    int32_t bit_count;

    int (*on_picture)(void* user);
    int (*on_frame)(void* user, const MpegFrame* frame);
    uint32_t (*get_elapsed)(void* user);
    int (*read)(void* user, uint8_t* dst, uint32_t len);
    void* user;

    uint32_t rate_frames;
    uint32_t rate_ms;

    int32_t mb_address;
    int32_t mb_count;
    int32_t mb_increment;
    int32_t mb_flags;
    int32_t picture_type;
    int32_t width;
    int32_t height;
    int32_t mb_width;
    int32_t mb_height;
    int32_t mb_x;
    int32_t mb_y;
    int32_t dc_pred[3];

    PlaneSet b_frame;
    PlaneSet current;

    int32_t quantiser_scale;

    MotionDirection forward;
    MotionDirection backward;

    uint8_t intra_matrix[64];
    uint8_t non_intra_matrix[64];
    // By scan position: quantiser_scale x each matrix's entry with the
    // natural position (quant_entry), one load for both; inverse
    // quantisation takes one multiply. Kept by set_quantiser_scale and
    // build_quant_tables.
    uint32_t intra_quant[64];
    uint32_t non_intra_quant[64];

    // All zeros between macroblocks: decoding writes only the coefficients
    // it reads, and reconstruction clears what it used. Coefficients lie in
    // -2048 ... 2047, so 16 bits hold them and a vector register a row.
    int16_t blocks[6][64];

    uint8_t buffer[MPEG_BLOCK_SIZE];

    // Beyond the original record: what keeps every read and write in bounds.
    int32_t data_end;  // offset in buffer where the delivered bytes end
    int32_t in_run;    // picture buffers are allocated for mb_width x mb_height
    // Blocks of the current macroblock that hold coefficients (bit i = block
    // i), those whose only coefficient is the first one, and the others whose
    // coefficients lie within the first three of the scan.
    int32_t coded_blocks;
    int32_t dc_only_blocks;
    int32_t sparse_blocks;
    // Reference pictures decoded in this run: the newest is presented when
    // the next one is decoded, or when the run ends.
    int32_t references_in_run;
    int32_t held_width;   // the newest reference picture's size
    int32_t held_height;
    int32_t closed_group;  // B pictures may follow the first reference alone
    int32_t stopped;       // a callback's stop value ends every run
    // One per macroblock of the run's pictures, for the picture being decoded.
    MacroblockState* macroblocks;
    int32_t slice_first;  // the current slice's first macroblock
    // The level's prediction and reconstruction (MpegSimd.cpp), fixed for
    // the whole decoding.
    const MpegCodePath* path;
};

// ---- input (MpegInput.cpp) -----------------------------------------------

void input_init(MpegDecoder* d);
void refill(MpegDecoder* d);
int detect_stream_type(MpegDecoder* d);
void fetch(MpegDecoder* d);

// ---- bit reader ------------------------------------------------------------

inline void take_byte(MpegDecoder* d) {
    if (d->next >= d->limit) fetch(d);
    d->bits |= static_cast<uint32_t>(d->buffer[d->next]) << (24 - d->bit_count);
    d->next += 1;
    d->bit_count += 8;
}

// The whole bytes at buffer + next that bring count above 24, as one word:
// the bytes take_byte would take one by one. Needs four bytes before limit.
inline void fill_from_word(const uint8_t* p, uint32_t* bits, int* count, int32_t* next) {
    const uint32_t word = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                          (static_cast<uint32_t>(p[2]) << 8) | p[3];
    const int taken = (32 - *count) >> 3;
    const uint64_t kept = ~(0xFFFFFFFFFFFFFFFFull >> (*count + 8 * taken));  // the top bits of 64
    *bits |= (word >> *count) & static_cast<uint32_t>(kept >> 32);
    *next += taken;
    *count += 8 * taken;
}

inline void fill_bits(MpegDecoder* d) {
    if (d->next + 4 <= d->limit) {
        fill_from_word(d->buffer + d->next, &d->bits, &d->bit_count, &d->next);
        return;
    }
    while (d->bit_count <= 24) take_byte(d);
}

inline uint32_t peek_bits(MpegDecoder* d, int n) {
    if (d->bit_count < n) fill_bits(d);
    return d->bits >> (32 - n);
}

inline void skip_bits(MpegDecoder* d, int n) {
    d->bits <<= n;
    d->bit_count -= n;
}

inline uint32_t get_bits(MpegDecoder* d, int n) {
    uint32_t v = peek_bits(d, n);
    skip_bits(d, n);
    return v;
}

inline uint32_t get_bit(MpegDecoder* d) {
    if (d->bit_count == 0) fill_bits(d);
    uint32_t v = d->bits >> 31;
    skip_bits(d, 1);
    return v;
}

inline void align_bits(MpegDecoder* d) { skip_bits(d, d->bit_count % 8); }

uint32_t next_start_code(MpegDecoder* d);

inline void drop_start_code(MpegDecoder* d) {
    d->bits = 0;
    d->bit_count = 0;
}

// ---- control (MpegControl.cpp) ---------------------------------------------

int next_picture_header(MpegDecoder* d);
int decode_run(MpegDecoder* d);
int decode_picture(MpegDecoder* d);

// ---- slices and macroblocks (MpegSlice.cpp) ------------------------------

// What decode_slice found.
enum SliceResult : int {
    SLICE_PICTURE_DONE = 0,  // the picture's last macroblock is decoded
    SLICE_ENDED = 1,         // this slice ended or was abandoned: try the next
    SLICE_NONE = 2,          // the next start code is no slice's
};
// Decodes the next slice; the macroblocks it decodes from intact data are
// marked decoded in d->macroblocks, those an error may have reached are not.
int decode_slice(MpegDecoder* d);
// The quantiser scale and the tables made from it and the matrices.
void set_quantiser_scale(MpegDecoder* d, int32_t scale);
// The tables again, after a change of the matrices.
void build_quant_tables(MpegDecoder* d);
// Each false on an invalid code, which abandons the slice.
bool decode_address_increment(MpegDecoder* d);
bool decode_motion_vector(MpegDecoder* d, MotionDirection& dir);
bool decode_block(MpegDecoder* d, int i);
bool decode_macroblock(MpegDecoder* d);

// ---- concealment (MpegConceal.cpp) -----------------------------------------

// Marks every macroblock of the picture lost, before its slices.
void start_macroblock_states(MpegDecoder* d);
// Fills each lost macroblock of the current picture from the reference
// pictures, as its neighbours were predicted, or from the same place of the
// previous reference picture.
void conceal_lost_macroblocks(MpegDecoder* d);

// ---- prediction (MpegPredict.cpp) -----------------------------------------

// The prediction of the current macroblock, with level L's kernels.
template <SimdLevel L>
void predict(MpegDecoder* d);
// Kernel k (0 ... 7: 4 when averaging, + 2 for a vertical half pel, + 1 for
// a horizontal one) over a 16 x 16 luminance block, and over the 8 x 8 Cb
// and Cr blocks of a macroblock; source and destination share the stride.
void predict_luma_portable(int k, uint8_t* q, const uint8_t* p, int stride);
void predict_chroma_portable(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr,
                             int stride);
// Both directions of a bidirectional macroblock: forward kernel kf, then
// backward kernel kb (0 ... 3) averaged into it, in one pass.
struct ChromaBlocks {
    uint8_t* cb;
    uint8_t* cr;
};
struct ChromaSources {
    const uint8_t* cb;
    const uint8_t* cr;
};
void predict_luma_both_portable(int kf, int kb, uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride);
void predict_chroma_both_portable(int kf, int kb, ChromaBlocks q, ChromaSources pf, ChromaSources pb, int stride);
#if defined(__SSE2__)
// The same with SSE2, exactly.
void predict_luma_sse2(int k, uint8_t* q, const uint8_t* p, int stride);
void predict_chroma_sse2(int k, uint8_t* q_cb, const uint8_t* p_cb, uint8_t* q_cr, const uint8_t* p_cr, int stride);
void predict_luma_both_sse2(int kf, int kb, uint8_t* q, const uint8_t* pf, const uint8_t* pb, int stride);
void predict_chroma_both_sse2(int kf, int kb, ChromaBlocks q, ChromaSources pf, ChromaSources pb, int stride);
#endif

// ---- reconstruction (MpegReconstruct.cpp) --------------------------------

// All six blocks of the current macroblock, transformed and written out at
// level L; the coded ones are all zeros again afterwards.
template <SimdLevel L>
void reconstruct_blocks(MpegDecoder* d);
// Sets the blocks in mask (bit i = block i) to zeros.
void clear_blocks(MpegDecoder* d, int mask);
void build_clamp_tables();
