// The slide show tests' own disk and session: the program copied into a
// bundle of its own with the slides a test names, a stand-in for the video
// player that writes down its command line; the program as a child
// process, the frame buffer seen from the test, bounded waits.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/ChildProgram.h"
#include "../support/TemporaryFolder.h"
#include "KeyCodes.h"
#include "JpegDecoder.h"
#include "Services.h"
#include "vornapi.h"


namespace fs = std::filesystem;

class SlideSession : public ::testing::Environment {
public:
    static fs::path folder() { return path(); }
    static fs::path root() { return path() / "root"; }
    static fs::path bundle() { return root() / "APPS" / "VORNPPT.APP"; }
    // Where the stand-in player writes its arguments, one a line.
    static fs::path playerLog() { return path() / "player-arguments"; }

    void SetUp() override {
        temporary = std::make_unique<TemporaryFolder>("vornppt-test");
        path() = temporary->path();
        fs::create_directories(path() / "session");
        fs::permissions(path() / "session", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(bundle());
        std::FILE* marker = std::fopen((root() / VORN_ROOT_MARKER).c_str(), "w");
        ASSERT_NE(marker, nullptr);
        std::fclose(marker);
        setenv("VORN_SESSION", (path() / "session").c_str(), 1);
        setenv("VORN_ROOT", root().c_str(), 1);
        setenv("VORN_SCREEN", "640x480x16", 1);
    }
    void TearDown() override { temporary.reset(); }

private:
    std::unique_ptr<TemporaryFolder> temporary;
    static fs::path& path() {
        static fs::path value;
        return value;
    }
};

const fs::path PICTURES = VORNPPT_PICTURES;
const fs::path PROGRAM = fs::path(VORN_TEST_ROOT) / "APPS" / "VORNPPT.APP" / "VORNPPT.EX2";
const fs::path REAL_PLAYER = fs::path(VORN_TEST_ROOT) / "APPS" / "VORNPEG.EX2";
const std::string VORN = std::string(VORN_TOOL_DIR) + "/vorn";

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Picture DecodedSlide(const std::string& name) {
    const std::vector<uint8_t> file = ReadFile(PICTURES / name);
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    Picture picture;
    if (decoder->open(file.data(), uint32_t(file.size())) != 0) return picture;
    decoder->getSize(&picture.width, &picture.height);
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    decoder->decode(picture.rgb.data());
    return picture;
}

enum class Player { NONE, STAND_IN, REAL };

// The bundle holds the program, this slide list, the pictures it names and
// the sample deck's video; the disk holds the player asked for: none, the
// stand-in that writes down its arguments, or the real one.
inline void PrepareDeck(const std::string& list, Player kind = Player::STAND_IN) {
    std::error_code ignored;
    fs::remove_all(SlideSession::bundle(), ignored);
    fs::remove(SlideSession::playerLog(), ignored);
    fs::create_directories(SlideSession::bundle());
    fs::copy_file(PROGRAM, SlideSession::bundle() / "VORNPPT.EX2");
    std::ofstream(SlideSession::bundle() / "VORNPPT.INI", std::ios::binary) << list;
    for (const auto& entry : fs::directory_iterator(PICTURES))
        if (entry.path().extension() == ".jpg") fs::copy_file(entry.path(), SlideSession::bundle() / entry.path().filename());
    fs::copy_file(fs::path(VORN_SOURCE_DIR) / "data" / "slides" / "video.mpg", SlideSession::bundle() / "video.mpg");
    const fs::path player = SlideSession::root() / "APPS" / "VORNPEG.EX2";
    fs::remove(player, ignored);
    if (kind == Player::REAL) fs::copy_file(REAL_PLAYER, player);
    if (kind == Player::STAND_IN) {
        std::ofstream(player) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << SlideSession::playerLog().string()
                              << ".part'\nmv '" << SlideSession::playerLog().string() << ".part' '"
                              << SlideSession::playerLog().string() << "'\n";
        fs::permissions(player, fs::perms::owner_all);
    }
}

// VORNPPT as a child process with its output on a pipe.
class SlideShowProcess : public ChildProgram {
public:
    SlideShowProcess() : ChildProgram((SlideSession::bundle() / "VORNPPT.EX2").string()) {}
    uint32_t tid() const { return uint32_t(id()); }

    // Whether it waits for a message: blocked in the receiving system call.
    bool waitsForMessage() const {
        std::ifstream call("/proc/" + std::to_string(id()) + "/syscall");
        std::string number;
        return (call >> number) && number == RECVMSG;
    }

    // Its exit code once it has ended; -1 when it does not end in time.
    int exitCode() { return waitForExit(20); }
    // Everything it printed; call after it has ended.
    std::string printed() { return readAll(); }

private:
    static constexpr const char* RECVMSG = "47";  // x86-64
};

// The session's frame buffer, seen from the test.
class Screen {
public:
    int width() const { return screen.getWidth(); }
    int height() const { return screen.getHeight(); }
    int bytesPerPixel() const { return screen.getBitsPerPixel() / 8; }
    size_t size() const { return size_t(width()) * size_t(height()) * size_t(bytesPerPixel()); }
    uint8_t* bytes() const { return static_cast<uint8_t*>(screen.getFrameBuffer()); }
    std::vector<uint8_t> contents() const { return std::vector<uint8_t>(bytes(), bytes() + size()); }
    void fill(uint8_t value) const { std::memset(bytes(), value, size()); }

    // What the screen holds after `picture` is drawn over `before`.
    std::vector<uint8_t> with(const Picture& picture, std::vector<uint8_t> before) const {
        const int P = bytesPerPixel();
        for (int y = 0; y < std::min(height(), picture.height); y++) {
            for (int x = 0; x < std::min(width(), picture.width); x++) {
                const uint8_t* in = &picture.rgb[3 * (size_t(y) * size_t(picture.width) + size_t(x))];
                uint8_t* out = &before[size_t(P) * (size_t(y) * size_t(width()) + size_t(x))];
                if (P == 2) {
                    const uint16_t value = uint16_t(((in[0] & 0xF8) << 8) | ((in[1] & 0xFC) << 3) | (in[2] >> 3));
                    std::memcpy(out, &value, 2);
                } else {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
        }
        return before;
    }
    bool shows(const std::vector<uint8_t>& expected) const {
        return std::memcmp(bytes(), expected.data(), size()) == 0;
    }

private:
    VornAPI::Screen screen;
};

inline void PressKey(uint32_t code) {
    ASSERT_EQ(VornHost::sendKeyToRegisteredPrograms(code, true), 1) << "the slide show is not registered for keys";
    // The release finds no one when the press has already ended the show.
    VornHost::sendKeyToRegisteredPrograms(code, false);
}

namespace Keys = System::Vorn::Forms::Keys;
const uint32_t ENTER = Keys::Enter, BACKSPACE = Keys::Back, ESC = Keys::Escape;


// Once the show waits for keys again, its screen must show `expected`.
inline ::testing::AssertionResult SettlesOn(SlideShowProcess& show, const Screen& screen,
                                     const std::vector<uint8_t>& expected) {
    if (WaitUntil([&] { return show.waitsForMessage() && screen.shows(expected); }, 20))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen did not come to show the expected slide";
}

// The screen is filled with `pattern`, the key pressed, and the screen must
// come to show `picture` over the pattern.
inline ::testing::AssertionResult KeyShows(SlideShowProcess& show, const Screen& screen, uint32_t key,
                                    const Picture& picture, uint8_t pattern) {
    if (!WaitUntil([&] { return show.waitsForMessage(); }, 20))
        return ::testing::AssertionFailure() << "the slide show does not wait for keys";
    screen.fill(pattern);
    const std::vector<uint8_t> expected = screen.with(picture, screen.contents());
    PressKey(key);
    return SettlesOn(show, screen, expected);
}

// A PNG picture as R, G, B bytes.
inline Picture ReadPng(const fs::path& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return Picture();
    picture.width = int32_t(image.width);
    picture.height = int32_t(image.height);
    return picture;
}

// A shot of a 16-bit screen holds the top-left part of `picture`, as far as
// the screen's five and six bits per colour keep it.
inline ::testing::AssertionResult ShotShows(const Picture& shot, const Picture& picture) {
    if (shot.width != 640 || shot.height != 480) return ::testing::AssertionFailure() << "no 640 x 480 shot";
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            const uint8_t* a = &shot.rgb[3 * size_t(y * 640 + x)];
            const uint8_t* b = &picture.rgb[3 * (size_t(y) * size_t(picture.width) + size_t(x))];
            if ((a[0] & 0xF8) != (b[0] & 0xF8) || (a[1] & 0xFC) != (b[1] & 0xFC) || (a[2] & 0xF8) != (b[2] & 0xF8))
                return ::testing::AssertionFailure() << "the shot differs at " << x << ", " << y;
        }
    }
    return ::testing::AssertionSuccess();
}

// A show run with the system's own tools on the session's screen, with the
// deck of two slides most of these tests step through, both decoded.
class SlideShowWithTools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(PROGRAM)) << "build vornppt first";
        ASSERT_TRUE(fs::exists(VORN)) << "build the vorn command first";
        PrepareDeck("s420.jpg\nwide.jpg\n");
    }

    // `vorn` with these words; its exit code, or -1.
    static int vorn(const std::vector<std::string>& words) { return RunProgram(VORN, words).exitCode; }

    const Picture first = DecodedSlide("s420.jpg");
    const Picture wide = DecodedSlide("wide.jpg");
    Screen screen;
};
