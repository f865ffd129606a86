// VORNPPT: a full-screen slide show of the slides named in VORNPPT.INI,
// stepped with Enter, Backspace and Esc.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ProgramEntry.h"
#include "SlideShow.h"

// Loads the slide list into memory, parses it into names and runs the show on them until it ends,
// then clears the screen.
const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

int ProgramMain(List<char*>*) {
    const VornAPI::CString listPath =
        VornAPI::CString(VornAPI::System::getBundlePath()) + VornAPI::CString("/VORNPPT.INI");
    std::printf("loading %s...\n", listPath.c_str());

    vornapi_cmemoryinfo* file = vornapi_call_file_read_data(listPath.c_str(), 0);
    // An empty file counts as a read error too, so malloc below is asked for at least 1 byte.
    if (file == nullptr || file->Size == 0) {
        std::printf("file read error\n");
        if (file != nullptr) {
            vornapi_cmemoryinfo_dispose(file);
            vornapi_cmemoryinfo_delete(file);
        }
        return -1;
    }
    const uint32_t size = file->Size;
    char* text = static_cast<char*>(std::malloc(size));
    if (text == nullptr) {
        std::printf("memory allocate error\n");
        vornapi_cmemoryinfo_dispose(file);
        vornapi_cmemoryinfo_delete(file);
        return -1;
    }
    std::memcpy(text, file->Data, size);
    vornapi_cmemoryinfo_dispose(file);
    vornapi_cmemoryinfo_delete(file);

    CStringList* slides = new CStringList();
    // The text has no terminating zero, so its size goes along; names are built from the parser's
    // own line buffer.
    parseSlideList(text, size, slides);
    std::free(text);

    syscall_clear_screen();
    syscall_set_cursor(0, 0);
    // Returns on Esc or once a slide gives a non-zero result; a failed registration exits the
    // process instead.
    runSlideShow(slides);
    syscall_clear_screen();
    syscall_set_cursor(0, 0);
    delete slides;
    std::fflush(stdout);
    return 0;
}
