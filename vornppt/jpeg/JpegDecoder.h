// JPEG decoder (Huffman coding, 8-bit samples: baseline, extended
// sequential and progressive) for a file held whole in memory. One decoder
// serves one picture: reset, open, getSize, decode. It never prints.
//
// A picture of one sequential scan that holds every component is decoded
// MCU by MCU as it is read, with no allocation. Every other picture
// (progressive, several scans, RGB) is read scan by scan into coefficient
// planes kept for the whole picture (JpegScanByScan.cpp) and then turned
// into pixels with the same transform, upsampling and colour conversion.
// JpegDecoder.cpp names the file of each stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "JpegBitReader.h"
#include "JpegHuffman.h"
#include "JpegSimd.h"

class JpegDecoder {
public:
    // Largest picture accepted, in pixels (16384 x 16384): the caller's
    // output then takes at most 768 MiB, and the coefficient planes of a
    // progressive picture at most 1.5 GiB more.
    static const int64_t MAX_PIXELS = int64_t(1) << 28;

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    void reset();
    // 0 once a start-of-scan marker or an end-of-image marker is reached
    // (before any frame the picture has no pixels: 0 x 0); -1 for data
    // that ends first or that this decoder cannot decode, with the reason
    // in failure().
    int open(const uint8_t* bytes, uint32_t byteCount);
    void getSize(int32_t* outWidth, int32_t* outHeight) const;
    // Fills width * height * 3 bytes of R, G, B, row after row. Does nothing
    // unless open succeeded (nor when the coefficient planes cannot be
    // allocated; failure() then says so).
    void decode(uint8_t* output);
    // Receives the picture's rows first ... first + count - 1, each
    // width * 3 bytes, one after the other from `pixels`.
    typedef void (*BandSink)(void* context, const uint8_t* pixels, int32_t first, int32_t count);
    // The same decoding into a band of band_height() rows (width *
    // band_height() * 3 bytes), handed to the sink each time it is full and
    // at the end: the whole picture never needs to be in memory.
    void decode_bands(uint8_t* band, BandSink sink, void* context);
    int32_t band_height() const;
    // Why open or decode failed, as a sentence fragment ("arithmetic coding
    // is not supported"); empty while nothing failed.
    const char* failure() const { return failure_text; }
    // The first damage decode met and decoded past ("premature end of
    // data", "corrupt data: 12 bytes skipped"); empty for a clean file.
    const char* warning() const { return warning_text; }
    // Decodes only the picture's top left cropWidth x cropHeight (at most
    // the picture, at least 1 x 1), keeping only that part's coefficients
    // and pixels: the output has that size, as getSize then says. Call it
    // after open, before decode.
    void crop(int32_t cropWidth, int32_t cropHeight);
    // At most this many scans are read; a file with more is refused.
    static const int MAX_SCANS = 1000;

    // The steps of decode.
    void decode_block(int c, int32_t coef[64]);
    // At a restart boundary: the predictors to 0 and the bit reader past
    // the restart marker the next interval follows. The number of
    // intervals lost before it (0 in a clean scan), or -1 when no restart
    // marker follows.
    int restart();
    // Decodes one MCU into the buffers at MCU `slot` of the group.
    void decode_mcu(int slot) { (this->*path->decode_mcu)(slot); }
    static void idct(const int32_t coef[64], int32_t out[64]);
    // Scales the 8 x 8 block to a w x r rectangle at (x0, y0) of a buffer
    // of the given stride, bilinearly within the block. Block samples lie
    // within +-2^16, as idct gives them; w and r are 8 ... 32.
    static void upsample_block(const int32_t block[64], int32_t* buffer, int stride, int x0, int y0,
                               int w, int r);
    // Converts `count` MCUs from mx on, held in the buffers from column 0.
    void convert_mcus(int mx, int count, int my, uint8_t* output) {
        (this->*path->convert_mcus)(mx, count, my, output);
    }
    // The two steps above, reconstruct_block and the transform, in each
    // code path's version (see JpegVector.h).
    void decode_mcu_baseline(int slot);
    void decode_mcu_sse2(int slot);
    void decode_mcu_avx2(int slot);
    void convert_mcus_baseline(int mx, int count, int my, uint8_t* output);
    void convert_mcus_sse2(int mx, int count, int my, uint8_t* output);
    void convert_mcus_avx2(int mx, int count, int my, uint8_t* output);
    static void reconstruct_block_baseline(const int16_t* coefficients, const int32_t* naturalQuant, int32_t* buffer,
                                           int x0, int y0, int w, int r);
    static void reconstruct_block_sse2(const int16_t* coefficients, const int32_t* naturalQuant, int32_t* buffer,
                                       int x0, int y0, int w, int r);
    static void reconstruct_block_avx2(const int16_t* coefficients, const int32_t* naturalQuant, int32_t* buffer,
                                       int x0, int y0, int w, int r);
    // JpegTransform.cpp: idct of a block stored column by column, with its
    // row masks.
    static void idct_columns_baseline(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows);
    static void idct_columns_sse2(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows);
    static void idct_columns_avx2(const int32_t* columns, int32_t* out, unsigned rows, unsigned acRows);
    // The code path of this picture's decoding, taken at reset.
    const JpegCodePath* path;
    // The same for a picture whose components are R, G and B. (Both count
    // the output's rows from output_first_row: 0 when the output is the
    // whole picture, the band's first row otherwise.)
    void convert_rgb_mcus(int mx, int count, int my, uint8_t* output);

    // The picture's size as decoded (the crop), and as the frame declares it.
    int32_t width;
    int32_t height;
    int32_t frame_width;
    int32_t frame_height;
    int32_t mcu_width;
    int32_t mcu_height;
    int32_t max_h;
    int32_t max_v;

    int32_t component_count;
    int32_t component_id[3];
    int32_t component_sampling[3];
    int32_t component_h[3];
    int32_t component_v[3];
    int32_t component_quant[3];

    int32_t scan_count;
    int32_t scan_selector[3];
    int32_t scan_ac[3];
    int32_t scan_dc[3];
    int32_t scan_h[3];
    int32_t scan_v[3];
    int32_t scan_quant[3];

    int32_t restart_interval;

    // The buffers hold a group of MCUs side by side, GROUP_WIDTH samples
    // wide (MCUs are 8 ... 32 wide), so that the conversion runs on whole
    // rows of them: one buffer per component, COMPONENT_SAMPLES each.
    static const int GROUP_WIDTH = 64;
    static const int COMPONENT_SAMPLES = GROUP_WIDTH * 32;
    int32_t samples[3 * COMPONENT_SAMPLES];
    int32_t* component_buffer[3];
    int32_t dc_pred[3];
    int32_t quant[8][64];
    HuffmanTable dc_tables[3];
    HuffmanTable ac_tables[3];

    const uint8_t* data;
    uint32_t pos;
    uint32_t size;
    // The MCU-by-MCU path's reader, between blocks, and the number of
    // restart markers it has passed.
    BitReader entropy;
    int32_t restart_count;

    // The lookups of dc_tables and ac_tables.
    HuffmanLookup dc_lookup[3];
    HuffmanLookup ac_lookup[3];
    // A frame header has been read; open has reached a scan (or the end).
    bool frame_seen;
    bool opened;
    // The frame's marker: JpegMarker::SOF0 (baseline), SOF1 (extended) or SOF2 (progressive).
    int32_t frame_marker;
    // The Adobe segment's colour transform (0: R, G, B), -1 without one.
    int32_t adobe_transform;

    // Read scan by scan into coefficient planes (see the top of the file).
    bool scan_by_scan;
    // Per scan component: its frame component. Spectral selection and
    // successive approximation of the scan.
    int32_t scan_component[3];
    int32_t spectral_start;
    int32_t spectral_end;
    int32_t approximation_high;
    int32_t approximation_low;
    // Per frame component: quantised coefficients, 64 per block in natural
    // order, blocks_across x blocks_down blocks (whole MCUs), in a mapping of
    // plane_bytes; its quantisation table as it stood at the component's
    // first scan.
    int16_t* planes[3];
    size_t plane_bytes[3];
    int32_t blocks_across[3];
    int32_t blocks_down[3];
    int32_t plane_quant[3][64];
    // Of a cropped picture, per frame component: for each block right of
    // the crop within its rows, which coefficients are non-zero (bit k for
    // natural position k), all that later scans need to be read;
    // outside_across such blocks a row.
    uint64_t* outside_masks[3];
    int32_t outside_across[3];
    bool plane_quant_taken[3];
    int32_t output_first_row;
    // Per component of the MCU step (the scan's, or the frame's when
    // reconstructing planes): the columns and rows where each of its
    // blocks' rectangles begins in the MCU, and where the last one ends.
    int32_t block_edge_x[3][5];
    int32_t block_edge_y[3][5];
    // No chrominance: convert_mcus gives R = G = B = Y + 128, as the full
    // conversion does with Cb = Cr = 0.
    bool grey_output;
    char failure_text[96];
    char warning_text[96];
    // Which tables the file has defined so far.
    bool dc_defined[3];
    bool ac_defined[3];
    bool quant_defined[8];
    // The three components are R, G and B (an Adobe segment says so, or
    // without one their ids are 'R', 'G', 'B').
    bool rgb_components;
    int32_t scans_read;
    // Kept between blocks: a block whose DC code is invalid leaves it as
    // the previous block left it. Stored column by column (column * 8 +
    // row). The masks name its rows that may hold non-zero values, and
    // those that may hold them past the first column.
    int32_t coefficients[64];
    // The tables of each scan component, while the MCU-by-MCU path runs.
    BlockTables scan_tables[3];
    uint8_t coefficient_rows;
    uint8_t coefficient_ac_rows;

private:
    // Where the marker loop stopped: at a scan header, at the end of the
    // picture (an end-of-image marker, or between scans a frame header),
    // at the end of the data, or at a segment that is refused (failure()
    // says why).
    enum class MarkerStop { SCAN, END, END_OF_DATA, REFUSED, SECOND_FRAME };

    // JpegMarkers.cpp
    int read_byte();
    int read_word();
    bool fail(const char* reason);
    int refuse(const char* reason);
    MarkerStop refused(const char* reason);
    MarkerStop read_markers(bool betweenScans);
    bool next_scan();
    bool read_frame_header(int marker);
    bool read_huffman_tables();
    void read_quantisation_tables();
    void read_restart_interval();
    void skip_segment();
    void read_adobe_segment();
    bool read_scan_header();
    void choose_path();
    bool scan_is_valid() const;
    const char* undefined_table() const;
    void warn(const char* what);
    void warn_skipped(uint32_t bytes);
    void end_scan(BitReader& bits);
    void read_to_end();
    void refuse_scan_count();

    // JpegDecoder.cpp
    void prepare_mcu_buffers(int components);
    void place_blocks(const int32_t* h, const int32_t* v, int components);
    void decode_into_output(uint8_t* output, BandSink sink, void* context);
    void finish_mcu_row(int my, uint8_t* output, BandSink sink, void* context);

    // JpegSequential.cpp
    void decode_sequential(uint8_t* output, BandSink sink, void* context);
    void flatten_mcu(int slot);
    BlockTables tables_of(int c) const;
    template <bool IN_COLUMN_ORDER>
    void decode_into(const BlockTables& tables, int c, int32_t* coef);

    // JpegScanByScan.cpp
    void decode_scan_by_scan(uint8_t* output, BandSink sink, void* context);
    bool allocate_planes();
    void free_planes();
    void decode_scan();
    typedef void (*BlockDecoder)(const struct ScanContext&, BitReader&, int16_t*);
    // Which units a scan has: blocks of one component, or MCUs.
    struct ScanUnits {
        bool single;
        int across;
        int64_t total;
    };
    template <BlockDecoder BLOCK>
    bool decode_units(const ScanContext* contexts, BitReader& bits, const ScanUnits& units);
    template <BlockDecoder BLOCK>
    static bool decode_unit_block(const ScanContext& context, BitReader& bits, int16_t* target);
    template <BlockDecoder BLOCK>
    bool decode_plane_block(const ScanContext& context, BitReader& bits, int c, size_t row, size_t column);
    void reconstruct(uint8_t* output, BandSink sink, void* context);
    template <SimdLevel L>
    static void reconstruct_block(const int16_t* coefficients, const int32_t* naturalQuant, int32_t* buffer, int x0,
                                  int y0, int w, int r);
    template <SimdLevel L>
    void decode_mcu_body(int slot);
    template <SimdLevel L>
    void convert_mcus_body(int mx, int count, int my, uint8_t* output);

};
