#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

int memory_read(void* user, uint8_t* dst, uint32_t len) {
    auto* in = static_cast<MemoryInput*>(user);
    size_t n = std::min<size_t>(len, in->data->size() - in->pos);
    if (n > 0) std::memcpy(dst, in->data->data() + in->pos, n);
    in->pos += n;
    in->read_sizes.push_back(static_cast<uint32_t>(n));
    return static_cast<int>(n);
}

namespace {

struct Collector {
    MemoryInput input;
    uint32_t elapsed_ms = 0;
    bool on_time = false;  // elapsed_ms follows the pictures' times
    std::vector<Picture> pictures;
};

int collect_read(void* user, uint8_t* dst, uint32_t len) {
    return memory_read(&static_cast<Collector*>(user)->input, dst, len);
}

void append_plane(Bytes* out, const uint8_t* plane, int stride, int w, int h) {
    for (int row = 0; row < h; ++row) out->insert(out->end(), plane + row * stride, plane + row * stride + w);
}

int collect_frame(void* user, const MpegFrame* frame) {
    Picture p;
    p.width = frame->width;
    p.height = frame->height;
    p.time_ms = frame->time_ms;
    int cw = (frame->width + 1) / 2, ch = (frame->height + 1) / 2;
    append_plane(&p.yuv, frame->y, frame->y_stride, frame->width, frame->height);
    append_plane(&p.yuv, frame->cb, frame->c_stride, cw, ch);
    append_plane(&p.yuv, frame->cr, frame->c_stride, cw, ch);
    auto* c = static_cast<Collector*>(user);
    if (c->on_time) c->elapsed_ms = p.time_ms;
    c->pictures.push_back(std::move(p));
    return 0;
}

uint32_t collect_elapsed(void* user) { return static_cast<Collector*>(user)->elapsed_ms; }

DecodeResult collect(Collector& c, const Bytes& stream) {
    c.input.data = &stream;
    MpegCallbacks callbacks{20, nullptr, collect_frame, collect_elapsed, collect_read};
    DecodeResult r;
    r.rc = mpeg_decode(&c, &callbacks);
    r.pictures = std::move(c.pictures);
    return r;
}

}  // namespace

DecodeResult decode_stream(const Bytes& stream, uint32_t elapsed_ms) {
    Collector c;
    c.elapsed_ms = elapsed_ms;
    return collect(c, stream);
}

DecodeResult decode_on_time(const Bytes& stream) {
    Collector c;
    c.on_time = true;
    return collect(c, stream);
}

bool start_code_at(const Bytes& b, size_t i, uint8_t code) {
    return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code;
}

size_t find_start_code(const Bytes& stream, uint8_t code, int n) {
    for (size_t i = 0; i + 4 <= stream.size(); ++i)
        if (start_code_at(stream, i, code) && n-- == 0) return i;
    return std::string::npos;
}

std::vector<int> picture_types(const Bytes& stream) {
    std::vector<int> types;
    for (size_t i = 0; i + 6 <= stream.size(); ++i)
        if (start_code_at(stream, i, 0x00)) types.push_back((stream[i + 5] >> 3) & 7);
    return types;
}

Bytes with_frame_rate_code(Bytes stream, int code) {
    for (size_t i = 0; i + 8 <= stream.size(); ++i)
        if (start_code_at(stream, i, 0xB3)) stream[i + 7] = static_cast<uint8_t>((stream[i + 7] & 0xF0) | code);
    return stream;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes SEQUENCE_END_CODE = {0, 0, 1, 0xB7};

void DecoderDeleter::operator()(MpegDecoder* d) const { std::free(d); }

DecoderPtr reader_over(MemoryInput* input) {
    DecoderPtr d(static_cast<MpegDecoder*>(std::calloc(1, sizeof(MpegDecoder))));
    d->read = memory_read;
    d->user = input;
    input_init(d.get());
    return d;
}

void BitWriter::put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (used == 0) out.push_back(0);
        if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> used);
        used = (used + 1) % 8;
    }
}

void BitWriter::put_bits(const char* bits) {
    for (const char* p = bits; *p; ++p)
        if (*p == '0' || *p == '1') put(static_cast<uint32_t>(*p - '0'), 1);
}

void BitWriter::align() {
    while (used != 0) put(0, 1);
}

void BitWriter::start_code(uint32_t code) {
    align();
    put(0x000001, 24);
    put(code & 0xFF, 8);
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string stream_path(const std::string& name) {
    return std::string(VORN_SOURCE_DIR) + "/tests/vornpeg/streams/" + name;
}

double psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

namespace {
// Every test binary decodes with the tables built, as the programs do.
const int tables_built = mpeg_init_tables();
}  // namespace
