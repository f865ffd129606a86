// The shared frame buffer and shared memory blocks between real processes.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sstream>

#include "PngPicture.h"
#include "ProbeProtocol.h"
#include "ServiceTestSupport.h"
#include "Services.h"
#include "vornapi.h"

namespace {

// Returns once the probe has ended, so after it the probe no longer holds the screen or its shared
// blocks. The 0 expected at the end is the arg1 sent here.
void quit(ChildProgram& probe) {
    MessageInfo message;
    VornAPI::Message::create(&message, PROBE_QUIT, 0, 0, 0, nullptr);
    ASSERT_EQ(VornAPI::Message::send(static_cast<uint32_t>(probe.id()), &message), 0);
    ASSERT_EQ(probe.waitForExit(), 0);
}

TEST(Screen, IsOneFrameBufferForEveryProcess) {
    // Set before the probe starts, because the child takes its environment from this process; the
    // Screen made here later asks for the same size.
    setenv("VORN_SCREEN", "640x480x16", 1);
    ChildProgram probe(PROBE_PATH, {"draw"});
    // The probe says this once it has drawn, so the picture is complete before it is told to quit.
    ASSERT_EQ(probe.readLine(), "drawn 640x480");
    quit(probe);
    // The picture outlives the program that drew it.
    VornAPI::Screen screen;
    ASSERT_NE(screen.getFrameBuffer(), nullptr);
    ASSERT_EQ(screen.getWidth(), 640);
    ASSERT_EQ(screen.getHeight(), 480);
    ASSERT_EQ(screen.getBitsPerPixel(), 16);
    // At 16 bits a pixel is one uint16_t, and rows follow each other without padding, hence the
    // index y * 640 + x.
    const uint16_t* pixels = static_cast<const uint16_t*>(screen.getFrameBuffer());
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (pixels[y * 640 + x] != ProbePatternPixel(x, y, 640, 480)) wrong++;
    EXPECT_EQ(wrong, 0);
    // Writes show up in a second mapping at once.
    VornAPI::Screen second;
    // Index 307199 is the last of the 307200 pixels, so both mappings must reach the end. The
    // pattern left 0xFFF4 there, so reading 0xABCD can only come from this write.
    static_cast<uint16_t*>(screen.getFrameBuffer())[640 * 479 + 639] = 0xABCD;
    EXPECT_EQ(static_cast<const uint16_t*>(second.getFrameBuffer())[640 * 479 + 639], 0xABCD);
}

TEST(Screen, GeometryComesFromVornScreen) {
    // The numbers are the geometry granted, not the one asked for. Several bad requests come right
    // after a good one of another size, so a screen that merely kept its old size would fail:
    // "640x480x12" follows 800x600x24 and must give 640x480x16.
    struct Case {
        const char* request;
        int width, height, bitsPerPixel;
    };
    // Unset asks for the default geometry, as a bad request (reported) does,
    // whatever the screen was before it.
    for (const Case& c : {Case{"320x200x32", 320, 200, 32}, Case{"800x600x24", 800, 600, 24}, Case{nullptr, 640, 480, 16},
                          Case{"0x10x16", 640, 480, 16}, Case{"800x600x24", 800, 600, 24},
                          Case{"640x480x12", 640, 480, 16}, Case{"320x200x32", 320, 200, 32},
                          Case{"99999x2x16", 640, 480, 16}, Case{"800x600x24", 800, 600, 24},
                          Case{"640x480x16junk", 640, 480, 16}, Case{"640x480x16", 640, 480, 16}}) {
        SCOPED_TRACE(c.request == nullptr ? "unset" : c.request);
        if (c.request != nullptr) {
            setenv("VORN_SCREEN", c.request, 1);
        } else {
            unsetenv("VORN_SCREEN");
        }
        // The constructor is what reads the variable and complains, so the capture encloses it
        // alone.
        testing::internal::CaptureStderr();
        VornAPI::Screen screen;
        std::string said = testing::internal::GetCapturedStderr();
        std::string granted = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bitsPerPixel);
        // A request counts as bad when the granted geometry spells differently: "0x10x16" is
        // granted "640x480x16". This needs good requests written without leading zeros. Unset is
        // not bad and must bring no complaint.
        bool bad = c.request != nullptr && granted != c.request;
        EXPECT_EQ(said.find("ignoring VORN_SCREEN") != std::string::npos, bad) << said;
        EXPECT_NE(screen.getFrameBuffer(), nullptr);
        EXPECT_EQ(screen.getWidth(), c.width);
        EXPECT_EQ(screen.getHeight(), c.height);
        EXPECT_EQ(screen.getBitsPerPixel(), c.bitsPerPixel);
        // Every pixel of the last row can be written.
        if (screen.getFrameBuffer() != nullptr) {
            // For 800x600x24 a row is 800 * 3 = 2400 bytes and the last one starts at 2400 * 599 =
            // 1437600. A mapping still sized for a smaller screen would crash at this write.
            size_t rowBytes = static_cast<size_t>(screen.getWidth()) * static_cast<size_t>(screen.getBitsPerPixel() / 8);
            std::memset(static_cast<char*>(screen.getFrameBuffer()) + rowBytes * static_cast<size_t>(screen.getHeight() - 1),
                        0x5A, rowBytes);
        }
    }
    // The environment is shared by the tests of this process, so the next one must not inherit the
    // last request.
    unsetenv("VORN_SCREEN");
}

// While a program draws on the screen, another that asks for another size
// draws on the same screen, told why; once none holds it, the next one gets
// the size it asks for, the default included.
TEST(Screen, KeepsItsSizeOnlyWhileAProgramHoldsIt) {
    setenv("VORN_SCREEN", "320x240x16", 1);
    // On the heap, so that the test can let go of the screen midway with reset().
    auto holder = std::make_unique<VornAPI::Screen>();
    ASSERT_EQ(holder->getWidth(), 320);
    // From here on programs ask for the default 640x480, yet must get 320x240 while the holder
    // lives.
    unsetenv("VORN_SCREEN");
    ChildProgram held(PROBE_PATH, {"draw"});
    EXPECT_EQ(held.readLine(), "drawn 320x240");
    quit(held);
    testing::internal::CaptureStderr();
    {
        // The inner block ends this Screen before the holder goes. If it lived on, it would itself
        // keep the screen at 320x240 and the last probe could not get its size.
        VornAPI::Screen second;
        EXPECT_EQ(second.getWidth(), 320);
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the screen stays 320x240x16 while another program draws on it"), std::string::npos) << said;
    EXPECT_NE(said.find("640x480x16 once none does"), std::string::npos) << said;

    holder.reset();
    ChildProgram next(PROBE_PATH, {"draw"});
    EXPECT_EQ(next.readLine(), "drawn 640x480");
    quit(next);
}

// The tests that read a picture back share this path, each shot replacing the one before.
std::string shotPath() { return ServiceSession::directory() + "/shot.png"; }

TEST(Screen, ShotIsTheFrameBuffer) {
    setenv("VORN_SCREEN", "640x480x16", 1);
    ChildProgram probe(PROBE_PATH, {"draw"});
    ASSERT_EQ(probe.readLine(), "drawn 640x480");
    quit(probe);
    ChildProgram shot(VORN_COMMAND, {"shot", shotPath()});
    ASSERT_EQ(shot.waitForExit(), 0);
    RgbPicture picture;
    ASSERT_TRUE(ReadPng(shotPath(), &picture));
    // The size is checked before the pixels because CountWrongPixels goes by the picture's own
    // size and would find nothing wrong in an empty one.
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    // The shot must widen colours as Rgb565ToRgb does: a full red of 31 becomes 248 | 7 = 255, not
    // 248.
    EXPECT_EQ(CountWrongPixels(picture, [](int x, int y) { return ProbePatternPixel(x, y, 640, 480); }), 0);
}

TEST(Screen, ShotReadsDeepScreensAsBlueGreenRed) {
    for (int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        setenv("VORN_SCREEN", ("3x2x" + std::to_string(depth)).c_str(), 1);
        VornAPI::Screen screen;
        ASSERT_EQ(screen.getBitsPerPixel(), depth);
        uint8_t* bytes = static_cast<uint8_t*>(screen.getFrameBuffer());
        for (int i = 0; i < 6; i++) {
            // The product is taken before the division, so pixel 5 starts at byte 15 for depth 24
            // and at byte 20 for depth 32.
            uint8_t* pixel = bytes + i * depth / 8;
            // The channels keep to separate ranges, 0 to 50, 100 to 105 and 200 to 205, and differ
            // for each pixel, so swapped channels or a misplaced pixel cannot match by chance. The
            // filler 0x77, which is 119, lies outside all three.
            pixel[0] = static_cast<uint8_t>(10 * i);        // blue
            pixel[1] = static_cast<uint8_t>(100 + i);       // green
            pixel[2] = static_cast<uint8_t>(200 + i);       // red
            if (depth == 32) pixel[3] = 0x77;               // not shown
        }
        ChildProgram shot(VORN_COMMAND, {"shot", shotPath()});
        ASSERT_EQ(shot.waitForExit(), 0);
        RgbPicture picture;
        ASSERT_TRUE(ReadPng(shotPath(), &picture));
        ASSERT_EQ(picture.width * picture.height, 6);
        for (int i = 0; i < 6; i++) {
            // The PNG is read as red, green, blue, the reverse of the order written above: pixel 5
            // went in as 50, 105, 205 and comes back as 205, 105, 50.
            EXPECT_EQ(picture.rgb[3 * i], 200 + i);
            EXPECT_EQ(picture.rgb[3 * i + 1], 100 + i);
            EXPECT_EQ(picture.rgb[3 * i + 2], 10 * i);
        }
    }
    unsetenv("VORN_SCREEN");
}

TEST(Screen, ShotNeedsOneFileItCanWrite) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"shot"}, {"shot", "a.png", "b.png"}, {"shot", "/nonexistent-folder/x.png"}}) {
        ChildProgram shot(VORN_COMMAND, arguments);
        // The count names the failing case: 1 is no file, 3 is two files, and 2 is the folder that
        // does not exist.
        EXPECT_NE(shot.waitForExit(), 0) << arguments.size();
    }
}

TEST(SharedMemory, BlockIsSharedAndLivesAsLongAsItsCreator) {
    const std::string text = "written by the probe";
    ChildProgram probe(PROBE_PATH, {"share", text});
    std::istringstream line(probe.readLine());
    std::string word;
    vornapi_cmemoryinfo* record = vornapi_cmemoryinfo_new();
    // The probe's line is "shared HANDLE SIZE"; these two fields are all that another process
    // needs to map the block.
    line >> word >> record->Handle >> record->Size;
    ASSERT_EQ(word, "shared");
    // The size includes the terminating null: 20 characters make 21 bytes.
    ASSERT_EQ(record->Size, text.size() + 1);
    // Here 0 means failure, unlike the message calls, where 0 is success.
    ASSERT_NE(vornapi_cmemoryinfo_map(record), 0);
    EXPECT_STREQ(static_cast<const char*>(record->Data), text.c_str());
    // Mapping more than the block holds is refused.
    vornapi_cmemoryinfo* tooLong = vornapi_cmemoryinfo_new();
    tooLong->Handle = record->Handle;
    // Asking for 4096 bytes more goes a whole page of that size beyond the block, so rounding up
    // to such a page cannot make the request fit.
    tooLong->Size = record->Size + 4096;
    EXPECT_EQ(vornapi_cmemoryinfo_map(tooLong), 0);
    vornapi_cmemoryinfo_delete(tooLong);
    // Only the creator's dispose removes it; ours only unmaps.
    vornapi_cmemoryinfo_dispose(record);
    // Mapping again with the same record shows that the block still exists after our dispose.
    ASSERT_NE(vornapi_cmemoryinfo_map(record), 0);
    vornapi_cmemoryinfo_dispose(record);

    ASSERT_EQ(probe.readLine(), "ready " + std::to_string(probe.id()));
    quit(probe);
    // The handle is the one that worked before, so it is the creator's end that makes the mapping
    // fail.
    EXPECT_EQ(vornapi_cmemoryinfo_map(record), 0) << "the block went with its creator";
    vornapi_cmemoryinfo_delete(record);
}

TEST(SharedMemory, BlocksOfAKilledCreatorGoAtTheNextLookAtTheSession) {
    ChildProgram probe(PROBE_PATH, {"share", "soon gone"});
    std::istringstream line(probe.readLine());
    std::string word;
    uint32_t handle = 0;
    line >> word >> handle;
    ASSERT_EQ(word, "shared");
    std::string block = ServiceSession::directory() + "/shm-" + std::to_string(handle);
    ASSERT_EQ(access(block.c_str(), F_OK), 0);
    // Starting a dump is enough to trigger the sweep, without reading a record. This first look,
    // with the creator alive, shows that the sweep spares blocks in use.
    syscall_set_ps_dump();
    EXPECT_EQ(access(block.c_str(), F_OK), 0) << "a live creator's block stays";
    probe.killNow();
    syscall_set_ps_dump();
    EXPECT_NE(access(block.c_str(), F_OK), 0);
    // The block has a companion file that must go with it.
    EXPECT_NE(access((block + ".owner").c_str(), F_OK), 0);
}

}  // namespace
