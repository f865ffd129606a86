// The decoder's entry points, stream headers, runs, display order, timing and
// the dropping of late B pictures.
#include <cstdlib>
#include <cstring>

#include "LargePages.h"
#include "MpegDecoder.h"
#include "MpegSyntax.h"
#include "VlcTables.h"

namespace {

int no_picture_callback(void*) { return 0; }
int no_frame_callback(void*, const MpegFrame*) { return 0; }
uint32_t no_elapsed_callback(void*) { return 0; }
int no_read_callback(void*, uint8_t*, uint32_t) { return 0; }

// Extension and user data that follow a header are passed over by the next search.
void pass_extension_or_user_data(MpegDecoder* d) {
    uint32_t c = next_start_code(d);
    if (c == START_EXTENSION || c == START_USER_DATA) drop_start_code(d);
}

// A sequence extension right after the sequence header makes the stream
// MPEG-2, whose pictures this decoder would only turn into garbage.
bool sequence_extension_follows(MpegDecoder* d) {
    if (next_start_code(d) != START_EXTENSION) return false;
    drop_start_code(d);
    return peek_bits(d, 4) == SEQUENCE_EXTENSION_ID;
}

void read_matrix(MpegDecoder* d, uint8_t* matrix) {
    for (int i = 0; i < 64; ++i) matrix[i] = static_cast<uint8_t>(get_bits(d, 8));
}

int macroblocks(int pixels) { return (pixels + 15) / 16; }

uint32_t playing_time_ms(const MpegDecoder* d) {
    if (!d->rate_ms) return d->rate_start_ms;
    return d->rate_start_ms + static_cast<uint32_t>((uint64_t{d->rate_ms} * d->pictures_at_rate) / d->rate_frames);
}

void set_frame_rate(MpegDecoder* d, const FrameRate& rate) {
    if (rate.frames == d->rate_frames && rate.ms == d->rate_ms) return;
    d->rate_start_ms = playing_time_ms(d);
    d->pictures_at_rate = 0;
    d->rate_frames = rate.frames;
    d->rate_ms = rate.ms;
}

// 0, or MPEG_BAD_SIZE or MPEG_NOT_MPEG1.
int parse_sequence_header(MpegDecoder* d) {
    d->width = static_cast<int32_t>(get_bits(d, 12));
    d->height = static_cast<int32_t>(get_bits(d, 12));
    if (d->width == 0 || d->height == 0) return MPEG_BAD_SIZE;
    get_bits(d, 4);  // pel_aspect_ratio
    set_frame_rate(d, FRAME_RATES[get_bits(d, 4)]);
    get_bits(d, 18);  // bit_rate
    get_bit(d);       // marker
    get_bits(d, 10);  // vbv_buffer_size
    get_bit(d);       // constrained_parameters_flag
    if (get_bit(d))
        read_matrix(d, d->intra_matrix);
    else
        std::memcpy(d->intra_matrix, default_intra_matrix, 64);
    if (get_bit(d))
        read_matrix(d, d->non_intra_matrix);
    else
        std::memset(d->non_intra_matrix, 16, 64);
    build_quant_tables(d);
    if (sequence_extension_follows(d)) return MPEG_NOT_MPEG1;
    pass_extension_or_user_data(d);
    return 0;
}

void parse_group_header(MpegDecoder* d) {
    get_bits(d, 25);  // time code
    d->closed_group = static_cast<int32_t>(get_bit(d));
    get_bit(d);  // broken_link
    pass_extension_or_user_data(d);
}

void parse_picture_header(MpegDecoder* d) {
    get_bits(d, 10);  // temporal_reference
    d->picture_type = static_cast<int32_t>(get_bits(d, 3));
    get_bits(d, 16);  // vbv_delay
    if (d->picture_type == PICTURE_P || d->picture_type == PICTURE_B) {
        d->forward.full_pel = static_cast<int32_t>(get_bit(d));
        d->forward.f_code = static_cast<int32_t>(get_bits(d, 3));
    }
    if (d->picture_type == PICTURE_B) {
        d->backward.full_pel = static_cast<int32_t>(get_bit(d));
        d->backward.f_code = static_cast<int32_t>(get_bits(d, 3));
    }
    while (get_bit(d)) get_bits(d, 8);
    pass_extension_or_user_data(d);
}

// A run's buffers hold mb_width x mb_height macroblocks; a sequence header
// that needs other buffers ends the run, and the next run starts with them.
bool needs_new_buffers(const MpegDecoder* d) {
    return d->in_run && (macroblocks(d->width) != d->mb_width || macroblocks(d->height) != d->mb_height);
}

// Pictures this large are given huge pages where the host has them:
// prediction reads across many rows of two pictures at once, and with small
// pages each row pair is another translation to look up.
const size_t HUGE_PAGES_FROM = size_t{1} << 20;

uint8_t* allocate_picture_memory(size_t size) {
    if (size < HUGE_PAGES_FROM) return static_cast<uint8_t*>(std::malloc(size));
    const size_t whole = (size + LargePages::LARGE_PAGE - 1) & ~(LargePages::LARGE_PAGE - 1);
    void* data = std::aligned_alloc(LargePages::LARGE_PAGE, whole);
    if (data) LargePages::Advise(data, whole);
    return static_cast<uint8_t*>(data);
}

uint8_t* allocate_picture(const MpegDecoder* d, PlaneSet* planes) {
    size_t count = static_cast<size_t>(d->mb_count);
    uint8_t* data = allocate_picture_memory(count * 384 + 1);
    if (!data) return nullptr;
    // A picture predicted from a buffer that nothing was decoded into shows
    // black there, the same on every run.
    std::memset(data, 16, count * 256);
    std::memset(data + count * 256, 128, count * 128);
    planes->y = data;
    planes->cb = data + count * 256;
    planes->cr = data + count * 320;
    return data;
}

void free_picture(PlaneSet* planes) {
    std::free(planes->y);
    *planes = PlaneSet{};
}

int present_picture(MpegDecoder* d, const PlaneSet& planes, int32_t width, int32_t height) {
    MpegFrame frame;
    frame.width = width;
    frame.height = height;
    frame.y = planes.y;
    frame.cb = planes.cb;
    frame.cr = planes.cr;
    frame.y_stride = d->mb_width * 16;
    frame.c_stride = d->mb_width * 8;
    frame.time_ms = playing_time_ms(d);
    auto r = static_cast<int8_t>(d->on_frame(d->user, &frame));
    if (r != 0) return r;
    d->due_ms = d->get_elapsed(d->user);
    return 0;
}

// A B picture is late when the playing time at the last presentation has
// reached the picture after it.
bool b_picture_late(const MpegDecoder* d) {
    if (!d->rate_ms || d->due_ms < d->rate_start_ms) return false;
    return uint64_t{d->due_ms - d->rate_start_ms} * d->rate_frames >=
           uint64_t{d->pictures_at_rate + 1} * d->rate_ms;
}

}  // namespace

int mpeg_init_tables() {
    build_clamp_tables();
    if (!vlc_tables) vlc_tables = build_vlc_tables();
    return vlc_tables ? 0 : -1;
}

void mpeg_free_tables() {
    std::free(vlc_tables);
    vlc_tables = nullptr;
}

int mpeg_decode(void* user, const MpegCallbacks* callbacks) {
    if (!vlc_tables) return MPEG_NO_TABLES;
    if (!callbacks) return MPEG_NO_CALLBACKS;
    auto* d = static_cast<MpegDecoder*>(std::calloc(1, sizeof(MpegDecoder)));
    if (!d) return MPEG_NO_MEMORY;
    d->user = user;
    d->on_picture = callbacks->on_picture ? callbacks->on_picture : no_picture_callback;
    d->on_frame = callbacks->on_frame ? callbacks->on_frame : no_frame_callback;
    d->get_elapsed = callbacks->get_elapsed ? callbacks->get_elapsed : no_elapsed_callback;
    d->read = callbacks->read ? callbacks->read : no_read_callback;
    d->path = mpeg_code_path();
    std::memcpy(d->intra_matrix, default_intra_matrix, 64);
    std::memset(d->non_intra_matrix, 16, 64);
    build_quant_tables(d);

    input_init(d);
    int rc = detect_stream_type(d);
    while (rc == 0) {
        rc = next_picture_header(d);
        if (rc != 0) break;
        rc = decode_run(d);
        if (rc < 0 || d->stopped) break;
        rc = d->on_picture(d->user);
    }
    std::free(d);
    return rc;
}

int next_picture_header(MpegDecoder* d) {
    for (;;) {
        uint32_t c = next_start_code(d);
        drop_start_code(d);
        if (c == START_PICTURE) {
            parse_picture_header(d);
            return 0;
        }
        if (c == START_SEQUENCE) {
            const int rc = parse_sequence_header(d);
            if (rc != 0) return rc;
            if (needs_new_buffers(d)) return MPEG_END_OF_STREAM;
        } else if (c == START_GROUP) {
            parse_group_header(d);
        } else if (c == START_SEQUENCE_END) {
            return MPEG_END_OF_STREAM;
        }
    }
}

int decode_run(MpegDecoder* d) {
    d->mb_width = macroblocks(d->width);
    d->mb_height = macroblocks(d->height);
    d->mb_count = d->mb_width * d->mb_height;
    bool b_ok = allocate_picture(d, &d->b_frame) != nullptr;
    bool forward_ok = allocate_picture(d, &d->forward.reference) != nullptr;
    bool backward_ok = allocate_picture(d, &d->backward.reference) != nullptr;
    d->macroblocks = static_cast<MacroblockState*>(std::malloc(static_cast<size_t>(d->mb_count) * sizeof(MacroblockState)));
    int rc = b_ok && forward_ok && backward_ok && d->macroblocks ? 0 : MPEG_NO_MEMORY;
    d->in_run = 1;
    while (rc == 0) {
        rc = decode_picture(d);
        if (rc < 0) break;
        d->pictures_total += 1;
        d->pictures_at_rate += 1;
        rc = d->on_picture(d->user);
        if (rc != 0) {
            d->stopped = 1;
            break;
        }
        rc = next_picture_header(d);
    }
    // A stop asked for presents nothing more.
    if (rc == MPEG_END_OF_STREAM && !d->stopped && d->references_in_run > 0) {
        // The newest reference picture is the last in display order.
        const int r = present_picture(d, d->backward.reference, d->held_width, d->held_height);
        if (r < 0) rc = r;
    }
    d->references_in_run = 0;
    d->in_run = 0;
    free_picture(&d->b_frame);
    free_picture(&d->forward.reference);
    free_picture(&d->backward.reference);
    std::free(d->macroblocks);
    d->macroblocks = nullptr;
    d->current = PlaneSet{};
    return rc;
}

int decode_picture(MpegDecoder* d) {
    if (d->picture_type == PICTURE_B) {
        d->current = d->b_frame;
        if (d->drop_b) return 0;
        // A B picture of an open group whose past reference is not in the
        // input (the run began with its group) would show a blank picture
        // where it predicts from it: it is passed over.
        if (d->references_in_run < (d->closed_group ? 1 : 2)) return 0;
        if (b_picture_late(d)) {
            d->drop_b = 1;
            return 0;
        }
    } else {
        d->current = d->forward.reference;
        d->forward.reference = d->backward.reference;
        d->backward.reference = d->current;
        d->drop_b = 0;
    }
    start_macroblock_states(d);
    int rc;
    do rc = decode_slice(d);
    while (rc == SLICE_ENDED);
    conceal_lost_macroblocks(d);
    if (d->picture_type == PICTURE_B) return present_picture(d, d->b_frame, d->width, d->height);
    d->references_in_run += 1;
    const int32_t width = d->held_width;
    const int32_t height = d->held_height;
    d->held_width = d->width;
    d->held_height = d->height;
    // The reference decoded before this one comes next in display order.
    if (d->references_in_run == 1) return 0;
    return present_picture(d, d->forward.reference, width, height);
}
