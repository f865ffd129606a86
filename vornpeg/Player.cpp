// VORNPEG: plays one MPEG-1 video file straight onto the frame buffer,
// holding each picture until its presentation time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FrameOutput.h"
#include "Mpeg.h"
#include "ProgramEntry.h"
#include "vornapi.h"

namespace {

// The screen lives from the static constructors to the static destructors.
alignas(VornAPI::Screen) unsigned char screenStorage[sizeof(VornAPI::Screen)];
VornAPI::Screen* screen = nullptr;

void constructScreen() { screen = new (screenStorage) VornAPI::Screen(); }

void destroyScreen() {
    screen->~Screen();
    screen = nullptr;
}

struct PlayerState {
    int32_t started;
    int32_t start_ms;
    uint8_t* data;
    uint32_t pos;
    uint32_t size;
    uint8_t clamp[CLAMP_TABLE_SIZE];
};

uint32_t clock_ms() { return syscall_get_tick() * 10u; }

int on_picture(void*) { return 0; }

int on_frame(void* user, const MpegFrame* frame) {
    auto* state = static_cast<PlayerState*>(user);
    ScreenView view{screen->getFrameBuffer(), screen->getBitsPerPixel(), screen->getWidth(), screen->getHeight()};
    draw_frame(view, *frame, state->clamp);
    if (!state->started) {
        state->started = 1;
        state->start_ms = static_cast<int32_t>(clock_ms());
        return 0;
    }
    // The picture is already up; the wait keeps the next one from coming
    // early. It sleeps until just before the tick that ends it, then reads
    // the clock: the picture comes as soon as a busy wait would bring it.
    for (;;) {
        const uint32_t now = syscall_get_tick();
        const uint32_t elapsed = now * 10u - static_cast<uint32_t>(state->start_ms);
        if (elapsed >= frame->time_ms) return 0;
        syscall_sleep_until_tick(now + (frame->time_ms - elapsed + 9) / 10);
    }
}

uint32_t get_elapsed(void* user) {
    auto* state = static_cast<PlayerState*>(user);
    if (!state->started) return 0;
    return clock_ms() - static_cast<uint32_t>(state->start_ms);
}

int read_input(void* user, uint8_t* dst, uint32_t len) {
    auto* state = static_cast<PlayerState*>(user);
    uint32_t n = len < state->size - state->pos ? len : state->size - state->pos;
    if (n > 0) {
        std::memcpy(dst, state->data + state->pos, n);
        state->pos += n;
    }
    return static_cast<int>(n);
}

void release(vornapi_cmemoryinfo* info) {
    vornapi_cmemoryinfo_dispose(info);
    vornapi_cmemoryinfo_delete(info);
}

}  // namespace

const intptr_t ProgramConstructors[] = {-1, ListEntry(constructScreen), 0};
const intptr_t ProgramDestructors[] = {-1, ListEntry(destroyScreen), 0};

int ProgramMain(List<char*>* arguments) {
    if (arguments->size() < 1) {
        std::printf("usage: VORNPEG.EX2 [filename.mpg]\n");
        return -1;
    }
    const char* path = arguments->get(0);
    std::printf("loading %s...\n", path);
    vornapi_cmemoryinfo* info = vornapi_call_file_read_data(path, 0);
    if (info == nullptr || info->Size == 0) {
        std::printf("file read error\n");
        if (info != nullptr) release(info);
        return -1;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(info->Size));
    if (data == nullptr) {
        std::printf("memory allocate error\n");
        release(info);
        return -1;
    }
    std::memcpy(data, info->Data, info->Size);
    PlayerState state{};
    state.data = data;
    state.size = info->Size;
    release(info);
    build_clamp_table(state.clamp);
    std::fflush(stdout);

    MpegCallbacks callbacks{20, on_picture, on_frame, get_elapsed, read_input};
    mpeg_init_tables();
    const int result = mpeg_decode(&state, &callbacks);
    mpeg_free_tables();
    std::free(data);
    // A Video CD player refuses a Super Video CD the same way.
    if (result == MPEG_NOT_MPEG1) {
        std::printf("MPEG-2 video is not supported\n");
        return -1;
    }
    return 0;
}
