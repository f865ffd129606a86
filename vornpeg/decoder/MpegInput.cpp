// Block input, stream-type detection and the system-stream packet parser.
#include <cstring>

#include "MpegDecoder.h"
#include "MpegSyntax.h"

namespace {

const int Z = MPEG_BLOCK_SIZE;

// Repeated sequence end codes from offset `from` (rounded up to a multiple
// of 4 after zero bytes) to the end of the block.
void fill_end_codes(MpegDecoder* d, int from) {
    int i = from;
    for (; i % 4 != 0; ++i) d->buffer[i] = 0;
    for (; i < Z; i += 4) {
        d->buffer[i] = 0x00;
        d->buffer[i + 1] = 0x00;
        d->buffer[i + 2] = 0x01;
        d->buffer[i + 3] = START_SEQUENCE_END & 0xFF;
    }
}

int minimum(int a, int b) { return a < b ? a : b; }

// One byte of a packet header, refilling whenever the parse has left the block.
uint32_t header_byte(MpegDecoder* d) {
    while (d->next >= Z) refill(d);
    return d->buffer[d->next++];
}

uint32_t header_word(MpegDecoder* d) {
    uint32_t high = header_byte(d);
    return (high << 8) | header_byte(d);
}

void pass_bytes(MpegDecoder* d, int count) { d->next += count; }

// After the delivered input ends, the reader must only see end codes; a
// system stream without its end code would otherwise feed the parser the
// filler forever and never show the video parser a whole end code.
bool past_end_of_input(const MpegDecoder* d) { return d->next >= d->data_end; }

// The rest of a video packet's header after its length. 0, 1 or -1 as the
// packet layer's results; the caller ignores them.
int parse_video_packet_header(MpegDecoder* d) {
    uint32_t b = header_byte(d);
    if ((b & 0xC0) == 0x80) {
        header_byte(d);
        pass_bytes(d, static_cast<int>(header_byte(d)));
        return 0;
    }
    while (b == 0xFF) b = header_byte(d);
    if (b >= 0x80) return -1;
    if (b >= 0x40) {
        header_byte(d);
        b = header_byte(d);
        if (b >= 0x40) return -1;
    }
    if (b >= 0x30) {
        pass_bytes(d, 9);
        return 0;
    }
    if (b >= 0x20) {
        pass_bytes(d, 4);
        return 0;
    }
    return b == 0x0F ? 0 : 1;
}

// Takes bytes up to the end of the next start code; false when the input
// ends first. Damage, or bytes between packs (Video CD sectors hold padding
// there), is passed over byte by byte.
bool find_start_code(MpegDecoder* d, uint32_t* code) {
    uint32_t c = 0xFFFFFFFFu;
    do {
        while (d->next >= Z) refill(d);
        if (past_end_of_input(d)) return false;
        c = (c << 8) | d->buffer[d->next++];
    } while ((c >> 8) != 0x000001);
    *code = c;
    return true;
}

void parse_packets(MpegDecoder* d) {
    for (;;) {
        uint32_t c;
        if (!find_start_code(d, &c)) {
            // Read the filler raw from here on: it holds whole end codes.
            d->system_stream = 0;
            d->limit = Z;
            return;
        }
        if (c == START_PACK) {
            pass_bytes(d, 8);
        } else if (c == START_FIRST_VIDEO_STREAM) {
            int length = static_cast<int>(header_word(d));
            d->packet_end = d->next + length;
            d->limit = minimum(d->packet_end, Z);
            parse_video_packet_header(d);
            return;
        } else if (c > START_PACK) {
            pass_bytes(d, static_cast<int>(header_word(d)));
        }
        // Anything else, the system stream's end code included, is passed
        // over: joined files and Video CDs go on with the next pack.
    }
}

}  // namespace

void input_init(MpegDecoder* d) {
    d->next = Z;
    d->limit = Z;
    d->packet_end = 0;
    refill(d);
}

void refill(MpegDecoder* d) {
    int n = d->read(d->user, d->buffer, Z);
    if (n < 0) n = 0;
    if (n > Z) n = Z;
    d->data_end = n;
    if (n < Z) fill_end_codes(d, n);
    d->next -= Z;
    if (d->system_stream) {
        if (d->packet_end > 0) d->packet_end -= Z;
        d->limit = minimum(d->packet_end, Z);
    }
}

int detect_stream_type(MpegDecoder* d) {
    uint32_t shift = 0xFFFFFFFFu;
    for (int i = d->next; i < Z; ++i) {
        shift = (shift << 8) | d->buffer[i];
        if (shift == START_SEQUENCE) return 0;
        if (shift == START_PACK || shift == START_FIRST_VIDEO_STREAM) {
            // Packets are parsed from the first byte on: the bit reader's
            // first byte comes through fetch.
            d->system_stream = 1;
            d->limit = d->next;
            d->packet_end = d->next;
            return 0;
        }
    }
    return MPEG_NOT_MPEG;
}

void fetch(MpegDecoder* d) {
    if (d->next < d->packet_end || !d->system_stream) {
        refill(d);
        return;
    }
    parse_packets(d);
    while (d->next >= Z) refill(d);
}

uint32_t next_start_code(MpegDecoder* d) {
    align_bits(d);
    while (d->bit_count < 32) take_byte(d);
    while (d->bits < START_PICTURE || d->bits > START_LAST) {
        if (d->next >= d->limit) fetch(d);
        d->bits = (d->bits << 8) | d->buffer[d->next];
        d->next += 1;
    }
    return d->bits;
}
