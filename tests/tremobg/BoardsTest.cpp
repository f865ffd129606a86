/*
 * Drives the board renderer through its global state and compares the result with a simple model
 * kept here. A drawing test fills the board table with setupScene or useBoards, renders into a
 * Canvas and gives expectFrame the rectangles worked out by hand; expectFrame counts how many
 * cover a pixel and asks layered for the colour. Other tests read the table, the scene parameters
 * or the countdown directly. That state is shared by the whole binary, so a test has to set what
 * it depends on first, and the stepFrame tests need resetTiming as well as setupScene.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Boards.h"

namespace {

// A canvas with guard bytes on both sides, so a write outside it shows.
class Canvas {
public:
    // The pixel area starts as 0x5A too, so a pixel the renderer leaves untouched fails the
    // comparison with white.
    Canvas() : bytes(CANVAS_BYTES + 2 * GUARD, GUARD_VALUE) {}
    uint8_t* pixels() { return bytes.data() + GUARD; }
    // Rows follow each other without padding: pixel (100, 110) lies (110 * 256 + 100) * 4 = 113040
    // bytes after the front guard.
    const uint8_t* pixel(int column, int row) const { return bytes.data() + GUARD + (row * CANVAS_SIZE + column) * 4; }
    bool guardsIntact() const {
        for (int i = 0; i < GUARD; i++) {
            // One pass covers both guards: byte i from the front and byte i from the back.
            if (bytes[static_cast<size_t>(i)] != GUARD_VALUE || bytes[bytes.size() - 1 - static_cast<size_t>(i)] != GUARD_VALUE)
                return false;
        }
        return true;
    }

private:
    // Four rows of 256 * 4 bytes on each side, enough to catch a board drawn a little too high or
    // too low.
    static constexpr int GUARD = 4096;
    static constexpr uint8_t GUARD_VALUE = 0x5A;
    std::vector<uint8_t> bytes;
};

struct Rect {
    int left, top, right, bottom;  // right and bottom exclusive
};

// What n blends of one colour leave on white, byte by byte (0, 1, 2).
void layered(int32_t colour, int layers, uint8_t out[3]) {
    for (int b = 0; b < 3; b++) {
        // Only the low three bytes of the word are blended; what has spilled into the top byte
        // plays no part.
        unsigned channel = (static_cast<uint32_t>(colour) >> (8 * b)) & 0xFF;
        unsigned value = 255;
        // Both divisions truncate, and the truncated value feeds the next layer, so the layers
        // have to be applied one at a time. For channel 0xDD (221), 207 + 41 = 248 after one layer
        // and 201 + 41 = 242 after two.
        for (int n = 0; n < layers; n++) value = value * 13 / 16 + channel * 3 / 16;
        out[b] = static_cast<uint8_t>(value);
    }
}

// Checks every pixel of the frame: inside k of the rectangles it carries k
// blends of `colour`, byte 3 stays 255; all else is white.
void expectFrame(const Canvas& canvas, const std::vector<Rect>& rects, int32_t colour) {
    int wrong = 0;
    for (int row = 0; row < CANVAS_SIZE; row++) {
        for (int column = 0; column < CANVAS_SIZE; column++) {
            // Only the number of layers matters, not their order, because the boards of one
            // checked frame share a colour.
            int layers = 0;
            for (const Rect& r : rects)
                if (column >= r.left && column < r.right && row >= r.top && row < r.bottom) layers++;
            uint8_t expected[3];
            layered(colour, layers, expected);
            const uint8_t* p = canvas.pixel(column, row);
            bool same = p[0] == expected[0] && p[1] == expected[1] && p[2] == expected[2] && p[3] == 255;
            // wrong++ is reached only for a differing pixel, so it counts them all while just the
            // first five are described.
            if (!same && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << column << ", " << row << ") is " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << "," << int(p[3]) << ", expected " << layers << " layers: "
                              << int(expected[0]) << "," << int(expected[1]) << "," << int(expected[2]) << ",255";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels differing from the expected frame";
    EXPECT_TRUE(canvas.guardsIntact()) << "the renderer wrote outside the buffer";
}

// A hand-made table: the given boards, one copy each at offset 0 unless the
// caller sets the repeat.
void useBoards(const std::vector<Board>& list) {
    // Clearing comes first because the loop appends at boardCount. The parameters are then set by
    // hand, since clearing leaves those of the last scene in place.
    clearBoards();
    for (const Board& board : list) boards[boardCount++] = board;
    speedX = speedY = 0;
    periodX = periodY = 0;
    repeatX = repeatY = 1;
}

// The first frame uses up firstFrame instead of a count, so a countdown of 301 reaches 0 on frame
// 302.
void resetTiming() {
    sceneIndex = 1;
    sceneCountdown = 301;
    firstFrame = true;
}

// The last check shows the spill: the word for z 100 is 0x0183AEDD, whose top byte is 1, and the
// mask leaves the three bytes that are drawn.
TEST(Boards, ColourWordsSpillQuotientsIntoTheByteAbove) {
    struct Case {
        int32_t z;
        int32_t word;
    };
    const Case cases[] = {{500, 5134045}, {100, 25407197}, {10, 233796829}, {8, 286450653}};
    for (const Case& c : cases) EXPECT_EQ(boardColour(c.z), c.word) << "z = " << c.z;
    EXPECT_EQ(boardColour(100) & 0xFFFFFF, 0x83AEDD);
}

// The closing 0 of each listed Board is not compared; the colour is checked against boardColour of
// its z instead.
TEST(Boards, EveryScenePutsItsBoardsAndParametersInPlace) {
    struct Case {
        int scene;
        int count;
        int32_t parameters[6];  // speed, period, repeat; x then y
        Board first;
        Board last;
    };
    const Case cases[] = {
        {0, 53, {40, 300, 65536, 65536, 4, 4}, {9000, 9000, 500, 50, 50, 0}, {0, 57344, 100, 200, 64, 0}},
        {1, 25, {128, 512, 65536, 65536, 4, 4}, {12000, 12000, 400, 120, 120, 0}, {0, 0, 250, 64, 64, 0}},
        {2, 64, {0, 1200, 0, 65536, 1, 10}, {7000, 0, 1600, 15, 3, 0}, {-52000, 50000, 100, 40, 100, 0}},
        {3, 23, {10, 100, 65536, 65536, 4, 4}, {9000, 9000, 500, 60, 60, 0}, {32768, 0, 8, 8192, 1250, 0}},
        {4, 25, {0, 128, 65536, 65536, 2, 2}, {32000, 12000, 160, 300, 300, 0}, {20000, 0, 10, 1600, 1600, 0}},
        {5, 160, {-64, 256, 65536, 65536, 2, 2}, {0, 0, 200, 80, 20, 0}, {12000, 61440, 160, 100, 25, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene);
        setupScene(c.scene);
        EXPECT_EQ(boardCount, c.count);
        const int32_t actual[6] = {speedX, speedY, periodX, periodY, repeatX, repeatY};
        for (int i = 0; i < 6; i++) EXPECT_EQ(actual[i], c.parameters[i]) << "parameter " << i;
        // The address tells which end of the table to look at: slot 0 for first, slot boardCount -
        // 1 for last.
        for (const Board* pair : {&c.first, &c.last}) {
            const Board& got = pair == &c.first ? boards[0] : boards[boardCount - 1];
            EXPECT_EQ(got.x, pair->x);
            EXPECT_EQ(got.y, pair->y);
            EXPECT_EQ(got.z, pair->z);
            EXPECT_EQ(got.width, pair->width);
            EXPECT_EQ(got.height, pair->height);
            EXPECT_EQ(got.colour, boardColour(pair->z));
        }
        // Width -1 marks an empty slot. Scene 3 has 23 boards and follows scene 2 with 64, so
        // boards left over from the scene before would show here.
        for (int slot = boardCount; slot < BOARD_SLOTS; slot++) ASSERT_EQ(boards[slot].width, -1) << "slot " << slot;
    }
}

// 7 % 6 is 1, but -1 % 6 is -1 in C++ and matches no scene: the table is emptied while speedX 10
// and repeatX 4 of scene 3 stay.
TEST(Boards, SceneNumbersAreTakenModuloSixAndNegativeRemaindersOnlyClear) {
    setupScene(7);
    EXPECT_EQ(boardCount, 25);
    EXPECT_EQ(speedY, 512);
    setupScene(-6);  // remainder 0: scene 0
    EXPECT_EQ(boardCount, 53);
    setupScene(3);
    setupScene(-1);
    EXPECT_EQ(boardCount, 0);
    EXPECT_EQ(boards[0].width, -1);
    EXPECT_EQ(speedX, 10) << "a negative remainder must leave the parameters alone";
    EXPECT_EQ(repeatX, 4);
}

// Leaving 4 of the 16 grid cells out gives the 12 slots. For a = 2, b = 0 the width is (690 +
// 10000) / 500 = 21 and the height 10000 / 500 = 20.
TEST(Boards, GridLeavesOutItsTopLeftCorner) {
    setupScene(0);
    // Slots 1..12: a = 0..3 outer, b = 0..3 inner, without a <= 1 && b <= 1.
    const int32_t expected[12][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 0}, {2, 1},
                                     {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
    for (int i = 0; i < 12; i++) {
        int32_t a = expected[i][0];
        int32_t b = expected[i][1];
        EXPECT_EQ(boards[1 + i].x, 16384 * a);
        EXPECT_EQ(boards[1 + i].y, 16384 * b);
        EXPECT_EQ(boards[1 + i].width, ((12345 * a) % 3000 + 10000) / 500);
        EXPECT_EQ(boards[1 + i].height, ((54321 * b) % 3000 + 10000) / 500);
    }
}

// One step of -64 takes board 0 from 0 to -64, which wraps to 65536 - 64 = 65472; board 1 stays
// positive and just moves.
TEST(Boards, SceneFiveMovesLeftAndWrapsAtZero) {
    setupScene(5);
    ASSERT_EQ(boards[0].x, 0);
    moveBoards();
    EXPECT_EQ(boards[0].x, 65472);
    EXPECT_EQ(boards[0].y, 256);
    EXPECT_EQ(boards[1].x, 16000 - 64);
}

// Speed and period are both 0 in x, so -7000 must come through unchanged, while y wraps at 65536:
// 120000 becomes 54464.
TEST(Boards, SceneTwoNeverWrapsItsNegativeXPositions) {
    setupScene(2);
    ASSERT_EQ(boards[2].x, -7000);
    for (int i = 0; i < 100; i++) moveBoards();
    EXPECT_EQ(boards[0].x, 7000);
    EXPECT_EQ(boards[2].x, -7000);
    EXPECT_EQ(boards[0].y, (1200 * 100) & 65535);
    EXPECT_EQ(boards[1].y, (50000 + 1200 * 100) & 65535);
}

// Left is -28 + 128 = 100 and top -18 + 128 = 110; adding 30 and 20 gives the exclusive ends 130
// and 130.
TEST(Boards, OneBoardOverWhite) {
    int32_t colour = boardColour(500);
    // z 1 and one copy at offset 0: the screen position is x + 128.
    useBoards({{-28, -18, 1, 30, 20, colour}});
    Canvas canvas;
    renderBoards(canvas.pixels());
    expectFrame(canvas, {{100, 110, 130, 130}}, colour);
    const uint8_t* inside = canvas.pixel(100, 110);
    EXPECT_EQ(inside[0], 207 + 0xDD * 3 / 16);
    EXPECT_EQ(inside[1], 207 + 0x56 * 3 / 16);
    EXPECT_EQ(inside[2], 207 + 0x4E * 3 / 16);
}

// Pixel (130, 130) lies under both boards and (110, 110) under the second only, hence two blends
// (242) against one (248).
TEST(Boards, TwoOverlappingCopiesOfADepth500Board) {
    int32_t colour = boardColour(500);
    useBoards({{0, 0, 1, 40, 40, colour}, {-20, -20, 1, 40, 40, colour}});
    Canvas canvas;
    renderBoards(canvas.pixels());
    EXPECT_EQ(canvas.pixel(130, 130)[0], 242);
    EXPECT_EQ(canvas.pixel(110, 110)[0], 248);
    expectFrame(canvas, {{128, 128, 168, 168}, {108, 108, 148, 148}}, colour);
}

// The first case starts at -138 + 128 = -10 and ends at 10, so columns 0 to 9 remain. Ends are
// exclusive: a board ending at 0 or starting at 256 draws nothing.
TEST(Boards, CopiesAreClippedAtTheEdgesAndSkippedBeyondThem) {
    int32_t colour = boardColour(500);
    struct Case {
        const char* what;
        Board board;
        std::vector<Rect> drawn;
    };
    const std::vector<Case> cases = {
        {"left edge left of the window", {-138, 0, 1, 20, 5, colour}, {{0, 128, 10, 133}}},
        {"right end negative", {-150, 0, 1, 20, 5, colour}, {}},
        {"right end exactly 0", {-148, 0, 1, 20, 5, colour}, {}},
        {"starts at column 255", {127, 0, 1, 20, 5, colour}, {{255, 128, 256, 133}}},
        {"starts at column 256", {128, 0, 1, 20, 5, colour}, {}},
        {"starts at column 257", {129, 0, 1, 20, 5, colour}, {}},
        {"bottom edge", {0, 120, 1, 5, 20, colour}, {{128, 248, 133, 256}}},
        {"starts at row 256", {0, 128, 1, 5, 20, colour}, {}},
        {"larger than the window", {-1000, -1000, 1, 5000, 5000, colour}, {{0, 0, 256, 256}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useBoards({c.board});
        Canvas canvas;
        renderBoards(canvas.pixels());
        expectFrame(canvas, c.drawn, colour);
    }
}

// Scene 2's first two boards with their own parameters: one column of copies
// at offset 0, ten rows from -327680 spaced 65536; x -7000 / 1600 is -4.
TEST(Boards, SceneTwoCopiesFallWhereTruncatingDivisionPutsThem) {
    // The boards are copied out before clearBoards empties their slots; the scene's repeat and
    // period stay in force for the rendering.
    setupScene(2);
    Board right = boards[0];
    Board left = boards[2];
    ASSERT_EQ(left.x, -7000);
    clearBoards();
    boards[0] = right;
    boards[1] = left;
    boardCount = 2;
    Canvas canvas;
    renderBoards(canvas.pixels());
    // (-327680 + 65536 j) / 1600 + 128 for j = 2 ... 8; j = 0, 1 end above the
    // window and j = 9 starts below it.
    const int tops[] = {6, 47, 88, 128, 168, 209, 250};
    std::vector<Rect> rects;
    for (int top : tops) {
        rects.push_back({132, top, 147, top + 3});
        // Columns 132 to 138 lie in both rectangles, so expectFrame wants two layers there.
        rects.push_back({124, top, 139, top + 3});
    }
    expectFrame(canvas, rects, right.colour);
}

// At z 8 the colour word is 0x1112E3DD, the largest spill tested; byte 3 of the pixels must still
// be 255.
TEST(Boards, NearBoardOfSceneThreeSpansTheView) {
    setupScene(3);
    Board nearBoard = boards[boardCount - 1];
    ASSERT_EQ(nearBoard.colour, 286450653);
    clearBoards();
    boards[0] = nearBoard;
    boardCount = 1;
    Canvas canvas;
    renderBoards(canvas.pixels());
    // Only the copy at (-65536 + 32768) / 8, 0 / 8 reaches the view: columns
    // -3968 ... 4223 and rows 128 ... 1377.
    expectFrame(canvas, {{0, 128, 256, 256}}, nearBoard.colour);
    const uint8_t* p = canvas.pixel(0, 200);
    EXPECT_EQ(p[0], 207 + 0xDD * 3 / 16);
    EXPECT_EQ(p[1], 207 + 0xE3 * 3 / 16);
    EXPECT_EQ(p[2], 207 + 0x12 * 3 / 16);
}

// The last frame is 302 + 5 * 600 = 3302, the sixth change, which brings the cycle back to scene
// 1.
TEST(Boards, ScenesChangeOnFrames302And902ThenEvery600) {
    resetTiming();
    setupScene(1);
    Canvas canvas;
    std::vector<int> changes;
    int previous = sceneIndex;
    for (int frame = 1; frame <= 3302; frame++) {
        stepFrame(canvas.pixels());
        if (sceneIndex != previous) {
            changes.push_back(frame);
            previous = sceneIndex;
            if (frame == 302) {
                // Set up, moved once and drawn in the same frame.
                EXPECT_EQ(sceneIndex, 2);
                // A y of 0 would mean the new scene was drawn before its first move.
                EXPECT_EQ(boards[0].y, 1200);
                EXPECT_EQ(boards[0].x, 7000);
                EXPECT_EQ(sceneCountdown, 600);
            }
        }
    }
    EXPECT_EQ(changes, (std::vector<int>{302, 902, 1502, 2102, 2702, 3302}));
    EXPECT_EQ(sceneIndex, 1) << "the cycle is 1, 2, 3, 4, 5, 0, 1";
    EXPECT_TRUE(canvas.guardsIntact());
}

// Only the second frame takes 1 off the countdown, though the first has already moved the boards
// by speedX 128 and speedY 512.
TEST(Boards, FirstFrameMovesAndDrawsWithoutCountingDown) {
    resetTiming();
    setupScene(1);
    Canvas canvas;
    stepFrame(canvas.pixels());
    EXPECT_FALSE(firstFrame);
    EXPECT_EQ(sceneCountdown, 301);
    EXPECT_EQ(boards[0].x, 12000 + 128);
    EXPECT_EQ(boards[0].y, 12000 + 512);
    stepFrame(canvas.pixels());
    EXPECT_EQ(sceneCountdown, 300);
}

}  // namespace
