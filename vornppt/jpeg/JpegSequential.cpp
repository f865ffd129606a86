// The MCU-by-MCU path: a sequential frame whose one scan holds every
// component, decoded and turned into pixels as it is read, with no
// allocation. Where the data runs out (a cut, a lost marker), the MCUs up
// to the next restart marker are flat grey, as an MCU of zero coefficients
// is.
#include <algorithm>
#include <cstring>

#include "JpegColour.h"
#include "JpegDecoder.h"
#include "JpegEntropy.h"
#include "JpegTransform.h"
#include "JpegUpsample.h"

using JpegTransform::fillRect;
using JpegTransform::flatSample;
using JpegTransform::idctColumnOrder;

void JpegDecoder::decode_block(int c, int32_t coef[64]) { decode_into<false>(tables_of(c), c, coef); }

BlockTables JpegDecoder::tables_of(int c) const {
    return {&dc_tables[scan_dc[c]], &dc_lookup[scan_dc[c]], &ac_tables[scan_ac[c]], &ac_lookup[scan_ac[c]],
            quant[scan_quant[c]]};
}

// With IN_COLUMN_ORDER the array is `coefficients`, kept column by column
// with its row masks.
template <bool IN_COLUMN_ORDER>
void JpegDecoder::decode_into(const BlockTables& tables, int c, int32_t* coef) {
    // The reader's buffer and count in locals of their own: kept in the
    // decoder's fields, every coefficient stored could (for the compiler)
    // change them.
    BitCursor bits(entropy);
    decodeSequentialBlock<IN_COLUMN_ORDER>(bits, tables, &dc_pred[c], coef, &coefficient_rows,
                                           &coefficient_ac_rows);
    bits.put();
}

int JpegDecoder::restart() {
    dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
    uint32_t skipped = 0;
    const int lost = ResynchroniseAtRestart(entropy, restart_count & 7, &skipped);
    warn_skipped(skipped);
    if (lost > 0) warn("corrupt data: restart markers lost");
    restart_count += lost + 1;
    return lost;
}

// An MCU whose data is lost: every sample 0, as zero coefficients give.
void JpegDecoder::flatten_mcu(int slot) {
    for (int c = 0; c < scan_count; c++)
        fillRect(0, component_buffer[c], GROUP_WIDTH, slot * mcu_width, 0, mcu_width, mcu_height);
}

// One function for the whole MCU, so that each processor's version of the
// transform and the upsampling is inlined into it.
template <SimdLevel L>
VECTOR_BODY void JpegDecoder::decode_mcu_body(int slot) {
    int32_t block[64];
    const int left = slot * mcu_width;
    for (int c = 0; c < scan_count; c++) {
        const int h = scan_h[c], v = scan_v[c];
        for (int by = 0; by < v; by++) {
            for (int bx = 0; bx < h; bx++) {
                decode_into<true>(scan_tables[c], c, coefficients);
                const unsigned rows = coefficient_rows, acRows = coefficient_ac_rows;
                const int x0 = left + block_edge_x[c][bx], w = block_edge_x[c][bx + 1] - block_edge_x[c][bx];
                const int y0 = block_edge_y[c][by], r = block_edge_y[c][by + 1] - y0;
                if (acRows == 0 && (rows & ~1u) == 0) {
                    // At most the DC value: the transform gives one value
                    // everywhere, and so does the upsampling.
                    fillRect(flatSample(coefficients[0]), component_buffer[c], GROUP_WIDTH, x0, y0, w, r);
                } else if (w == 8 && r == 8) {
                    // Samples at full size go straight to their place.
                    idctColumnOrder<L>(coefficients, component_buffer[c] + y0 * GROUP_WIDTH + x0, GROUP_WIDTH, rows,
                                    acRows);
                } else {
                    idctColumnOrder<L>(coefficients, block, 8, rows, acRows);
                    JpegUpsample::upsampleBlock(block, component_buffer[c], GROUP_WIDTH, x0, y0, w, r);
                }
            }
        }
    }
}

void JpegDecoder::decode_mcu_baseline(int slot) { decode_mcu_body<SimdLevel::None>(slot); }
void JpegDecoder::decode_mcu_sse2(int slot) { decode_mcu_body<SimdLevel::Sse2>(slot); }
VECTOR_AVX2 void JpegDecoder::decode_mcu_avx2(int slot) { decode_mcu_body<SimdLevel::Avx2>(slot); }

void JpegDecoder::decode_sequential(uint8_t* output, BandSink sink, void* context) {
    for (int i = 0; i < scan_count; i++) {
        const int k = scan_component[i];
        scan_h[i] = component_h[k];
        scan_v[i] = component_v[k];
        scan_quant[i] = component_quant[k];
        scan_tables[i] = tables_of(i);
    }
    prepare_mcu_buffers(scan_count);
    place_blocks(scan_h, scan_v, scan_count);
    std::memset(coefficients, 0, sizeof coefficients);
    coefficient_rows = coefficient_ac_rows = 0;

    entropy = BitReader{data, size, pos, 0, 0};
    restart_count = 0;

    const int across = (frame_width + mcu_width - 1) / mcu_width;
    const int down = (frame_height + mcu_height - 1) / mcu_height;
    // The rows below a crop are not read at all.
    const int shownDown = (height + mcu_height - 1) / mcu_height;
    const int group = GROUP_WIDTH / mcu_width;
    const int64_t total = int64_t(across) * down;
    // MCUs from `index` on up to `lostUntil` are lost; the next restart
    // marker is due before MCU `nextRestart`.
    int64_t index = 0, lostUntil = 0;
    bool ranOut = false;
    int64_t nextRestart = restart_interval > 0 ? restart_interval : total;
    for (int my = 0; my < shownDown; my++) {
        for (int mx = 0; mx < across; mx++, index++) {
            const int slot = mx % group;
            if (index == nextRestart) {
                const int lost = restart();
                lostUntil = lost < 0 ? total : index + int64_t(lost) * restart_interval;
                ranOut = ranOut || lost < 0;
                nextRestart = lost < 0 ? total : lostUntil + restart_interval;
            }
            if (index < lostUntil) {
                flatten_mcu(slot);
            } else if (entropy.drained()) {
                flatten_mcu(slot);
                ranOut = true;
            } else {
                decode_mcu(slot);
                if (entropy.exhausted()) {
                    flatten_mcu(slot);
                    ranOut = true;
                }
            }
            const bool shown = (mx - slot) * mcu_width < width;
            if (shown && (slot == group - 1 || mx == across - 1)) convert_mcus(mx - slot, slot + 1, my, output);
        }
        finish_mcu_row(my, output, sink, context);
    }
    if (ranOut) warn("premature end of data");
    if (shownDown < down) return;
    end_scan(entropy);
    read_to_end();
}
