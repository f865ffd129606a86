// VORNPPT end to end: the installed program runs in a private session with
// a deck of our pictures; keys come from this test process acting as the
// keyboard server, and the frame buffer is read back after each key.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "JpegDecoder.h"
#include "Services.h"
#include "SlideSession.h"
#include "SlideShow.h"
#include "vornapi.h"

extern char** environ;

bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {

const fs::path PICTURES = VORNPPT_PICTURES;
const fs::path PROGRAM = fs::path(VORN_TEST_ROOT) / "APPS" / "VORNPPT.APP" / "VORNPPT.EX2";

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture decodedSlide(const std::string& name) {
    const std::vector<uint8_t> file = readFile(PICTURES / name);
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->reset();
    Picture picture;
    if (decoder->open(file.data(), uint32_t(file.size())) != 0) return picture;
    decoder->getSize(&picture.width, &picture.height);
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    decoder->decode(picture.rgb.data());
    return picture;
}

// The bundle holds the program, this slide list and the pictures it names;
// the disk holds the stand-in player when asked for.
void prepareDeck(const std::string& list, bool withPlayer = true) {
    std::error_code ignored;
    fs::remove_all(SlideSession::bundle(), ignored);
    fs::remove(SlideSession::playerLog(), ignored);
    fs::create_directories(SlideSession::bundle());
    fs::copy_file(PROGRAM, SlideSession::bundle() / "VORNPPT.EX2");
    std::ofstream(SlideSession::bundle() / "VORNPPT.INI", std::ios::binary) << list;
    for (const auto& entry : fs::directory_iterator(PICTURES))
        if (entry.path().extension() == ".jpg") fs::copy_file(entry.path(), SlideSession::bundle() / entry.path().filename());
    const fs::path player = SlideSession::root() / "APPS" / "VORNPEG.EX2";
    fs::remove(player, ignored);
    if (withPlayer) {
        std::ofstream(player) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << SlideSession::playerLog().string()
                              << ".part'\nmv '" << SlideSession::playerLog().string() << ".part' '"
                              << SlideSession::playerLog().string() << "'\n";
        fs::permissions(player, fs::perms::owner_all);
    }
}

// VORNPPT as a child process with its output on a pipe.
class SlideShowProcess {
public:
    SlideShowProcess() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::string path = (SlideSession::bundle() / "VORNPPT.EX2").string();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
    }
    ~SlideShowProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    uint32_t tid() const { return uint32_t(pid); }

    // Whether it waits for a message: blocked in the receiving system call.
    bool waitsForMessage() const {
        std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
        std::string number;
        return (call >> number) && number == RECVMSG;
    }

    // Its exit code once it has ended; -1 when it does not end in time.
    int exitCode() {
        int status = 0;
        if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Everything it printed; call after it has ended.
    std::string printed() {
        std::string text;
        char chunk[512];
        ssize_t n;
        while ((n = read(output, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
        return text;
    }

private:
    static constexpr const char* RECVMSG = "47";  // x86-64
    pid_t pid = -1;
    int output = -1;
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

void pressKey(uint32_t code) {
    ASSERT_EQ(VornHost::sendKeyToRegisteredPrograms(code, true), 1) << "the slide show is not registered for keys";
    ASSERT_EQ(VornHost::sendKeyToRegisteredPrograms(code, false), 1);
}

const uint32_t ENTER = 13, BACKSPACE = 8, ESC = 27;

class SlideShow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(PROGRAM)) << "build vornppt first";
        ASSERT_TRUE(VornHost::claimKeyboardServer(VornHost::KeyboardRole::KEY_COMMAND));
    }
    void TearDown() override { VornHost::releaseKeyboardServer(); }
};

// Once the show waits for keys again, its screen must show `expected`.
::testing::AssertionResult settlesOn(SlideShowProcess& show, const Screen& screen,
                                     const std::vector<uint8_t>& expected) {
    if (waitUntil([&] { return show.waitsForMessage() && screen.shows(expected); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen did not come to show the expected slide";
}

// The screen is filled with `pattern`, the key pressed, and the screen must
// come to show `picture` over the pattern.
::testing::AssertionResult keyShows(SlideShowProcess& show, const Screen& screen, uint32_t key,
                                    const Picture& picture, uint8_t pattern) {
    if (!waitUntil([&] { return show.waitsForMessage(); }))
        return ::testing::AssertionFailure() << "the slide show does not wait for keys";
    screen.fill(pattern);
    const std::vector<uint8_t> expected = screen.with(picture, screen.contents());
    pressKey(key);
    return settlesOn(show, screen, expected);
}

TEST_F(SlideShow, StepsThroughTheDeckWithTheKeyboardServersKeys) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    prepareDeck("s420.jpg\r\nwide.jpg\r\nquarter.jpg\r\nvideo.mpg\r\nA.JPG\r\ntiny.jpg");
    const Picture first = decodedSlide("s420.jpg"), wide = decodedSlide("wide.jpg"),
                  quarter = decodedSlide("quarter.jpg"), tiny = decodedSlide("tiny.jpg");
    ASSERT_EQ(wide.width, 800);
    ASSERT_EQ(quarter.width, 320);
    Screen screen;
    ASSERT_EQ(screen.bytesPerPixel(), 2);
    screen.fill(0x5A);
    const std::vector<uint8_t> firstShown = screen.with(first, screen.contents());
    SlideShowProcess show;
    ASSERT_TRUE(settlesOn(show, screen, firstShown)) << "the first slide was not shown";

    ASSERT_TRUE(keyShows(show, screen, ENTER, wide, 0x11)) << "an 800 x 600 slide shows its top-left 640 x 480";
    // A 320 x 240 slide covers only the top-left quarter of what was there.
    const std::vector<uint8_t> quarterOverWide = screen.with(quarter, screen.contents());
    pressKey(ENTER);
    ASSERT_TRUE(settlesOn(show, screen, quarterOverWide));
    ASSERT_TRUE(keyShows(show, screen, BACKSPACE, wide, 0x22));

    // Key messages that carry no key press from the keyboard server change
    // nothing: one from another program, a release, another header. Had
    // any of them stepped on, this Backspace would show the wide slide.
    const pid_t other = fork();
    if (other == 0) {
        MessageInfo key;
        VornAPI::Message::create(&key, MSG_KEYBOARD_EVENT, ENTER, 1, 0, nullptr);
        _exit(VornAPI::Message::send(show.tid(), &key) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's message was not sent";
    ASSERT_EQ(VornHost::sendKeyToRegisteredPrograms(ENTER, false), 1);
    MessageInfo otherHeader;
    VornAPI::Message::create(&otherHeader, MSG_KEYBOARD_EVENT + 1, ENTER, 1, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(show.tid(), &otherHeader), 0);
    ASSERT_TRUE(keyShows(show, screen, BACKSPACE, first, 0x33)) << "only real key presses step";

    ASSERT_TRUE(keyShows(show, screen, ENTER, wide, 0x34));
    ASSERT_TRUE(keyShows(show, screen, ENTER, quarter, 0x35));
    pressKey(ENTER);
    ASSERT_TRUE(waitUntil([] { return fs::exists(SlideSession::playerLog()); })) << "the video player was not started";
    std::ifstream log(SlideSession::playerLog());
    const std::string arguments((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arguments, "/APPS/VORNPPT.APP/video.mpg\n");

    pressKey(ENTER);  // A.JPG: neither kind, nothing is shown
    ASSERT_TRUE(keyShows(show, screen, ENTER, tiny, 0x44));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(keyShows(show, screen, ENTER, tiny, uint8_t(0x50 + i))) << "Enter on the last slide";

    for (int i = 0; i < 4; i++) pressKey(BACKSPACE);
    ASSERT_TRUE(keyShows(show, screen, BACKSPACE, first, 0x66)) << "back to the first slide";
    ASSERT_TRUE(keyShows(show, screen, BACKSPACE, first, 0x77)) << "Backspace on the first slide";
    pressKey(ESC);
    EXPECT_EQ(show.exitCode(), 0);
    EXPECT_EQ(show.printed().rfind("loading /APPS/VORNPPT.APP/VORNPPT.INI...\n", 0), 0u);
}

TEST_F(SlideShow, DeeperScreensKeepTheFourthByte) {
    for (const char* geometry : {"640x480x32", "640x480x24"}) {
        setenv("VORN_SCREEN", geometry, 1);
        prepareDeck("quarter.jpg\n");
        const Picture quarter = decodedSlide("quarter.jpg");
        Screen screen;
        ASSERT_EQ(screen.width(), 640) << geometry;
        for (size_t i = 0; i < screen.size(); i++) screen.bytes()[i] = uint8_t(i % 4 == 3 ? 0xAB : 0x10);
        const std::vector<uint8_t> expected = screen.with(quarter, screen.contents());
        SlideShowProcess show;
        EXPECT_TRUE(settlesOn(show, screen, expected)) << geometry;
        pressKey(ESC);
        EXPECT_EQ(show.exitCode(), 0) << geometry;
    }
}

TEST_F(SlideShow, FailuresEndTheShowWithTheirMessages) {
    struct Case {
        const char* what;
        const char* screen;
        const char* list;  // null: no slide list at all
        bool player;
        int exitCode;
        std::string printed;
    };
    const std::string loading = "loading /APPS/VORNPPT.APP/VORNPPT.INI...\n";
    const Case cases[] = {
        {"no slide list", "640x480x16", nullptr, true, 255, loading + "file read error\n"},
        {"an empty slide list", "640x480x16", "", true, 255, loading + "file read error\n"},
        {"a missing picture", "640x480x16", "missing.jpg\n", true, 0,
         loading + "file /APPS/VORNPPT.APP/missing.jpg not found"},
        {"a progressive picture", "640x480x16", "progressive.jpg\n", true, 0, loading + "not supported image\n"},
        {"an 8-bit screen", "320x200x8", "s420.jpg\n", true, 0,
         loading + "screen information (x, y) = (320, 200) 8bpp\nsorry, this demo needs 16bpp or higher Video mode\n"},
        {"no video player", "640x480x16", "video.mpg\n", false, 0, loading},
    };
    for (const Case& c : cases) {
        setenv("VORN_SCREEN", c.screen, 1);
        prepareDeck(c.list == nullptr ? "" : c.list, c.player);
        if (c.list == nullptr) fs::remove(SlideSession::bundle() / "VORNPPT.INI");
        SlideShowProcess show;
        EXPECT_EQ(show.exitCode(), c.exitCode) << c.what;
        EXPECT_EQ(show.printed(), c.printed) << c.what;
    }
}

TEST_F(SlideShow, KeyFilterTakesOnlyPressesFromTheKeyboardServer) {
    // This test process holds the keyboard server's role.
    struct Case {
        uint32_t header, arg2, sender;
        bool press;
    };
    const uint32_t me = syscall_get_tid();
    const Case cases[] = {
        {MSG_KEYBOARD_EVENT, 1, me, true},
        {MSG_KEYBOARD_EVENT, 3, me, true},
        {MSG_KEYBOARD_EVENT, 0, me, false},
        {MSG_KEYBOARD_EVENT, 2, me, false},
        {MSG_KEYBOARD_EVENT + 1, 1, me, false},
        {MSG_KEYBOARD_EVENT, 1, me + 1, false},
    };
    for (const Case& c : cases) {
        MessageInfo message;
        VornAPI::Message::create(&message, c.header, 13, c.arg2, 0, nullptr);
        message.sender = c.sender;
        uint32_t key = 0;
        EXPECT_EQ(isKeyPress(message, &key), c.press) << c.header << " " << c.arg2 << " " << c.sender;
        if (c.press) {
            EXPECT_EQ(key, 13u);
        }
    }
}

const ::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new SlideSession);

}  // namespace
