/*
 * Finds the programs the launcher offers and turns a chosen name into command text. A directory
 * listing is filtered by suffix into names, ProgramPath maps a name to the file to start, and
 * ToCommandText makes that path a single command word. The process check is separate and takes its
 * record reader as a parameter, so it works on any source of records.
 */
#include "Programs.h"

#include <cstring>
#include <string>

#include "CommandLine.h"

const char APPLICATIONS_DIRECTORY[] = "/APPS/VORNFRMS";

namespace {

const char* const PROGRAM_SUFFIXES[] = {".ELF", ".EL2", ".EXE", ".EX2", ".APP"};

bool HasProgramSuffix(const System::String& name) {
    for (const char* suffix : PROGRAM_SUFFIXES) {
        if (name.EndsWith(System::String(suffix))) return true;
    }
    return false;
}

// The name at the start of a record, never read past its field.
VornAPI::CString ProcessName(const VornProcessRecord& record) {
    return VornAPI::CString(record.name, static_cast<int>(sizeof(record.name)));
}

}  // namespace

bool SeesOtherProcess(const VornAPI::CString& name, uint32_t ownTid, int (*readRecord)(void* record)) {
    bool seen = false;
    VornProcessRecord record;
    std::memset(&record, 0, sizeof(record));
    // Reads on after a match, so the snapshot is used up whatever the result.
    while (readRecord(&record) == 0) {
        if (!seen && ProcessName(record) == name && record.tid != ownTid) seen = true;
        // Cleared before each read so that nothing of one record is left over in the next.
        std::memset(&record, 0, sizeof(record));
    }
    return seen;
}

void AddProgramNames(System::Collections::ArrayList<System::String>& programs, const vornapi_cmemoryinfo& listing) {
    const char* data = static_cast<const char*>(listing.Data);
    if (data == nullptr || listing.Size < sizeof(uint32_t)) return;
    uint32_t count;
    std::memcpy(&count, data, sizeof(count));
    // The stated count is limited to the whole entries that fit: a 52-byte listing holds (52 - 4)
    // / 24 = 2, so a count of 100 becomes 2. The size check above keeps the subtraction from
    // wrapping.
    uint32_t present = (listing.Size - sizeof(uint32_t)) / sizeof(VornDirectoryEntry);
    if (count > present) count = present;
    const char* entries = data + sizeof(uint32_t);
    for (uint32_t i = 0; i < count; i++) {
        const char* entry = entries + i * sizeof(VornDirectoryEntry);
        System::String name(entry, static_cast<int>(strnlen(entry, sizeof(VornDirectoryEntry))));
        if (HasProgramSuffix(name)) programs.Add(name);
    }
}

System::Pointer<System::Collections::ArrayList<System::String>> ReadProgramNames(const char* directory) {
    System::Pointer<System::Collections::ArrayList<System::String>> programs;
    vornapi_cmemoryinfo* listing = vornapi_call_file_read_directory(directory, 1);
    if (listing == nullptr) return programs;
    programs = new System::Collections::ArrayList<System::String>();
    AddProgramNames(*programs, *listing);
    // The names are already copied into strings here. Dispose releases the data and needs the
    // record, so delete comes last.
    vornapi_cmemoryinfo_dispose(listing);
    vornapi_cmemoryinfo_delete(listing);
    return programs;
}

System::String ProgramPath(const System::String& name) {
    System::String path = System::String(APPLICATIONS_DIRECTORY) + System::String("/") + name;
    // An .APP entry is treated as a folder holding a program of the same name: "FOO.APP" gives
    // "/APPS/VORNFRMS/FOO.APP/FOO.EX2".
    if (name.EndsWith(System::String(".APP"))) {
        path += System::String("/") + name.Substring(0, name.length - 4) + System::String(".EX2");
    }
    return path;
}

Array<char> ToCommandText(const System::String& path) {
    std::string narrow;
    for (int i = 0; i < path.length; i++) {
        unsigned int point = path[i];
        narrow += point < 128 ? static_cast<char>(point) : '?';
    }
    // The first word of a command line names the program, so the path has to be made one word even
    // if it contains a space.
    const std::string word = VornCommandLine::word(narrow);
    Array<char> text(static_cast<int>(word.size()) + 1);
    // Copies the closing NUL as well, which the extra element above makes room for.
    std::memcpy(text.data, word.c_str(), word.size() + 1);
    return text;
}
