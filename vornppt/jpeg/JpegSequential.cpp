// The MCU-by-MCU path: a sequential frame whose one scan holds every
// component, decoded and turned into pixels as it is read, with no
// allocation. Its bit reader passes markers as data (see MarkerRule), and a
// restart drops the marker's bits by count.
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

namespace {

using SequentialReader = BitReader<MarkerRule::PassNextByte>;

}  // namespace

void JpegDecoder::decode_block(int c, int32_t coef[64]) { decode_into<false>(tables_of(c), c, coef); }

BlockTables JpegDecoder::tables_of(int c) const {
    return {&dc_tables[scan_dc[c]], &dc_lookup[scan_dc[c]], &ac_tables[scan_ac[c]], &ac_lookup[scan_ac[c]],
            quant[scan_quant[c]]};
}

// With IN_COLUMN_ORDER the array is `coefficients`, kept column by column
// with its row masks.
template <bool IN_COLUMN_ORDER>
void JpegDecoder::decode_into(const BlockTables& tables, int c, int32_t* coef) {
    // The reader's state in locals of its own: kept in the decoder's
    // fields, every coefficient stored could (for the compiler) change it.
    SequentialReader bits{data, size, pos, bit_buffer, bit_count};
    decodeSequentialBlock<IN_COLUMN_ORDER>(bits, tables, &dc_pred[c], coef, &coefficient_rows,
                                           &coefficient_ac_rows);
    pos = bits.pos;
    bit_buffer = bits.buffer;
    bit_count = bits.count;
}

void JpegDecoder::restart() {
    dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
    bit_count = (bit_count & ~7) - 8;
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
                    idctColumnOrder(coefficients, component_buffer[c] + y0 * GROUP_WIDTH + x0, GROUP_WIDTH, rows,
                                    acRows);
                } else {
                    idctColumnOrder(coefficients, block, 8, rows, acRows);
                    JpegUpsample::upsampleBlock(block, component_buffer[c], GROUP_WIDTH, x0, y0, w, r);
                }
            }
        }
    }
}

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
