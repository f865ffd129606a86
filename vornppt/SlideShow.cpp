#include "SlideShow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CommandLine.h"
#include "KeyCodes.h"
#include "JpegDecoder.h"

namespace {

namespace Keys = System::Vorn::Forms::Keys;

void release(vornapi_cmemoryinfo* memory) {
    vornapi_cmemoryinfo_dispose(memory);
    vornapi_cmemoryinfo_delete(memory);
}

VornAPI::CString inBundle(const VornAPI::CString& name) {
    return VornAPI::CString(VornAPI::System::getBundlePath()) + VornAPI::CString("/") + name;
}

// Decodes the part of the file's picture that a screen of the given size
// shows (its top left) into a new R, G, B buffer (null for a picture
// without pixels); false, with the message printed, when it cannot. The
// memory it takes is bounded by the screen, whatever the picture declares.
bool decodePicture(const vornapi_cmemoryinfo* file, int screenWidth, int screenHeight, uint8_t** pixels,
                   int32_t* width, int32_t* height) {
    JpegDecoder* decoder = new JpegDecoder();
    decoder->reset();
    *pixels = nullptr;
    bool decoded = false;
    if (decoder->open(static_cast<const uint8_t*>(file->Data), file->Size) != 0) {
        std::printf("not supported image\n%s\n", decoder->failure());
    } else {
        decoder->crop(screenWidth, screenHeight);
        decoder->getSize(width, height);
        const size_t size = size_t(*width) * size_t(*height) * 3;
        if (size > 0) *pixels = static_cast<uint8_t*>(std::malloc(size));
        if (size > 0 && *pixels == nullptr) {
            std::printf("memory allocate error\n");
        } else if (size > 0) {
            decoder->decode(*pixels);
            decoded = decoder->failure()[0] == '\0';
            if (!decoded) std::printf("%s\n", decoder->failure());
        } else {
            decoded = true;
        }
    }
    delete decoder;
    if (!decoded) {
        std::free(*pixels);
        *pixels = nullptr;
    }
    return decoded;
}

}  // namespace

void parseSlideList(const char* text, uint32_t size, CStringList* slides) {
    char line[SLIDE_NAME_MAX + 1];
    int length = 0;
    bool pending = false;  // bytes seen since the last line feed
    for (uint32_t i = 0; i < size; i++) {
        const char c = text[i];
        if (c == '\n') {
            slides->add(VornAPI::CString(line, length));
            length = 0;
            pending = false;
            continue;
        }
        if (c == '\r') continue;
        pending = true;
        if (length < SLIDE_NAME_MAX) line[length++] = c;
    }
    if (pending) slides->add(VornAPI::CString(line, length));
}

void drawPicture(void* frameBuffer, int bitsPerPixel, int screenWidth, int screenHeight, const uint8_t* rgb,
                 int width, int height) {
    const int bytesPerPixel = bitsPerPixel / 8;
    const int columns = screenWidth < width ? screenWidth : width;
    const int rows = screenHeight < height ? screenHeight : height;
    uint8_t* screen = static_cast<uint8_t*>(frameBuffer);
    for (int y = 0; y < rows; y++) {
        const uint8_t* in = rgb + 3 * size_t(y) * size_t(width);
        uint8_t* out = screen + size_t(bytesPerPixel) * size_t(y) * size_t(screenWidth);
        for (int x = 0; x < columns; x++, in += 3, out += bytesPerPixel) {
            if (bytesPerPixel == 2) {
                const uint16_t pixel = uint16_t(((in[0] & 0xF8) << 8) | ((in[1] & 0xFC) << 3) | (in[2] >> 3));
                std::memcpy(out, &pixel, 2);
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
}

bool isKeyPress(const MessageInfo& message, uint32_t* keyCode) {
    if (message.header != MSG_KEYBOARD_EVENT || (message.arg2 & 1) == 0) return false;
    // Key messages from any other program are not keys at all.
    if (!VornAPI::Message::isKeyboardServer(message.sender)) return false;
    *keyCode = message.arg1;
    return true;
}

int show_jpeg(const char* path) {
    VornAPI::Screen screen;
    if (screen.getBitsPerPixel() < 16) {
        std::printf("screen information (x, y) = (%d, %d) %dbpp\n", screen.getWidth(), screen.getHeight(),
                    screen.getBitsPerPixel());
        std::printf("sorry, this demo needs 16bpp or higher Video mode\n");
        return -1;
    }
    vornapi_cmemoryinfo* file = vornapi_call_file_read_data(path, 0);
    if (file == nullptr) {
        std::printf("file %s not found", path);
        return -1;
    }
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    if (!decodePicture(file, screen.getWidth(), screen.getHeight(), &pixels, &width, &height)) {
        release(file);
        return -1;
    }
    // A file that ends before its frame has no pixels: nothing is drawn.
    if (pixels != nullptr)
        drawPicture(screen.getFrameBuffer(), screen.getBitsPerPixel(), screen.getWidth(), screen.getHeight(), pixels,
                width, height);
    std::free(pixels);
    release(file);
    return 0;
}

int show_slide(CStringList* slides, int i) {
    const VornAPI::CString name = slides->get(i);
    if (name.endsWith(".jpg")) return show_jpeg(inBundle(name).c_str());
    if (name.endsWith(".mpg")) {
        syscall_set_cursor(0, 0);
        // The path as one word, even with spaces in the name.
        const std::string commandLine = "/APPS/VORNPEG.EX2 " + VornCommandLine::word(inBundle(name).c_str());
        return vornapi_call_process_execute_file(commandLine.c_str(), 0);
    }
    // A name of neither kind (an empty line, a name in capitals) shows
    // nothing, and the show waits for the next key.
    return 0;
}

void runSlideShow(CStringList* slides) {
    if (vornapi_register_to_server(1, 1) == 0) std::exit(1);
    int slide_index = 0;
    int result = show_slide(slides, slide_index);
    while (result == 0) {
        std::fflush(stdout);
        MessageInfo message;
        if (VornAPI::Message::receive(&message) != 0) continue;
        uint32_t key = 0;
        if (!isKeyPress(message, &key)) continue;
        if (key == Keys::Escape) break;
        if (key == Keys::Enter) {
            if (slide_index < slides->size() - 1) slide_index++;
        } else if (key == Keys::Back) {
            if (slide_index > 0) slide_index--;
        } else {
            continue;
        }
        result = show_slide(slides, slide_index);
    }
    vornapi_register_to_server(1, 0);
}
