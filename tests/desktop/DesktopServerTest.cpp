// The desktop server with fake clients on a headless host screen: what it
// composes, how it routes the pointer and the keys, and how it survives
// clients that misbehave.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/timerfd.h>

#include <chrono>

#include "../support/ChildProgram.h"
#include "DesktopTestSupport.h"
#include "Scene.h"

using namespace Desktop;

namespace {

::testing::Environment* const session = ::testing::AddGlobalTestEnvironment(new DesktopSession);

const uint32_t RED = 0xFFFF0000;
const uint32_t GREEN = 0xFF00FF00;

TEST(DesktopServer, ComposesAFixedSceneOfStillWindowsPixelExact) {
    LocalDesktop desktop;
    auto client = desktop.connect();
    OpenScene(*client);
    ASSERT_TRUE(desktop.shown(*client, FIXED_SCENE.back().id));
    EXPECT_EQ(CountSceneMismatches(1024, 768, [&](int x, int y) { return desktop.pixel(x, y); }), 0);

    // The last framed window shown has the focus and its title bar says so;
    // the others' bars are inactive, and each carries its title's text.
    auto titleBarHas = [&](const Rect& outer, uint32_t colour) {
        for (int x = outer.x + FRAME_BORDER; x < outer.x + outer.width / 2; x++)
            for (int y = outer.y + FRAME_BORDER; y < outer.y + FRAME_BORDER + TITLE_BAR_HEIGHT; y++)
                if (desktop.pixel(x, y) == (colour & 0xFFFFFF)) return true;
        return false;
    };
    const Rect back = FIXED_SCENE[0].outer;
    EXPECT_TRUE(titleBarHas(back, WindowFrame::INACTIVE_TITLE));
    EXPECT_TRUE(titleBarHas(back, WindowFrame::INACTIVE_TEXT));
    EXPECT_FALSE(titleBarHas(back, WindowFrame::ACTIVE_TITLE));
}

TEST(DesktopServer, DrawsOnlyWhatWasDamagedAndNothingForAPointerMove) {
    LocalDesktop desktop;
    auto client = desktop.connect();
    client->openWindow(1, Rect{10, 10, 204, 124}, RED);
    ASSERT_TRUE(desktop.shown(*client, 1));
    const Rect clientArea = WindowFrame::clientRect(Rect{10, 10, 204, 124}, true);

    // Pixels drawn but not named in a damage rectangle stay as they were.
    FakeSurface& surface = client->surface(1);
    for (int i = 0; i < surface.width * surface.height; i++) surface.pixels[i] = GREEN;
    client->damage(1, Rect{0, 0, 10, 10});
    client->commit(1, 2);
    ASSERT_TRUE(desktop.frameDone(*client, 2));
    EXPECT_EQ(desktop.pixel(clientArea.x + 5, clientArea.y + 5), GREEN & 0xFFFFFF);
    EXPECT_EQ(desktop.pixel(clientArea.x + 50, clientArea.y + 50), RED & 0xFFFFFF);

    const uint64_t before = desktop.server.compositor().compositions();
    const long shownBefore = desktop.host.shownPixels();
    for (int x = 0; x < 400; x += 7) desktop.pointer(x, 60);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->count(MessageType::POINTER_MOVE) > 10; }));
    EXPECT_EQ(desktop.server.compositor().compositions(), before);
    EXPECT_EQ(desktop.host.shownPixels(), shownBefore);
}

TEST(DesktopServer, PressRaisesAndFocusesDragMovesCloseAsksAndKeysFollowTheFocus) {
    LocalDesktop desktop;
    auto client = desktop.connect();
    const Rect first{100, 100, 204, 124};
    const Rect second{150, 150, 204, 124};
    client->openWindow(1, first, RED);
    client->openWindow(2, second, GREEN);
    ASSERT_TRUE(desktop.shown(*client, 2));
    EXPECT_EQ(desktop.server.windowManager().focused()->id(), 2u);

    // A click in the part of window 1 that window 2 leaves free.
    client->received.clear();
    desktop.click(first.x + 20, first.y + 60);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->count(MessageType::POINTER_BUTTON) == 2; }));
    const DesktopMessage* press = client->find(MessageType::POINTER_BUTTON, 1);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->x, 20 - FRAME_BORDER);
    EXPECT_EQ(press->y, 60 - FRAME_BORDER - TITLE_BAR_HEIGHT);
    EXPECT_EQ(desktop.server.windowManager().focused()->id(), 1u);
    EXPECT_EQ(desktop.server.windowManager().stack().back()->id(), 1u);
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.pixel(second.x + 20, second.y + 60) == (RED & 0xFFFFFF); }))
        << "window 1 was not raised over window 2";

    // Keys go to the focused window.
    desktop.key(13);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->find(MessageType::KEY, 1); }));
    EXPECT_EQ(client->find(MessageType::KEY, 1)->value, 13u);

    // Dragged by its title bar, the window follows the pointer.
    client->received.clear();
    desktop.pointer(first.x + 40, first.y + 10);
    desktop.button(true);
    desktop.pointer(first.x + 340, first.y + 210);
    desktop.button(false);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->find(MessageType::MOVED, 1); }));
    EXPECT_EQ(client->find(MessageType::MOVED, 1)->x, first.x + 300);
    EXPECT_EQ(client->find(MessageType::MOVED, 1)->y, first.y + 200);
    EXPECT_EQ(client->find(MessageType::POINTER_BUTTON), nullptr) << "a drag reached the client area";
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.pixel(first.x + 320, first.y + 260) == (RED & 0xFFFFFF); }));
    EXPECT_EQ(desktop.pixel(first.x + 20, first.y + 60), Compositor::BACKGROUND & 0xFFFFFF);

    // Its close button asks the program to close it; the desktop closes nothing itself.
    Rect close = WindowFrame::closeButton(desktop.server.windowManager().focused()->outer());
    desktop.click(close.x + close.width / 2, close.y + close.height / 2);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->find(MessageType::CLOSE_REQUEST, 1); }));
    EXPECT_EQ(desktop.server.windowManager().stack().size(), 2u);

    // A click on the background takes the focus away: keys go to the
    // programs registered for them.
    desktop.click(900, 700);
    desktop.key(27);
    ASSERT_TRUE(desktop.runUntil([&] { return !desktop.unclaimedKeys.empty(); }));
    EXPECT_EQ(desktop.unclaimedKeys, std::vector<uint32_t>{27});
    EXPECT_EQ(desktop.server.windowManager().focused(), nullptr);
}

TEST(DesktopServer, ThePressedWindowKeepsThePointerAndFramelessWindowsNeverTakeTheFocus) {
    LocalDesktop desktop;
    auto client = desktop.connect();
    client->openWindow(1, Rect{100, 100, 204, 124}, RED);
    client->openWindow(2, Rect{400, 100, 100, 60}, GREEN, FRAMELESS);
    ASSERT_TRUE(desktop.shown(*client, 2));
    EXPECT_EQ(desktop.server.windowManager().focused()->id(), 1u);

    client->received.clear();
    desktop.pointer(150, 150);
    desktop.button(true);
    desktop.pointer(450, 120);  // over the pop-up, button held
    desktop.button(false);
    desktop.pointer(451, 121);  // and over it, released
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->find(MessageType::POINTER_MOVE, 2); }));
    std::vector<DesktopMessage> toFirst;
    for (const DesktopMessage& m : client->received)
        if (m.window == 1 && (m.type == MessageType::POINTER_MOVE || m.type == MessageType::POINTER_BUTTON))
            toFirst.push_back(m);
    // Move, press, the held move, the release.
    ASSERT_GE(toFirst.size(), 4u);
    EXPECT_EQ(toFirst[1].type, MessageType::POINTER_BUTTON);
    EXPECT_EQ(toFirst[2].type, MessageType::POINTER_MOVE);
    EXPECT_EQ(toFirst[2].x, 450 - 100 - FRAME_BORDER) << "the held pointer's move went elsewhere";
    EXPECT_EQ(toFirst[3].type, MessageType::POINTER_BUTTON);
    EXPECT_EQ(toFirst[3].extra, 0u);
    EXPECT_EQ(client->find(MessageType::POINTER_BUTTON, 2), nullptr);

    desktop.click(450, 120);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->find(MessageType::POINTER_BUTTON, 2); }));
    EXPECT_EQ(desktop.server.windowManager().focused()->id(), 1u);
    EXPECT_EQ(client->find(MessageType::FOCUS, 2), nullptr);
}

TEST(DesktopServer, ASecondWindowOfTheSameProgramAtTheSamePlaceOpensOneTitleBarLower) {
    LocalDesktop desktop;
    auto first = desktop.connect();
    auto second = desktop.connect();  // the same program: this test process
    first->openWindow(1, Rect{200, 200, 204, 124}, RED);
    ASSERT_TRUE(desktop.shown(*first, 1));
    second->openWindow(1, Rect{200, 200, 204, 124}, GREEN);
    ASSERT_TRUE(desktop.shown(*second, 1));
    const DesktopMessage* moved = second->find(MessageType::MOVED, 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->x, 200 + TITLE_BAR_HEIGHT);
    EXPECT_EQ(moved->y, 200 + TITLE_BAR_HEIGHT);
    EXPECT_EQ(first->find(MessageType::MOVED), nullptr);
    // Another place is taken as asked.
    second->openWindow(2, Rect{600, 200, 204, 124}, GREEN);
    ASSERT_TRUE(desktop.shown(*second, 2));
    EXPECT_EQ(second->find(MessageType::MOVED, 2), nullptr);
}

// Each case: what a client sends after a proper start, which must cut it off.
struct Misdeed {
    const char* name;
    std::function<void(FakeClient&)> send;
};

TEST(DesktopServer, AClientThatBreaksTheProtocolIsCutOffAndLosesItsWindows) {
    const Rect place{300, 300, 204, 124};
    const std::vector<Misdeed> misdeeds = {
        {"damage outside its surface", [](FakeClient& c) { c.damage(1, Rect{190, 90, 11, 5}); }},
        {"damage of a negative size", [](FakeClient& c) { c.damage(1, Rect{10, 10, -5, 5}); }},
        {"damage far outside", [](FakeClient& c) { c.damage(1, Rect{0x7FFFFFF0, 0, 100, 1}); }},
        {"a type the protocol does not define", [](FakeClient& c) { c.simple(static_cast<MessageType>(999), 1); }},
        {"an event type of the desktop's", [](FakeClient& c) { c.simple(MessageType::FOCUS, 1, 1); }},
        {"a record of the wrong size", [](FakeClient& c) { c.sendBytes("short", 5); }},
        {"a window it never made", [](FakeClient& c) { c.simple(MessageType::SHOW_WINDOW, 77, 1); }},
        {"an opacity above 255", [](FakeClient& c) { c.simple(MessageType::SET_OPACITY, 1, 256); }},
        {"a descriptor with a record that takes none",
         [](FakeClient& c) {
             DesktopMessage m = MakeMessage(MessageType::COMMIT, 1);
             c.sendRecord(m, c.surface(1).fd);
         }},
        {"a surface that can shrink",
         [](FakeClient& c) {
             FakeSurface& loose = c.makeSurface(1, 200, 100, false);
             c.attach(1, loose.fd);
         }},
        {"a surface smaller than it says",
         [](FakeClient& c) {
             FakeSurface& small = c.makeSurface(1, 10, 10);
             DesktopMessage m = MakeMessage(MessageType::ATTACH_SURFACE, 1);
             m.width = 200;
             m.height = 100;
             m.value = 800;
             c.sendRecord(m, small.fd);
         }},
        {"screen damage without the screen", [](FakeClient& c) {
             DesktopMessage m = MakeMessage(MessageType::SCREEN_DAMAGE);
             m.width = m.height = 1;
             c.sendRecord(m);
         }},
    };
    LocalDesktop desktop;
    auto bystander = desktop.connect();
    bystander->openWindow(1, Rect{700, 500, 104, 84}, GREEN);
    ASSERT_TRUE(desktop.shown(*bystander, 1));
    for (const Misdeed& misdeed : misdeeds) {
        SCOPED_TRACE(misdeed.name);
        auto client = desktop.connect();
        client->openWindow(1, place, RED);
        ASSERT_TRUE(desktop.shown(*client, 1));
        ASSERT_EQ(desktop.pixel(place.x + 50, place.y + 60), RED & 0xFFFFFF);
        misdeed.send(*client);
        EXPECT_TRUE(desktop.runUntil([&] { return !client->read(); })) << "not cut off";
        EXPECT_TRUE(desktop.runUntil([&] { return desktop.pixel(place.x + 50, place.y + 60) == (Compositor::BACKGROUND & 0xFFFFFF); }))
            << "its window stayed";
    }
    EXPECT_EQ(desktop.server.clientCount(), 1u);
    EXPECT_EQ(desktop.pixel(720, 550), GREEN & 0xFFFFFF);

    // Nothing before HELLO is obeyed.
    FakeClient rude(desktop.socket);
    rude.openWindow(1, place, RED);
    EXPECT_TRUE(desktop.runUntil([&] { return !rude.read(); }));
    EXPECT_EQ(desktop.pixel(place.x + 50, place.y + 60), Compositor::BACKGROUND & 0xFFFFFF);
}

TEST(DesktopServer, AClientThatGoesLosesItsWindowsAtOnceAndTheFocusPassesOn) {
    LocalDesktop desktop;
    auto stays = desktop.connect();
    auto goes = desktop.connect();
    stays->openWindow(1, Rect{100, 100, 204, 124}, GREEN);
    ASSERT_TRUE(desktop.shown(*stays, 1));
    goes->openWindow(1, Rect{150, 150, 204, 124}, RED);
    goes->openWindow(2, Rect{500, 150, 204, 124}, RED);
    ASSERT_TRUE(desktop.shown(*goes, 2));
    goes->disconnect();
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.server.clientCount() == 1; }));
    // Composed at the next refresh.
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.pixel(600, 250) == (Compositor::BACKGROUND & 0xFFFFFF); }));
    EXPECT_EQ(desktop.pixel(200, 200), GREEN & 0xFFFFFF) << "what the gone window covered was not drawn again";
    ASSERT_NE(desktop.server.windowManager().focused(), nullptr);
    EXPECT_EQ(desktop.server.windowManager().focused()->id(), 1u);
    EXPECT_EQ(desktop.server.windowManager().stack().size(), 1u);
}

TEST(DesktopServer, AClientThatStopsReadingNeitherStallsTheDesktopNorLosesItsPicture) {
    LocalDesktop desktop;
    auto stalled = desktop.connect();
    auto lively = desktop.connect();
    stalled->openWindow(1, Rect{0, 0, 1024, 400}, RED);
    ASSERT_TRUE(desktop.shown(*stalled, 1));
    lively->openWindow(1, Rect{100, 500, 204, 124}, GREEN);
    ASSERT_TRUE(desktop.shown(*lively, 1));

    // Far more pointer events than its socket holds, none of them read.
    for (int round = 0; round < 40; round++) {
        for (int x = 10; x < 1000; x += 3) desktop.pointer(x, 200);
        desktop.server.turn(0);
    }
    EXPECT_GT(desktop.server.droppedEvents(), 0u);

    // The other client is served all along, and the stalled window's last
    // picture stays.
    lively->fill(1, RED);
    lively->damage(1, Rect{0, 0, 200, 100});
    lively->commit(1, 7);
    ASSERT_TRUE(desktop.frameDone(*lively, 7));
    EXPECT_EQ(desktop.pixel(150, 550), RED & 0xFFFFFF);
    EXPECT_EQ(desktop.pixel(500, 200), RED & 0xFFFFFF);
    EXPECT_EQ(desktop.server.clientCount(), 2u);
}

TEST(DesktopServer, AProgramThatTakesTheScreenIsShownAndTheWindowsComeBackAfterIt) {
    FrameBuffer frameBuffer;
    std::string why;
    ASSERT_TRUE(frameBuffer.create(1024, 768, 16, &why)) << why;
    LocalDesktop desktop(&frameBuffer);
    auto windows = desktop.connect();
    windows->openWindow(1, Rect{100, 100, 204, 124}, RED);
    ASSERT_TRUE(desktop.shown(*windows, 1));

    auto player = desktop.connect();
    player->simple(MessageType::TAKE_SCREEN);
    ASSERT_TRUE(desktop.runUntil([&] { return player->read() && player->find(MessageType::SCREEN_TAKEN); }));
    VornHost::ScreenMapping screen;
    ASSERT_TRUE(VornHost::mapScreen(&screen, true));
    ASSERT_EQ(screen.width, 1024);
    ASSERT_EQ(screen.bitsPerPixel, 16);
    auto at = [&](int x, int y) -> uint16_t& { return reinterpret_cast<uint16_t*>(screen.pixels)[y * 1024 + x]; };
    // The frame buffer starts as the desktop looked.
    EXPECT_EQ(at(150, 180), 0xF800);
    const uint32_t background = Compositor::BACKGROUND;
    EXPECT_EQ(at(600, 600), ((background >> 8) & 0xF800) | ((background >> 5) & 0x07E0) | ((background >> 3) & 0x1F));

    // A smaller picture drawn over it reaches the host where it is said to.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) at(x, y) = 0x07E0;
    DesktopMessage damage = MakeMessage(MessageType::SCREEN_DAMAGE);
    damage.width = 320;
    damage.height = 240;
    damage.value = 5;
    player->sendRecord(damage);
    // A window that draws meanwhile does not show through.
    windows->fill(1, 0xFF0000FF);
    windows->damage(1, Rect{0, 0, 200, 100});
    windows->commit(1, 2);
    ASSERT_TRUE(desktop.runUntil([&] { return player->read() && player->find(MessageType::SCREEN_SHOWN); }));
    EXPECT_EQ(player->find(MessageType::SCREEN_SHOWN)->value, 5u);
    EXPECT_EQ(desktop.pixel(150, 180), 0x00FF00u);
    EXPECT_EQ(desktop.pixel(500, 300), background & 0xFFFFFF);

    // A player says nothing when it draws: what it draws shows all the same.
    for (int y = 400; y < 410; y++)
        for (int x = 600; x < 1024; x++) at(x, y) = 0x001F;
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.pixel(700, 405) == 0x0000FFu; }));
    EXPECT_EQ(desktop.pixel(700, 411), background & 0xFFFFFF);

    // Keys typed while it holds the screen are the registered programs'.
    desktop.key(13);
    ASSERT_TRUE(desktop.runUntil([&] { return !desktop.unclaimedKeys.empty(); }));
    EXPECT_FALSE(windows->read() && windows->find(MessageType::KEY));

    player->disconnect();
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.pixel(150, 180) == 0x0000FFu; }));
    EXPECT_EQ(desktop.pixel(50, 50), background & 0xFFFFFF);
    VornHost::unmapScreen(&screen);
}

// A program that draws as soon as its last picture is answered, on a
// desktop whose host shows 100 pictures a second.
struct EagerWindow {
    const char* name;
    bool shown;
    bool screenHeld;  // by another program, meanwhile
};

TEST(DesktopServer, AWindowThatCommitsAsFastAsItIsAnsweredIsAnsweredOnceARefresh) {
    const int refreshHz = 100;
    const std::chrono::milliseconds period(1000 / refreshHz);
    const int frames = 20;
    for (const EagerWindow& eager : {EagerWindow{"shown", true, false}, EagerWindow{"hidden", false, false},
                                     EagerWindow{"while the screen is held", true, true}}) {
        SCOPED_TRACE(eager.name);
        FrameBuffer frameBuffer;
        std::string why;
        ASSERT_TRUE(frameBuffer.create(1024, 768, 16, &why)) << why;
        LocalDesktop desktop(&frameBuffer, {1024, 768}, refreshHz);
        auto client = desktop.connect();
        const Rect outer{100, 100, 204, 124};
        if (eager.shown) {
            client->openWindow(1, outer, RED);
        } else {
            DesktopMessage create = MakeMessage(MessageType::CREATE_WINDOW, 1);
            create.width = outer.width;
            create.height = outer.height;
            create.extra = 255;
            client->sendRecord(create);
            client->makeSurface(1, 200, 100);
            client->attach(1, client->surface(1).fd);
            client->commit(1, 1);
        }
        ASSERT_TRUE(desktop.frameDone(*client, 1));
        auto player = desktop.connect();
        if (eager.screenHeld) {
            player->simple(MessageType::TAKE_SCREEN);
            ASSERT_TRUE(desktop.runUntil([&] { return player->read() && player->find(MessageType::SCREEN_TAKEN); }));
        }

        const uint64_t composedBefore = desktop.server.compositor().compositions();
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t serial = 2; serial < 2 + frames; serial++) {
            client->fill(1, serial % 2 != 0 ? RED : GREEN);
            client->damage(1, Rect{0, 0, 200, 100});
            client->commit(1, serial);
            ASSERT_TRUE(desktop.frameDone(*client, serial));
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // The first may go at once and the second on the refresh after the
        // window's first picture; every other one waits a whole refresh.
        EXPECT_GE(took, (frames - 2) * period) << "answered faster than the host shows";
        const uint64_t composed = desktop.server.compositor().compositions() - composedBefore;
        if (eager.shown && !eager.screenHeld) {
            EXPECT_EQ(composed, static_cast<uint64_t>(frames));
            EXPECT_EQ(desktop.pixel(150, 150), (((2 + frames - 1) % 2 != 0 ? RED : GREEN) & 0xFFFFFF));
        } else {
            EXPECT_EQ(composed, 0u) << "composed what nobody sees";
        }
    }
}

TEST(DesktopServer, ACommitAfterARestIsComposedAtOnceAndOneRightAfterAPictureWithinARefresh) {
    LocalDesktop desktop;
    auto client = desktop.connect();
    client->openWindow(1, Rect{100, 100, 204, 124}, RED);
    ASSERT_TRUE(desktop.frameDone(*client, 1));
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.server.pacer().due(FramePacer::Clock::now()); }));

    // The turn that reads the commit composes it and answers it.
    client->fill(1, GREEN);
    client->damage(1, Rect{0, 0, 200, 100});
    client->commit(1, 2);
    desktop.server.turn(5000);
    client->read();
    EXPECT_NE(client->find(MessageType::FRAME_DONE), nullptr) << "the first commit after a rest waited";
    EXPECT_EQ(desktop.pixel(150, 150), GREEN & 0xFFFFFF);
    EXPECT_FALSE(desktop.server.pacer().armed()) << "a timer for nothing";

    // Right after a picture, the next one waits for the refresh, no longer.
    client->received.clear();
    client->fill(1, RED);
    client->damage(1, Rect{0, 0, 200, 100});
    client->commit(1, 3);
    const auto sent = FramePacer::Clock::now();
    desktop.server.turn(5000);
    client->read();
    // Unless that turn itself came a refresh late, the commit waits for the
    // timer, which runs out a refresh after the last picture at the latest.
    if (client->find(MessageType::FRAME_DONE) == nullptr) {
        EXPECT_TRUE(desktop.server.pacer().armed()) << "a waiting commit with no timer to wake the desktop";
        EXPECT_LE(desktop.server.pacer().nextRefresh() - sent, desktop.server.pacer().period());
    }
    ASSERT_TRUE(desktop.frameDone(*client, 3));
    EXPECT_EQ(desktop.pixel(150, 150), RED & 0xFFFFFF);

    // At rest again: no timer, and a pointer moved over the window arms none.
    ASSERT_TRUE(desktop.runUntil([&] { return !desktop.server.pacer().armed(); }));
    for (int x = 120; x < 300; x += 10) desktop.pointer(x, 150);
    ASSERT_TRUE(desktop.runUntil([&] { return client->read() && client->count(MessageType::POINTER_MOVE) >= 18; }));
    EXPECT_FALSE(desktop.server.pacer().armed());
    itimerspec left{};
    ASSERT_EQ(timerfd_gettime(desktop.server.pacer().descriptor(), &left), 0);
    EXPECT_EQ(left.it_value.tv_sec + left.it_value.tv_nsec, 0) << "a timer runs at rest";
}

TEST(DesktopServer, AKeysOrAClicksRepaintIsNotHeldBackByAnAnimation) {
    // A slow refresh, so that waiting for it cannot pass for going at once.
    LocalDesktop desktop(nullptr, {1024, 768}, 4);
    auto animation = desktop.connect();
    auto typed = desktop.connect();
    animation->openWindow(1, Rect{600, 100, 204, 124}, RED);
    ASSERT_TRUE(desktop.frameDone(*animation, 1));
    typed->openWindow(1, Rect{100, 100, 204, 124}, RED);  // focused: shown last
    ASSERT_TRUE(desktop.frameDone(*typed, 1));
    ASSERT_EQ(desktop.server.windowManager().focused()->id(), 1u);

    auto repaint = [](FakeClient& client, uint32_t colour, uint32_t serial) {
        client.received.clear();
        client.fill(1, colour);
        client.damage(1, Rect{0, 0, 200, 100});
        client.commit(1, serial);
    };
    struct Input {
        const char* name;
        std::function<void()> make;
        MessageType arrives;
    };
    const std::vector<Input> inputs = {
        {"a key", [&] { desktop.key(13); }, MessageType::KEY},
        {"a click", [&] { desktop.click(150, 160); }, MessageType::POINTER_BUTTON},
    };
    uint32_t serial = 2;
    uint32_t animationSerial = 1;
    // The animation's picture waits for the next refresh (drawn right after
    // one; if the turn came so late that the refresh had come, it was
    // composed, and the animation draws again at once).
    auto animateUntilAPictureWaits = [&] {
        for (int tries = 0; tries < 10 && !desktop.server.pacer().armed(); tries++) {
            animationSerial++;
            repaint(*animation, animationSerial % 2 != 0 ? RED : GREEN, animationSerial);
            desktop.server.turn(5000);
        }
        ASSERT_TRUE(desktop.server.pacer().armed());
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        // The animation's picture waits for the next refresh (drawn right
        // after one; if the turn came so late that the refresh had come, it
        // was composed, and the animation draws again at once).
        animateUntilAPictureWaits();
        const auto refresh = desktop.server.pacer().nextRefresh();

        input.make();
        ASSERT_TRUE(desktop.runUntil([&] { return typed->read() && typed->find(input.arrives, 1); }));
        repaint(*typed, serial % 2 != 0 ? GREEN : RED, serial);
        desktop.server.turn(5000);
        typed->read();
        animation->read();
        if (FramePacer::Clock::now() < refresh) {
            EXPECT_NE(typed->find(MessageType::FRAME_DONE, 1), nullptr) << "the answer waited for the refresh";
            EXPECT_NE(animation->find(MessageType::FRAME_DONE, 1), nullptr) << "composed apart";
        }
        ASSERT_TRUE(desktop.frameDone(*typed, serial));
        EXPECT_EQ(desktop.pixel(150, 150), (serial % 2 != 0 ? GREEN : RED) & 0xFFFFFF);

        // Its next picture, with no key or click before it, waits.
        serial++;
        const auto next = desktop.server.pacer().nextRefresh();
        repaint(*typed, serial % 2 != 0 ? GREEN : RED, serial);
        desktop.server.turn(5000);
        typed->read();
        if (FramePacer::Clock::now() < next) {
            EXPECT_EQ(typed->find(MessageType::FRAME_DONE, 1), nullptr) << "a repaint nobody asked for went at once";
        }
        ASSERT_TRUE(desktop.frameDone(*typed, serial));
        ASSERT_TRUE(desktop.frameDone(*animation, animationSerial));
        serial++;
    }

    // A click that moves the focus: the title bars it lights go out at once.
    animateUntilAPictureWaits();
    const auto refresh = desktop.server.pacer().nextRefresh();
    desktop.click(650, 160);
    desktop.server.turn(5000);
    animation->read();
    EXPECT_EQ(desktop.server.windowManager().focused(), desktop.server.windowManager().stack().back());
    if (FramePacer::Clock::now() < refresh) {
        EXPECT_NE(animation->find(MessageType::FRAME_DONE, 1), nullptr) << "the focus waited for the refresh";
        EXPECT_EQ(desktop.pixel(750, 103), WindowFrame::ACTIVE_TITLE & 0xFFFFFF);
    }
}

// Once the desktop takes no more programs, one that connects is told why
// and let go, as is one still waiting to be taken when the desktop goes; the
// programs it serves keep their windows and are asked to close them. A real
// program refused says so and exits with 1.
TEST(DesktopServer, AProgramComingToAClosingDesktopIsToldWhyItIsNotTaken) {
    const std::string why = "the desktop is closing and takes no more programs";
    auto refused = [&](FakeClient& client) {
        const Desktop::DesktopMessage* refusal = client.find(Desktop::MessageType::REFUSED);
        return refusal != nullptr && client.find(Desktop::MessageType::WELCOME) == nullptr &&
               std::string(refusal->text) == why;
    };
    std::unique_ptr<FakeClient> waiting;
    {
        LocalDesktop desktop(nullptr, {1024, 768}, Desktop::DEFAULT_REFRESH_HZ, Desktop::DESKTOP_SOCKET);
        std::unique_ptr<FakeClient> served = desktop.connect();
        served->openWindow(1, Rect{10, 10, 60, 60}, 0x00336699);
        ASSERT_TRUE(desktop.shown(*served, 1));
        desktop.server.askEveryWindowToClose();
        desktop.server.stopTakingPrograms();

        FakeClient late(desktop.socket);
        ASSERT_TRUE(late.connected());
        late.hello();
        EXPECT_TRUE(desktop.runUntil([&] { return !late.read(); })) << "a newcomer's connection stayed open";
        EXPECT_TRUE(refused(late));
        EXPECT_TRUE(served->read() && served->find(Desktop::MessageType::CLOSE_REQUEST, 1));
        EXPECT_EQ(desktop.pixel(40, 40), 0x00336699u) << "a served program lost its window";

        ChildProgram halvik("/bin/sh", {"-c", "exec \"$0\" 2>&1", std::string(VORN_TEST_ROOT) + "/APPS/VORNFRMS/HALVIK.EX2"},
                            {"VORN_GUI=desktop"});
        EXPECT_TRUE(desktop.runUntil([&] { return !halvik.running(); }));
        const std::string said = halvik.readAll();
        EXPECT_EQ(halvik.waitForExit(), 1);
        EXPECT_NE(said.find(why), std::string::npos) << said;

        waiting = std::make_unique<FakeClient>(desktop.socket);
        ASSERT_TRUE(waiting->connected());
    }
    EXPECT_FALSE(waiting->read());
    EXPECT_TRUE(refused(*waiting)) << "a program waiting as the desktop went was not told why";
}

}  // namespace
