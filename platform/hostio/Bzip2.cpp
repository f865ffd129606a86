#include "Bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace HostIo {

namespace {

const int BLOCK_SIZE_900K = 9;
const size_t CHUNK = 1 << 16;
// bzip2 counts bytes in unsigned int; it is fed in slices no larger than this.
const size_t SLICE = 1u << 30;

unsigned int Slice(size_t left) { return static_cast<unsigned int>(std::min(left, SLICE)); }

}  // namespace

Bzip2Output::~Bzip2Output() { std::free(data); }

char* Bzip2Output::Release() {
    char* block = data;
    data = nullptr;
    size = 0;
    return block;
}

Bzip2Status Bzip2Decompress(const char* input, size_t size, size_t limit, Bzip2Output* output) {
    std::free(output->Release());
    if (size == 0) return Bzip2Status::Damaged;
    // Room for one byte past the limit, to see that it was passed, and the NUL.
    // Only the pages written are ever touched, so a small file costs little.
    size_t capacity = limit + 2;
    char* block = static_cast<char*>(std::malloc(capacity));
    if (block == nullptr) return Bzip2Status::NoMemory;
    size_t used = 0;
    size_t produced = 0;
    Bzip2Status result = Bzip2Status::Complete;
    while (used < size && result == Bzip2Status::Complete) {
        bz_stream stream{};
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
            result = Bzip2Status::NoMemory;
            break;
        }
        int status;
        do {
            stream.next_in = const_cast<char*>(input + used);
            stream.avail_in = Slice(size - used);
            unsigned int inputGiven = stream.avail_in;
            stream.next_out = block + produced;
            stream.avail_out = Slice(limit + 1 - produced);
            unsigned int outputGiven = stream.avail_out;
            status = BZ2_bzDecompress(&stream);
            used += inputGiven - stream.avail_in;
            produced += outputGiven - stream.avail_out;
            if (produced > limit) status = BZ_OUTBUFF_FULL;
            // All input used, room left for output, and no stream end: cut short.
            else if (status == BZ_OK && used == size && stream.avail_out != 0) status = BZ_UNEXPECTED_EOF;
        } while (status == BZ_OK);
        BZ2_bzDecompressEnd(&stream);
        if (status == BZ_OUTBUFF_FULL) {
            result = Bzip2Status::TooLarge;
        } else if (status == BZ_MEM_ERROR) {
            result = Bzip2Status::NoMemory;
        } else if (status != BZ_STREAM_END) {
            result = Bzip2Status::Damaged;
        }
    }
    if (result != Bzip2Status::Complete) {
        std::free(block);
        return result;
    }
    block[produced] = '\0';
    // Gives back the pages reserved but never written.
    char* fitted = static_cast<char*>(std::realloc(block, produced + 1));
    output->data = fitted != nullptr ? fitted : block;
    output->size = produced;
    return Bzip2Status::Complete;
}

bool Bzip2Compress(const std::string& plain, std::string* compressed) {
    bz_stream stream{};
    if (BZ2_bzCompressInit(&stream, BLOCK_SIZE_900K, 0, 0) != BZ_OK) return false;
    compressed->clear();
    stream.next_in = const_cast<char*>(plain.data());
    size_t inputLeft = plain.size();
    int status;
    char chunk[CHUNK];
    do {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = Slice(inputLeft);
            inputLeft -= stream.avail_in;
        }
        stream.next_out = chunk;
        stream.avail_out = CHUNK;
        status = BZ2_bzCompress(&stream, inputLeft == 0 && stream.avail_in == 0 ? BZ_FINISH : BZ_RUN);
        compressed->append(chunk, CHUNK - stream.avail_out);
    } while (status == BZ_RUN_OK || status == BZ_FINISH_OK);
    BZ2_bzCompressEnd(&stream);
    return status == BZ_STREAM_END;
}

}  // namespace HostIo
