// Any bytes as a directory listing: finding the names and making each one's
// command text stay inside the record and find no more names than entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CommandLine.h"
#include "Programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap copy of exactly the record's size, so a read past it shows.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, data, size);
    vornapi_cmemoryinfo listing{};
    listing.Data = copy;
    listing.Size = static_cast<uint32_t>(size);
    System::Collections::ArrayList<System::String> programs;
    AddProgramNames(programs, listing);
    // No more names than whole entries after the count.
    size_t entries = size < sizeof(uint32_t) ? 0 : (size - sizeof(uint32_t)) / sizeof(VornDirectoryEntry);
    if (static_cast<size_t>(programs.count) > entries) std::abort();
    for (int i = 0; i < programs.count; i++) {
        // Every path starts as the one word it is.
        Array<char> command = ToCommandText(ProgramPath(programs.get_Item(i)));
        if (VornCommandLine::words(command.data).size() != 1) std::abort();
    }
    std::free(copy);
    return 0;
}
