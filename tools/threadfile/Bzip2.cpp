/*
 * Packs and unpacks whole strings by driving libbz2's streaming calls through a 64 KiB output
 * buffer on the stack. Each turn offers the library input, appends what it wrote to the result,
 * and goes on until the status says the stream ended or failed. The result string is cleared
 * before the input is read, so the two arguments must be different strings. After a failure it may
 * hold partial output.
 */
#include "Bzip2.h"

#include <bzlib.h>

namespace {

const int BLOCK_SIZE_900K = 9;
const size_t CHUNK = 1 << 16;

}  // namespace

bool Bzip2Compress(const std::string& plain, std::string* compressed) {
    bz_stream stream{};
    if (BZ2_bzCompressInit(&stream, BLOCK_SIZE_900K, 0, 0) != BZ_OK) return false;
    compressed->clear();
    stream.next_in = const_cast<char*>(plain.data());
    size_t inputLeft = plain.size();
    int status;
    char chunk[CHUNK];
    do {
        // bzip2 counts input in unsigned int; feed it in slices.
        if (stream.avail_in == 0 && inputLeft > 0) {
            unsigned int slice = inputLeft > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(inputLeft);
            stream.avail_in = slice;
            inputLeft -= slice;
        }
        stream.next_out = chunk;
        stream.avail_out = CHUNK;
        // BZ_FINISH is asked for only once every slice has been consumed, so the last data goes in
        // under BZ_RUN and a further turn ends the stream. Empty input finishes on the first turn.
        status = BZ2_bzCompress(&stream, inputLeft == 0 && stream.avail_in == 0 ? BZ_FINISH : BZ_RUN);
        compressed->append(chunk, CHUNK - stream.avail_out);
    } while (status == BZ_RUN_OK || status == BZ_FINISH_OK);
    BZ2_bzCompressEnd(&stream);
    return status == BZ_STREAM_END;
}

bool Bzip2Decompress(const std::string& compressed, std::string* plain) {
    plain->clear();
    size_t used = 0;
    if (compressed.empty()) return false;
    char chunk[CHUNK];
    while (used < compressed.size()) {
        bz_stream stream{};
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
        int status;
        do {
            size_t left = compressed.size() - used;
            unsigned int slice = left > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(left);
            stream.next_in = const_cast<char*>(compressed.data() + used);
            stream.avail_in = slice;
            stream.next_out = chunk;
            stream.avail_out = CHUNK;
            status = BZ2_bzDecompress(&stream);
            // Only the bytes bzip2 took are counted, so those after a stream's end stay for the
            // next stream in the outer loop.
            used += slice - stream.avail_in;
            plain->append(chunk, CHUNK - stream.avail_out);
            // All input used, room left for output, and no stream end: cut short.
            if (status == BZ_OK && used == compressed.size() && stream.avail_out != 0) status = BZ_UNEXPECTED_EOF;
        } while (status == BZ_OK);
        BZ2_bzDecompressEnd(&stream);
        if (status != BZ_STREAM_END) return false;
    }
    return true;
}
