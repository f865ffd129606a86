// The scan-by-scan path: every scan (sequential or progressive, of one
// component or several) adds to coefficient planes that hold the whole
// picture; when the last scan is read, the planes become pixels with the
// transform, upsampling and colour stages, MCU by MCU.
//
// Where a scan's data runs out (a cut, a lost marker), the blocks up to the
// next restart marker keep what the earlier scans gave them.
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "JpegDecoder.h"
#include "JpegEntropy.h"
#include "JpegMarkers.h"
#include "JpegTransform.h"
#include "JpegUpsample.h"
#include "JpegZigzag.h"
#include "LargePages.h"

namespace {

// Zeroed memory for a coefficient plane, straight from the kernel: its
// pages are zero already, so nothing passes over them before the first
// scan. Null when refused.
int16_t* map_plane(size_t bytes) { return static_cast<int16_t*>(LargePages::MapZeroed(bytes)); }

}  // namespace

bool JpegDecoder::allocate_planes() {
    mcu_width = max_h * 8;
    mcu_height = max_v * 8;
    // The MCUs shown (all, unless cropped), and all the frame has.
    const size_t across = size_t((width + mcu_width - 1) / mcu_width);
    const size_t down = size_t((height + mcu_height - 1) / mcu_height);
    const size_t frameAcross = size_t((frame_width + mcu_width - 1) / mcu_width);
    for (int c = 0; c < component_count; c++) {
        blocks_across[c] = int32_t(across * size_t(component_h[c]));
        blocks_down[c] = int32_t(down * size_t(component_v[c]));
        plane_bytes[c] = size_t(blocks_across[c]) * size_t(blocks_down[c]) * 64 * sizeof(int16_t);
        planes[c] = map_plane(plane_bytes[c]);
        outside_across[c] = int32_t((frameAcross - across) * size_t(component_h[c]));
        if (outside_across[c] > 0)
            outside_masks[c] = new (std::nothrow) uint64_t[size_t(outside_across[c]) * size_t(blocks_down[c])]();
        if (planes[c] == nullptr || (outside_across[c] > 0 && outside_masks[c] == nullptr)) {
            std::snprintf(failure_text, sizeof failure_text, "no memory for the coefficients of a %d x %d picture",
                          int(width), int(height));
            return false;
        }
        plane_quant_taken[c] = false;
    }
    return true;
}

void JpegDecoder::free_planes() {
    for (int c = 0; c < 3; c++) {
        if (planes[c] != nullptr) munmap(planes[c], plane_bytes[c]);
        planes[c] = nullptr;
    }
    for (uint64_t*& masks : outside_masks) {
        delete[] masks;
        masks = nullptr;
    }
}

void JpegDecoder::decode_scan_by_scan(uint8_t* output, BandSink sink, void* context) {
    if (!allocate_planes()) {
        free_planes();
        return;
    }
    int scans = 0;
    do {
        if (++scans > MAX_SCANS) {
            refuse_scan_count();
            free_planes();
            return;
        }
        if (scan_is_valid()) decode_scan();
    } while (next_scan());
    reconstruct(output, sink, context);
    free_planes();
}

void JpegDecoder::decode_scan() {
    for (int i = 0; i < scan_count; i++) {
        const int c = scan_component[i];
        if (!plane_quant_taken[c]) {
            std::memcpy(plane_quant[c], quant[component_quant[c]], sizeof plane_quant[c]);
            plane_quant_taken[c] = true;
        }
    }
    BitReader bits{data, size, pos, 0, 0};
    int32_t predictors[3] = {};
    int32_t endOfBandRun = 0;
    ScanContext contexts[3];
    for (int i = 0; i < scan_count; i++) {
        ScanContext& context = contexts[i];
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
    ScanUnits units;
    units.single = scan_count == 1;
    units.across = units.single ? (((frame_width * component_h[first] + max_h - 1) / max_h) + 7) / 8
                                : (frame_width + mcu_width - 1) / mcu_width;
    const int unitsDown = units.single ? (((frame_height * component_v[first] + max_v - 1) / max_v) + 7) / 8
                                       : (frame_height + mcu_height - 1) / mcu_height;
    // Below a crop nothing is read.
    const int shownDown = units.single ? blocks_down[first] : blocks_down[first] / component_v[first];
    units.total = int64_t(units.across) * std::min(unitsDown, shownDown);
    bool ranOut = false;
    if (frame_marker != JpegMarker::SOF2)
        ranOut = decode_units<sequentialPlaneBlock>(contexts, bits, units);
    else if (spectral_start == 0)
        ranOut = approximation_high == 0 ? decode_units<dcFirstBlock>(contexts, bits, units)
                                         : decode_units<dcRefineBlock>(contexts, bits, units);
    else
        ranOut = approximation_high == 0 ? decode_units<acFirstBlock>(contexts, bits, units)
                                         : decode_units<acRefineBlock>(contexts, bits, units);
    if (ranOut) warn("premature end of data");
    if (unitsDown > shownDown) {
        // The rest of the scan is not read: on to the marker after it.
        uint32_t skipped = 0;
        while (ResynchroniseAtRestart(bits, 0, &skipped) >= 0) {
        }
        pos = bits.pos;
        return;
    }
    end_scan(bits);
}

// Block decoders that neither read nor change a block inside a run of
// ends of band: such a run's blocks can be passed at once.
template <void (*BLOCK)(const ScanContext&, BitReader&, int16_t*)>
constexpr bool SKIPS_END_OF_BAND_RUNS = false;
template <>
constexpr bool SKIPS_END_OF_BAND_RUNS<acFirstBlock> = true;

// The units of the scan, interval by interval, each block decoded by
// BLOCK; true when the data ran out. A unit the data does not reach keeps
// what the earlier scans gave it, and costs nothing.
template <JpegDecoder::BlockDecoder BLOCK>
bool JpegDecoder::decode_units(const ScanContext* contexts, BitReader& bits, const ScanUnits& units) {
    const int64_t interval = restart_interval > 0 ? restart_interval : units.total;
    bool ranOut = false;
    int expected = 0;
    int32_t& endOfBandRun = *contexts[0].endOfBandRun;
    for (int64_t start = 0; start < units.total; start += interval) {
        if (start > 0) {
            uint32_t skipped = 0;
            const int lost = ResynchroniseAtRestart(bits, expected, &skipped);
            warn_skipped(skipped);
            if (lost < 0) return true;
            if (lost > 0) warn("corrupt data: restart markers lost");
            start += lost * interval;
            expected = (expected + lost + 1) & 7;
            for (int i = 0; i < scan_count; i++) *contexts[i].dcPred = 0;
            endOfBandRun = 0;
            if (start >= units.total) break;
        }
        const int64_t end = std::min(start + interval, units.total);
        size_t ux = size_t(start % units.across), uy = size_t(start / units.across);
        for (int64_t unit = start; unit < end; unit++) {
            if constexpr (SKIPS_END_OF_BAND_RUNS<BLOCK>) {
                if (units.single && endOfBandRun > 0) {
                    // Blocks inside a run of ends of band of a first AC
                    // scan: nothing to read, nothing changes.
                    const int64_t passed = std::min(int64_t(endOfBandRun), end - unit);
                    endOfBandRun -= int32_t(passed);
                    unit += passed - 1;
                    ux += size_t(passed);
                    uy += ux / size_t(units.across);
                    ux %= size_t(units.across);
                    continue;
                }
            }
            // Every block needs a bit but those inside a run of ends of band.
            if (bits.drained() && endOfBandRun == 0) {
                ranOut = true;
                break;
            }
            if (units.single) {
                ranOut = !decode_plane_block<BLOCK>(contexts[0], bits, scan_component[0], uy, ux) || ranOut;
            } else {
                for (int i = 0; i < scan_count; i++) {
                    const int c = scan_component[i];
                    for (int by = 0; by < component_v[c]; by++) {
                        for (int bx = 0; bx < component_h[c]; bx++) {
                            const size_t row = uy * size_t(component_v[c]) + size_t(by);
                            const size_t column = ux * size_t(component_h[c]) + size_t(bx);
                            ranOut = !decode_plane_block<BLOCK>(contexts[i], bits, c, row, column) || ranOut;
                        }
                    }
                }
            }
            if (++ux == size_t(units.across)) {
                ux = 0;
                uy++;
            }
        }
    }
    return ranOut;
}

// Block (row, column) of component c's plane; right of a crop, where only
// which coefficients are non-zero is kept, a block with those as 1. False
// when the data ran out.
template <JpegDecoder::BlockDecoder BLOCK>
bool JpegDecoder::decode_plane_block(const ScanContext& context, BitReader& bits, int c, size_t row, size_t column) {
    if (column < size_t(blocks_across[c])) {
        int16_t* target = planes[c] + (row * size_t(blocks_across[c]) + column) * 64;
        __builtin_prefetch(target + 8 * 64, 1);
        __builtin_prefetch(target + 8 * 64 + 32, 1);
        return decode_unit_block<BLOCK>(context, bits, target);
    }
    uint64_t& mask = outside_masks[c][row * size_t(outside_across[c]) + column - size_t(blocks_across[c])];
    int16_t coefficients[64];
    for (int k = 0; k < 64; k++) coefficients[k] = int16_t((mask >> k) & 1);
    const bool decoded = decode_unit_block<BLOCK>(context, bits, coefficients);
    mask = 0;
    for (int k = 0; k < 64; k++) mask |= uint64_t(coefficients[k] != 0) << k;
    return decoded;
}

// One block of a scan; a block whose data runs out keeps what it held
// (near the data's end, where that can happen, it is copied first). False
// when the data ran out.
template <JpegDecoder::BlockDecoder BLOCK>
bool JpegDecoder::decode_unit_block(const ScanContext& context, BitReader& bits, int16_t* target) {
    if (!bits.nearEnd()) {
        BLOCK(context, bits, target);
        return true;
    }
    int16_t before[64];
    std::memcpy(before, target, sizeof before);
    BLOCK(context, bits, target);
    if (!bits.exhausted()) return true;
    std::memcpy(target, before, sizeof before);
    return false;
}

// One block of a coefficient plane (natural order) dequantised, turned
// to column order with its row masks, transformed and put in its
// rectangle, as decode_mcu does.
template <SimdLevel L>
VECTOR_BODY void JpegDecoder::reconstruct_block(const int16_t* coefficients, const int32_t* naturalQuant,
                                                  int32_t* buffer, int x0, int y0, int w, int r) {
    typedef int16_t Shorts __attribute__((vector_size(16)));
    Shorts raw[8];
    std::memcpy(raw, coefficients, sizeof raw);
    // A block of its first coefficient alone (smooth areas are made of
    // them) gives one value everywhere: known before it is dequantised.
    Shorts pastFirst16 = raw[0] & Shorts{0, -1, -1, -1, -1, -1, -1, -1};
    for (int i = 1; i < 8; i++) pastFirst16 |= raw[i];
    typedef uint64_t Halves __attribute__((vector_size(16)));
    const Halves orHalves = std::bit_cast<Halves>(pastFirst16);
    if ((orHalves[0] | orHalves[1]) == 0) {
        const int32_t dc = s32(u32(coefficients[0]) * u32(naturalQuant[0]));
        JpegTransform::fillRect(JpegTransform::flatSample(dc), buffer, GROUP_WIDTH, x0, y0, w, r);
        return;
    }
    Lanes rowValues[8];
    UnsignedLanes columnValues[8];
    for (int i = 0; i < 8; i++) {
        const UnsignedLanes wide = std::bit_cast<UnsignedLanes>(__builtin_convertvector(raw[i], Lanes));
        rowValues[i] = std::bit_cast<Lanes>(wide * std::bit_cast<UnsignedLanes>(load(naturalQuant + 8 * i)));
    }
    JpegTransform::transpose(rowValues, columnValues);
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
        JpegTransform::fillRect(JpegTransform::flatSample(columns[0]), buffer, GROUP_WIDTH, x0, y0, w, r);
    } else if (w == 8 && r == 8) {
        JpegTransform::idctColumnOrder<L>(columns, buffer + y0 * GROUP_WIDTH + x0, GROUP_WIDTH, rows, acRows);
    } else {
        int32_t block[64];
        JpegTransform::idctColumnOrder<L>(columns, block, 8, rows, acRows);
        JpegUpsample::upsampleBlock(block, buffer, GROUP_WIDTH, x0, y0, w, r);
    }
}

void JpegDecoder::reconstruct_block_baseline(const int16_t* coefficients, const int32_t* naturalQuant,
                                             int32_t* buffer, int x0, int y0, int w, int r) {
    reconstruct_block<SimdLevel::None>(coefficients, naturalQuant, buffer, x0, y0, w, r);
}
void JpegDecoder::reconstruct_block_sse2(const int16_t* coefficients, const int32_t* naturalQuant, int32_t* buffer,
                                         int x0, int y0, int w, int r) {
    reconstruct_block<SimdLevel::Sse2>(coefficients, naturalQuant, buffer, x0, y0, w, r);
}
VECTOR_AVX2 void JpegDecoder::reconstruct_block_avx2(const int16_t* coefficients, const int32_t* naturalQuant,
                                                     int32_t* buffer, int x0, int y0, int w, int r) {
    reconstruct_block<SimdLevel::Avx2>(coefficients, naturalQuant, buffer, x0, y0, w, r);
}

// The coefficient planes of a picture read scan by scan, MCU by MCU, as
// decode_mcu and convert_mcus do for the scan they read.
void JpegDecoder::reconstruct(uint8_t* output, BandSink sink, void* context) {
    prepare_mcu_buffers(component_count);
    place_blocks(component_h, component_v, component_count);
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
                        path->reconstruct_block(coefficients, naturalQuant[c], component_buffer[c], left + x0, y0,
                                                x1 - x0, y1 - y0);
                    }
                }
            }
            if (slot < group - 1 && mx < across - 1) continue;
            if (rgb_components)
                convert_rgb_mcus(mx - slot, slot + 1, my, output);
            else
                convert_mcus(mx - slot, slot + 1, my, output);
        }
        finish_mcu_row(my, output, sink, context);
    }
}
