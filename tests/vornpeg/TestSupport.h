// Helpers shared by the decoder tests: streams in memory, decoded pictures,
// a bit writer for hand-made streams, and the reference decoders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../support/ChildProgram.h"
#include "../support/SimdLevels.h"
#include "../support/TemporaryFolder.h"
#include "MpegDecoder.h"

using Bytes = std::vector<uint8_t>;

// A picture as presented: cropped planes, chroma ceil(w/2) x ceil(h/2).
struct Picture {
    int width = 0;
    int height = 0;
    uint32_t time_ms = 0;
    Bytes yuv;
};

struct DecodeResult {
    int rc = 0;
    std::vector<Picture> pictures;
};

// Input for the decoder: a byte array handed out in reads.
struct MemoryInput {
    explicit MemoryInput(const Bytes* bytes = nullptr) : data(bytes) {}
    const Bytes* data;
    size_t pos = 0;
    std::vector<uint32_t> read_sizes;  // what each read delivered
};

int memory_read(void* user, uint8_t* dst, uint32_t len);

// Decodes through mpeg_decode; get_elapsed returns elapsed_ms always.
DecodeResult decode_stream(const Bytes& stream, uint32_t elapsed_ms = 0);
// Decodes as a player that keeps time exactly: get_elapsed returns the time
// of the picture presented last.
DecodeResult decode_on_time(const Bytes& stream);

// Whether a start code with this last byte begins at offset i.
bool start_code_at(const Bytes& stream, size_t i, uint8_t code);
// The offset of the n-th (from 0) start code with this last byte, or npos.
size_t find_start_code(const Bytes& stream, uint8_t code, int n = 0);
// Picture coding types in decode order.
std::vector<int> picture_types(const Bytes& stream);
// The stream with frame_rate_code in every sequence header set to code.
Bytes with_frame_rate_code(Bytes stream, int code);
// The streams one after the other, as cat joins files.
Bytes joined(std::initializer_list<Bytes> parts);
extern const Bytes SEQUENCE_END_CODE;

// A zeroed decoder record reading from input, after input_init.
struct DecoderDeleter {
    void operator()(MpegDecoder* d) const;
};
using DecoderPtr = std::unique_ptr<MpegDecoder, DecoderDeleter>;
DecoderPtr reader_over(MemoryInput* input);

class BitWriter {
public:
    void put(uint32_t value, int count);
    void put_bits(const char* bits);  // "0101..." (spaces ignored)
    void align();                     // zero bits up to a byte boundary
    void start_code(uint32_t code);   // aligns, then 00 00 01 code
    const Bytes& bytes() const { return out; }

private:
    Bytes out;
    int used = 0;  // bits used in the last byte
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& data);
std::string stream_path(const std::string& name);  // a committed test stream

double psnr(const Bytes& a, const Bytes& b);

// Decodings within its life take the given SIMD level.
class UsingSimd : public ScopedSimdLevel {
public:
    explicit UsingSimd(SimdLevel level) : ScopedSimdLevel(mpeg_use_simd, mpeg_simd_level(), level) {}
};

