// The operating-system services every program reaches: start-up, memory,
// console, clock, files, shared memory, processes, messages, keyboard server
// and the frame-buffer screen. Paths are paths of the virtual disk.
#pragma once

#include <cstdint>

#include "List.h"

// ---- start-up ------------------------------------------------------------

typedef void (*VornListFunction)();
typedef int (*VornMainFunction)(List<char*>* arguments);

// Sets up the program's heap of `size` bytes; the first call of a program.
void vornapi_initialize_memory(uint32_t size);
// Remembers the static-constructor list (-1, functions..., 0).
void setConstructorList(const intptr_t* list);
// Calls every function of a -1 ... 0 framed list in order.
void invokeFuncList(const intptr_t* list);
// Builds the argument list (arguments only, not the program's name), calls
// main once and returns its result.
int user_start_impl(VornMainFunction main);

// ---- console and clock ---------------------------------------------------

// The kernel's console print call (number 61): NUL-terminated text.
void syscall_print(const char* text);
// Ticks of 10 ms since an arbitrary start; never goes backwards.
uint32_t syscall_get_tick();
// Sleeps until just before tick `tick` begins, so that a caller reading the
// clock after it sees the tick change in time; returns at once when it is
// that close already or the tick has come. Nothing is spent while asleep.
void syscall_sleep_until_tick(uint32_t tick);
// Clear the console and move its cursor; does nothing unless it is a terminal.
void syscall_clear_screen();
void syscall_set_cursor(int column, int row);

// ---- memory records ------------------------------------------------------

struct vornapi_cmemoryinfo {
    uint32_t Handle;
    uint32_t Owner;
    uint32_t Size;
    void* Data;
    // The library's own bookkeeping: how Data was obtained.
    uint32_t kind;
};

// A zeroed record.
vornapi_cmemoryinfo* vornapi_cmemoryinfo_new();
// Creates a shared block of `size` bytes and maps it; non-zero on success.
int vornapi_cmemoryinfo_create(vornapi_cmemoryinfo* record, uint32_t size, int flags);
// Maps the shared block named by record->Handle (record->Size bytes); non-zero on success.
int vornapi_cmemoryinfo_map(vornapi_cmemoryinfo* record);
// Unmaps or frees what the record holds; the record itself stays.
void vornapi_cmemoryinfo_dispose(vornapi_cmemoryinfo* record);
// Frees the record.
void vornapi_cmemoryinfo_delete(vornapi_cmemoryinfo* record);

// ---- files ---------------------------------------------------------------

// The whole file, or null when it cannot be read.
vornapi_cmemoryinfo* vornapi_call_file_read_data(const char* path, int flags);
// The bzip2-decompressed file, or null when unreadable, invalid or truncated.
vornapi_cmemoryinfo* vornapi_call_file_decompress_bz2_file(const char* path, int flags);

// A directory listing: a 32-bit entry count, then that many entries.
struct VornDirectoryEntry {
    char name[24];  // NUL-terminated; longer names are not listed
};
static_assert(sizeof(VornDirectoryEntry) == 24);
// The folder's entries (without "." and ".."), sorted by name; null when it
// is not a readable folder.
vornapi_cmemoryinfo* vornapi_call_file_read_directory(const char* path, int flags);

// ---- processes -----------------------------------------------------------

// Starts the program named by the first word of `commandLine`; the other
// words are its arguments. 0 once it has started; it is not waited for.
int vornapi_call_process_execute_file(const char* commandLine, int flags);

struct VornProcessRecord {
    char name[32];
    uint32_t tid;
    uint32_t reserved[3];
};
static_assert(sizeof(VornProcessRecord) == 48);

uint32_t syscall_get_tid();
// Takes a snapshot of the process list for syscall_read_ps_dump.
int syscall_set_ps_dump();
// 0 and the next record of the snapshot, non-zero when none is left.
int syscall_read_ps_dump(void* record);

// ---- messages and the keyboard server ------------------------------------

struct MessageInfo {
    uint32_t header;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg3;
    uint32_t sender;
    char string[128];
};

namespace VornAPI {
namespace Message {
const uint32_t NOT_RUNNING = 0xFFFFFFFFu;
// Thread id of the running program with this file name, or NOT_RUNNING.
uint32_t lookupMainThread(const char* programName);
// Fills a record; a null string leaves it empty.
void create(MessageInfo* message, uint32_t header, uint32_t arg1, uint32_t arg2, uint32_t arg3,
            const char* string);
// 0 on success, non-zero when the receiver is gone.
int send(uint32_t tid, MessageInfo* message);
// Blocks until a message arrives; 0 with the message, non-zero on failure.
int receive(MessageInfo* message);
// Whether a received message came from the keyboard server.
bool isKeyboardServer(uint32_t sender);
}  // namespace Message
}  // namespace VornAPI

const uint32_t MSG_KEYBOARD_EVENT = 0x202;
// Server 1 is the keyboard server; on 1 registers, 0 unregisters. 0 on failure.
int vornapi_register_to_server(int server, int on);

// ---- screen and program folder -------------------------------------------

namespace VornAPI {

// The session's frame buffer: rows of width pixels with no gap.
class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    void* getFrameBuffer() const { return frameBuffer; }
    int getBitsPerPixel() const { return bitsPerPixel; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

private:
    void* frameBuffer;
    int bitsPerPixel;
    int width;
    int height;
    void* mapping;
    uint64_t mappingSize;
};

namespace System {
// Virtual path of the running program's folder, with no trailing "/".
const char* getBundlePath();
}  // namespace System

}  // namespace VornAPI
