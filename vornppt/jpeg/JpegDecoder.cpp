// The decoder's life (reset, open, decode) and its output: the picture
// whole, or band by band to a sink. The stages live beside it: markers
// (JpegMarkers.cpp), entropy decoding (JpegEntropy.h, JpegHuffman.cpp),
// transform (JpegTransform.h), upsampling (JpegUpsample.h), colour
// (JpegColour.h); the two paths that drive them are JpegSequential.cpp and
// JpegScanByScan.cpp.
#include "JpegDecoder.h"

#include <algorithm>
#include <cstring>

JpegDecoder::JpegDecoder() {
    // Everything starts defined, whatever the file holds later.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // A table the file never defines has no codes.
    for (int i = 0; i < 3; i++) {
        BuildHuffmanLookup(dc_tables[i], true, &dc_lookup[i]);
        BuildHuffmanLookup(ac_tables[i], false, &ac_lookup[i]);
    }
    reset();
}

JpegDecoder::~JpegDecoder() { free_planes(); }

void JpegDecoder::reset() {
    path = jpeg_code_path();
    dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
    max_h = max_v = 0;
    entropy = BitReader{};
    restart_interval = 0;
}

void JpegDecoder::getSize(int32_t* outWidth, int32_t* outHeight) const {
    *outWidth = width;
    *outHeight = height;
}

void JpegDecoder::crop(int32_t cropWidth, int32_t cropHeight) {
    if (!opened || !frame_seen) return;
    width = std::clamp(cropWidth, 1, frame_width);
    height = std::clamp(cropHeight, 1, frame_height);
}

void JpegDecoder::decode(uint8_t* output) { decode_into_output(output, nullptr, nullptr); }

void JpegDecoder::decode_bands(uint8_t* band, BandSink sink, void* context) {
    if (sink != nullptr) decode_into_output(band, sink, context);
}

int32_t JpegDecoder::band_height() const { return max_v * 8; }

void JpegDecoder::decode_into_output(uint8_t* output, BandSink sink, void* context) {
    if (!opened || output == nullptr || !frame_seen) return;
    output_first_row = 0;
    if (scan_by_scan)
        decode_scan_by_scan(output, sink, context);
    else
        decode_sequential(output, sink, context);
}

// After MCU row my: with a sink, the band holds that row's pixels, and the
// next row starts again at its top.
void JpegDecoder::finish_mcu_row(int my, uint8_t* output, BandSink sink, void* context) {
    if (sink == nullptr) return;
    const int first = my * mcu_height;
    sink(context, output, first, std::min(mcu_height, height - first));
    output_first_row = first + mcu_height;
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
