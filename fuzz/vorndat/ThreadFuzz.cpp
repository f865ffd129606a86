// A thread built from arbitrary bytes, its rows checked for the shape every
// thread has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Pointer.h"
#include "ThreadData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Array<unsigned char> bytes(const_cast<unsigned char*>(data), static_cast<int>(size));
    System::Pointer<ThreadData> thread(new ThreadData(bytes));
    LayoutLineList& rows = *thread->lines;
    int y = 0;
    for (int k = 0; k < rows.count; k++) {
        LayoutLine& row = *rows.items[k];
        if (row.index != k || row.y != y) std::abort();
        y += row.height;
    }
    if (y != thread->height || rows.count < 3 + 2 * thread->postCount || thread->postHeads->count != thread->postCount)
        std::abort();
    return 0;
}
