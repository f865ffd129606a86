// The markers stage: the one marker loop, before the first scan and
// between scans, and the segments it reads (frame and scan headers,
// quantisation and Huffman tables, restart interval, Adobe colour).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "JpegDecoder.h"
#include "JpegMarkers.h"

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

// A frame header of any kind (the two markers within their range are not).
bool isFrame(int marker) {
    return marker >= JpegMarker::FIRST_SOF && marker <= JpegMarker::LAST_SOF && marker != JpegMarker::DHT &&
           marker != JpegMarker::DAC;
}

}  // namespace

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
    warning_text[0] = '\0';
    std::memset(dc_defined, 0, sizeof dc_defined);
    std::memset(ac_defined, 0, sizeof ac_defined);
    std::memset(quant_defined, 0, sizeof quant_defined);
    switch (read_markers(false)) {
    case MarkerStop::SCAN:
        choose_path();
        if (scan_by_scan && !scan_is_valid()) return refuse("the first scan's header is damaged");
        if (const char* reason = undefined_table()) return refuse(reason);
        entropy = BitReader{data, size, pos, 0, 0};
        opened = true;
        return 0;
    case MarkerStop::END:
        // Without a frame there is nothing to draw: a picture of 0 x 0.
        // With one, a picture of defined size and no scan data.
        if (!frame_seen) width = height = frame_width = frame_height = 0;
        scan_count = 0;
        opened = true;
        return 0;
    case MarkerStop::END_OF_DATA:
        return refuse("the data ends before the first scan");
    case MarkerStop::REFUSED:
    case MarkerStop::SECOND_FRAME:
        break;
    }
    return -1;
}

// A damaged header after the first scan, or a scan that uses a table never
// defined, ends the picture where it is, as damaged data does: the picture
// keeps what was read, with a warning. A second frame header fails it.
bool JpegDecoder::next_scan() {
    const MarkerStop stop = read_markers(true);
    if (stop == MarkerStop::REFUSED) {
        warn(failure_text);
        failure_text[0] = '\0';
    }
    if (stop == MarkerStop::END_OF_DATA) warn("premature end of data");
    if (stop != MarkerStop::SCAN) return false;
    if (const char* reason = undefined_table()) {
        warn(reason);
        return false;
    }
    return true;
}

// After the last scan: the markers up to the end of the picture, for what
// they say of the file (a second frame, an end before the end-of-image
// marker); the scans of a picture decoded MCU by MCU are passed over.
void JpegDecoder::read_to_end() {
    for (int scans = 1;; scans++) {
        const MarkerStop stop = read_markers(true);
        if (stop == MarkerStop::END_OF_DATA) warn("premature end of data");
        if (stop != MarkerStop::SCAN) return;
        if (scans == MAX_SCANS) {
            refuse_scan_count();
            return;
        }
        BitReader bits{data, size, pos, 0, 0};
        uint32_t skipped = 0;
        while (ResynchroniseAtRestart(bits, 0, &skipped) >= 0) {
        }
        pos = bits.pos;
    }
}

// After a scan's last unit: past any bytes the scan did not use, to the
// marker that follows it.
void JpegDecoder::end_scan(BitReader& bits) {
    if (bits.invalidCode) warn("corrupt data: invalid Huffman code");
    uint32_t skipped = 0;
    bits.nextMarker(&skipped);
    warn_skipped(skipped);
    pos = bits.pos;
}

void JpegDecoder::refuse_scan_count() {
    std::snprintf(failure_text, sizeof failure_text, "more than %d scans", MAX_SCANS);
}

void JpegDecoder::warn(const char* what) {
    if (warning_text[0] == '\0') std::snprintf(warning_text, sizeof warning_text, "%s", what);
}

void JpegDecoder::warn_skipped(uint32_t bytes) {
    if (bytes == 0 || warning_text[0] != '\0') return;
    std::snprintf(warning_text, sizeof warning_text, "corrupt data: %u bytes skipped", unsigned(bytes));
}

// Why the current scan cannot be decoded with the tables defined so far;
// null when it can. (The quantisation tables of a component are those of
// its first scan.)
const char* JpegDecoder::undefined_table() const {
    const bool progressive = frame_marker == JpegMarker::SOF2;
    const bool usesDc = !progressive || (spectral_start == 0 && approximation_high == 0);
    const bool usesAc = !progressive || spectral_start > 0;
    for (int i = 0; i < scan_count; i++) {
        if (usesDc && !dc_defined[scan_dc[i]]) return "a scan uses a DC Huffman table that is not defined";
        if (usesAc && !ac_defined[scan_ac[i]]) return "a scan uses an AC Huffman table that is not defined";
        if (!quant_defined[component_quant[scan_component[i]]])
            return "a component uses a quantisation table that is not defined";
    }
    return nullptr;
}

JpegDecoder::MarkerStop JpegDecoder::read_markers(bool betweenScans) {
    for (;;) {
        // Bytes before the marker (a segment length that is wrong, stray
        // data) are passed over to the next marker.
        const uint32_t from = pos;
        pos = FindMarker(data, size, pos);
        warn_skipped(pos - from);
        if (pos >= size) return MarkerStop::END_OF_DATA;
        pos++;  // the marker's 0xFF
        // Any number of further 0xFF may stand before the marker's code.
        while (pos < size && data[pos] == 0xFF) pos++;
        if (pos >= size) return MarkerStop::END_OF_DATA;
        const int marker = read_byte();
        // After the first scan no frame can follow: in a file damaged
        // before it, it is more of the damage and ends the picture.
        if (betweenScans && isFrame(marker)) {
            if (warning_text[0] != '\0') return MarkerStop::END;
            fail("two frame headers: a frame header follows a scan");
            return MarkerStop::SECOND_FRAME;
        }
        // Restart markers stand alone; outside a scan they say nothing.
        if (marker >= JpegMarker::RST0 && marker <= JpegMarker::RST7) continue;
        switch (marker) {
        case JpegMarker::SOF0:
        case JpegMarker::SOF1:
        case JpegMarker::SOF2:
            if (frame_seen) return refused("a second frame is not supported");
            if (!read_frame_header(marker)) return MarkerStop::REFUSED;
            break;
        case JpegMarker::DHT:
            if (!read_huffman_tables()) return MarkerStop::REFUSED;
            break;
        case JpegMarker::SOI:
            break;
        case JpegMarker::EOI:
            return MarkerStop::END;
        case JpegMarker::SOS:
            return read_scan_header() ? MarkerStop::SCAN : MarkerStop::REFUSED;
        case JpegMarker::DQT:
            read_quantisation_tables();
            break;
        case JpegMarker::DRI:
            read_restart_interval();
            break;
        case JpegMarker::APP14:
            // The colour transform is the frame's: taken before the first scan.
            if (betweenScans)
                skip_segment();
            else
                read_adobe_segment();
            break;
        default: {
            const char* reason = unsupportedFrame(marker);
            if (reason != nullptr && !betweenScans) return refused(reason);
            skip_segment();
            break;
        }
        }
    }
}

JpegDecoder::MarkerStop JpegDecoder::refused(const char* reason) {
    fail(reason);
    return MarkerStop::REFUSED;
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
    frame_width = width;
    frame_height = height;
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
        (tableClass == 0 ? dc_defined : ac_defined)[number] = true;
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
        if (!AssignHuffmanCodes(table)) return fail("a Huffman table has more codes than its lengths allow");
        for (i = 0; i < total; i++) table->values[i] = static_cast<uint8_t>(read_byte());
        BuildHuffmanLookup(*table, tableClass == 0, lookup);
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
        quant_defined[e & 7] = true;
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
    const bool idsSayRgb = component_id[0] == 'R' && component_id[1] == 'G' && component_id[2] == 'B';
    rgb_components = component_count == 3 && (adobe_transform == 0 || (adobe_transform < 0 && idsSayRgb));
    scan_by_scan = !sequential || scan_count != component_count || rgb_components;
}

// A scan the scan-by-scan path can read: distinct components; for a
// progressive frame a valid band (DC alone, or AC bands of one component)
// and approximation.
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
