// The desktop backend against a small stand-in desktop on this session's
// socket: what the forms say to the desktop (outer rectangles, flags, the
// surface and its changed parts, the wait for a frame) and what the
// desktop's events do to the forms.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/TemporaryFolder.h"
#include "../support/Wait.h"
#include "DesktopProtocol.h"
#include "Forms.h"
#include "Services.h"

using namespace System;
using namespace System::Vorn::Forms;
using Desktop::DesktopMessage;
using Desktop::MessageType;

namespace {

// Told to the program in WELCOME. The first test places its form by the screen width the library
// reports, and so shows that this size has arrived there.
const int DESKTOP_WIDTH = 1024;
const int DESKTOP_HEIGHT = 768;

// Answers the greeting and every commit, keeps what it got, maps the
// surfaces it is handed, and sends what a test tells it to.
class StandInDesktop {
public:
    // The socket is listening before the constructor returns, so a program may connect at once.
    // SOCK_SEQPACKET keeps message boundaries: one receive gives one whole DesktopMessage.
    explicit StandInDesktop(const std::string& path) {
        listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0)
            throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
        // Started last, in the body: the mutex and the vectors are declared after `server` and
        // must exist before Serve uses them.
        server = std::thread([this] { Serve(); });
    }
    ~StandInDesktop() {
        stopping = true;
        // Wakes Serve if it still waits in accept4, as HangUp does if it waits for a message.
        // Without both, join could wait for ever. The listener is closed and the surfaces are
        // unmapped only after the thread that uses them has ended.
        shutdown(listener, SHUT_RDWR);
        HangUp();
        server.join();
        close(listener);
        for (auto& surface : surfaces) munmap(surface.pixels, surface.bytes);
    }

    // Called from the test's thread, from Serve and from the answering threads, so the lock keeps
    // `client` from being closed in the middle of a send. MSG_NOSIGNAL turns a vanished program
    // into an error instead of a SIGPIPE that would end the test.
    void Send(const DesktopMessage& message) {
        std::lock_guard<std::mutex> lock(mutex);
        ::send(client, &message, sizeof(message), MSG_NOSIGNAL);
    }
    void HangUp() {
        std::lock_guard<std::mutex> lock(mutex);
        // Shut down, not closed: the descriptor stays valid for Serve, whose receive then ends,
        // and Serve closes it itself.
        if (client >= 0) shutdown(client, SHUT_RDWR);
    }
    // Gives a copy, so a test can look through it while the server goes on adding messages.
    std::vector<DesktopMessage> Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    std::vector<DesktopMessage> ReceivedOf(MessageType type) {
        std::vector<DesktopMessage> found;
        // Takes the lock only through Received. The mutex is not recursive, so locking it here as
        // well would hang.
        for (const DesktopMessage& message : Received())
            if (message.type == type) found.push_back(message);
        return found;
    }
    // Lets a test count from zero after a step. The surfaces stay mapped, so SurfacePixel still
    // works afterwards.
    void ClearReceived() {
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    // The latest surface's pixel at (x, y).
    uint32_t SurfacePixel(int x, int y) {
        std::lock_guard<std::mutex> lock(mutex);
        // Needs at least one attached surface, so tests first wait for a message that follows it.
        // The stride is in bytes: with 512 a row has 128 pixels, and (30, 10) is element 10 × 128
        // + 30 = 1310. The mapping is shared, so this reads what the form has drawn by now.
        const Surface& surface = surfaces.back();
        return surface.pixels[static_cast<size_t>(y) * (surface.stride / 4) + x] & 0xFFFFFF;
    }

    // How long a commit stays unanswered, and whether a commit came while
    // one was still unanswered.
    std::atomic<int> frameDelayMs{0};
    std::atomic<bool> commitRanAhead{false};

private:
    struct Surface {
        uint32_t* pixels;
        size_t bytes;
        uint32_t stride;
    };

    // Serves a single connection until it hangs up. Each message is kept before it is answered, so
    // a test that sees the effect of an answer also finds the message that led to it.
    void Serve() {
        int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            client = accepted;
        }
        std::vector<std::thread> answers;
        std::atomic<int> unanswered{0};
        for (;;) {
            DesktopMessage message{};
            int passed = -1;
            if (!Read(&message, &passed)) break;
            Keep(message, passed);
            if (message.type == MessageType::HELLO) {
                DesktopMessage welcome = Desktop::MakeMessage(MessageType::WELCOME);
                welcome.width = DESKTOP_WIDTH;
                welcome.height = DESKTOP_HEIGHT;
                welcome.value = Desktop::PROTOCOL_VERSION;
                Send(welcome);
            } else if (message.type == MessageType::COMMIT) {
                // Checked before this commit is counted, so anything above 0 is an earlier commit
                // whose frame is not yet reported as shown.
                if (unanswered.load() > 0) commitRanAhead = true;
                unanswered++;
                DesktopMessage done = Desktop::MakeMessage(MessageType::FRAME_DONE, message.window);
                done.value = message.value;
                // Each answer waits in a thread of its own so that Serve keeps reading. Sleeping
                // here would hide a commit sent too early, because it would be read only after the
                // answer had gone out.
                answers.emplace_back([this, done, &unanswered] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(frameDelayMs.load()));
                    // Counted down before sending: the program may commit again the moment
                    // FRAME_DONE arrives, and the other order could report that commit as running
                    // ahead.
                    unanswered--;
                    Send(done);
                });
            }
        }
        // Joined before the lock is taken, since the answers need the same mutex to send, and
        // before Serve returns, since they refer to its local counter.
        for (std::thread& answer : answers) answer.join();
        std::lock_guard<std::mutex> lock(mutex);
        close(client);
        client = -1;
    }

    bool Read(DesktopMessage* message, int* passed) {
        iovec part{message, sizeof(*message)};
        // Aligned as a cmsghdr because the CMSG macros read the buffer as one.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        // A hang-up gives 0 and an error −1. Like a message of the wrong size, both end the
        // serving loop.
        if (recvmsg(client, &header, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof(*message))) return false;
        // Without a descriptor in the message `passed` keeps the caller's −1, which tells Keep
        // that there is nothing to map.
        if (cmsghdr* rights = CMSG_FIRSTHDR(&header); rights != nullptr && rights->cmsg_type == SCM_RIGHTS)
            std::memcpy(passed, CMSG_DATA(rights), sizeof(int));
        return true;
    }

    // Takes over the passed descriptor. A message that carries one has the stride in bytes in
    // `value`, so 512 and a height of 60 map 30720 bytes.
    void Keep(const DesktopMessage& message, int passed) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(message);
        if (passed < 0) return;
        size_t bytes = static_cast<size_t>(message.value) * static_cast<size_t>(message.height);
        void* pixels = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, passed, 0);
        // A mapping outlives its descriptor, so this can be closed at once whether or not mmap
        // succeeded.
        close(passed);
        if (pixels != MAP_FAILED) surfaces.push_back(Surface{static_cast<uint32_t*>(pixels), bytes, message.value});
    }

    int listener = -1;
    int client = -1;
    std::atomic<bool> stopping{false};
    std::thread server;
    // Guards `client`, `received` and `surfaces`. Only Serve's thread changes `client`, so Read,
    // which runs in that thread, uses it without the lock.
    std::mutex mutex;
    std::vector<DesktopMessage> received;
    std::vector<Surface> surfaces;
};

// Every test has a session of its own with a stand-in desktop in it; the
// forms of this process show on it.
class DesktopBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VORN_SESSION", session.path().c_str(), 1);
        setenv("VORN_GUI", "desktop", 1);
        desktop = std::make_unique<StandInDesktop>(VornHost::sessionFile(Desktop::DESKTOP_SOCKET));
        Application::Initialize();
    }
    void TearDown() override {
        Application::Dispose();
        desktop.reset();
    }

    // Pumps the program's events until `condition` holds.
    bool PumpUntil(const std::function<bool()>& condition) {
        return WaitUntil([&] {
            Application::DoEvents();
            return condition();
        }, 10);
    }

    // Declared before the desktop, so the folder is removed only after the socket's owner has
    // gone.
    TemporaryFolder session{"vorn-desktop-backend"};
    std::unique_ptr<StandInDesktop> desktop;
};

// Writes events of different kinds into one list, so a test can check their order across kinds as
// well as their values.
class Recorder : public Form {
public:
    void OnNCMouseDown(Pointer<MouseEventArgs> e) override { journal.push_back("ncdown " + At(e)); }
    void OnMouseDown(Pointer<MouseEventArgs> e) override { journal.push_back("down " + At(e)); }
    void OnKeyDown(Pointer<KeyEventArgs> e) override { journal.push_back("key " + std::to_string(e->keyCode)); }
    void OnActivated(Pointer<EventArgs>) override { journal.push_back("activated"); }
    static std::string At(const Pointer<MouseEventArgs>& e) { return std::to_string(e->x) + "," + std::to_string(e->y); }
    std::vector<std::string> journal;
};

TEST_F(DesktopBackendTest, AFormIsAnOuterRectangleOnTheDesktopAndItsSurfaceGetsOnlyWhatChanged) {
    // The launcher's rule: its outer rectangle touches the top right corner.
    Pointer<Form> form(new Form());
    form->set_Text(String("Corner"));
    form->set_ClientSize(128, 60);
    // Set after the client size, because get_Size includes the frame: 128 + 4 = 132, so the form
    // lands at x = 892 on a desktop 1024 wide.
    form->set_Location(Drawing::GetDefaultScreen()->get_Width() - form->get_Size().Width, 0);
    Pointer<Control> patch(new Control());
    patch->set_Bounds(30, 10, 20, 5);
    patch->set_BackColor(0xFF102030);
    form->controls->Add(patch);
    form->Show();
    // Showing comes after the window and its surface have been announced, so both messages can be
    // picked out below without another wait.
    ASSERT_TRUE(PumpUntil([&] { return desktop->ReceivedOf(MessageType::SHOW_WINDOW).size() == 1; }));

    const int border = Desktop::FRAME_BORDER, top = Desktop::FRAME_BORDER + Desktop::TITLE_BAR_HEIGHT;
    DesktopMessage create = desktop->ReceivedOf(MessageType::CREATE_WINDOW).at(0);
    EXPECT_EQ(create.x + create.width, DESKTOP_WIDTH);
    EXPECT_EQ(create.y, 0);
    EXPECT_EQ(create.width, 128 + 2 * border);
    EXPECT_EQ(create.height, 60 + top + border);
    // `value` carries the window's flags here. 0 is an ordinary framed window that may take the
    // focus.
    EXPECT_EQ(create.value, 0u);
    EXPECT_STREQ(create.text, "Corner");
    EXPECT_EQ(form->get_ClientSize(), Size(128, 60));
    EXPECT_EQ(form->PointToScreen(Point(0, 0)), Point(create.x + border, top));
    DesktopMessage attach = desktop->ReceivedOf(MessageType::ATTACH_SURFACE).at(0);
    // The surface covers the client area alone and has no room for a frame.
    EXPECT_EQ(attach.width, 128);
    EXPECT_EQ(attach.height, 60);
    EXPECT_EQ(desktop->SurfacePixel(30, 10), 0x102030u);
    // One pixel left of the patch, so the patch begins exactly at 30.
    EXPECT_EQ(desktop->SurfacePixel(29, 10), Control::DefaultBackColor & 0xFFFFFF);

    // One control changes: the damage is its rectangle, nothing else.
    desktop->ClearReceived();
    patch->set_BackColor(0xFF405060);
    patch->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return desktop->ReceivedOf(MessageType::COMMIT).size() == 1; }));
    std::vector<DesktopMessage> damage = desktop->ReceivedOf(MessageType::DAMAGE);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].x, 30);
    EXPECT_EQ(damage[0].y, 10);
    EXPECT_EQ(damage[0].width, 20);
    EXPECT_EQ(damage[0].height, 5);
    // The patch's last pixel: 30 + 20 − 1 and 10 + 5 − 1. The new colour arrives in the surface
    // already attached, as the next check shows.
    EXPECT_EQ(desktop->SurfacePixel(49, 14), 0x405060u);
    EXPECT_TRUE(desktop->ReceivedOf(MessageType::ATTACH_SURFACE).empty());

    // Nothing changed: nothing is sent at all.
    desktop->ClearReceived();
    form->Refresh();
    Application::DoEvents();
    EXPECT_TRUE(desktop->ReceivedOf(MessageType::COMMIT).empty());

    // A pop-up has no frame and never takes the focus.
    Pointer<Form> popup(new Form());
    // Unlike the form above, this one is given no text.
    popup->set_ClientSize(40, 30);
    popup->set_Location(300, 200);
    popup->Show();
    ASSERT_TRUE(PumpUntil([&] { return desktop->ReceivedOf(MessageType::CREATE_WINDOW).size() == 1; }));
    DesktopMessage popupCreate = desktop->ReceivedOf(MessageType::CREATE_WINDOW).at(0);
    EXPECT_EQ(popupCreate.value, static_cast<uint32_t>(Desktop::FRAMELESS | Desktop::NO_FOCUS));
    EXPECT_EQ(popupCreate.width, 40);
    EXPECT_EQ(popupCreate.height, 30);
    EXPECT_EQ(popup->PointToScreen(Point(1, 2)), Point(301, 202));
}

TEST_F(DesktopBackendTest, APresentWaitsUntilTheDesktopHasShownTheOneBefore) {
    // Slow answers leave time for a form that does not wait to send its next commit too early.
    desktop->frameDelayMs = 30;
    Pointer<Form> form(new Form());
    form->set_Text(String("Fast"));
    form->set_ClientSize(64, 64);
    form->Show();
    // Seven colours, each different, since a refresh that changes nothing sends no commit. With
    // the first picture from Show that makes the eight commits expected below.
    for (Color colour = 0xFF000001; colour < 0xFF000008; colour++) {
        form->set_BackColor(colour);
        form->Refresh();
    }
    ASSERT_TRUE(PumpUntil([&] { return desktop->ReceivedOf(MessageType::COMMIT).size() == 8; }));
    EXPECT_FALSE(desktop->commitRanAhead.load()) << "a commit was sent before the previous frame was shown";
}

TEST_F(DesktopBackendTest, TheDesktopsEventsReachTheFormAsItsOwnMessages) {
    Pointer<Recorder> form(new Recorder());
    form->set_Text(String("Input"));
    form->set_Location(100, 100);
    form->set_ClientSize(80, 50);
    Pointer<Button> button(new Button());
    button->set_Bounds(10, 10, 40, 20);
    int clicks = 0;
    class Counter : public Object {
    public:
        explicit Counter(int* clicks) : clicks(clicks) {}
        void Clicked(Pointer<Object>, Pointer<EventArgs>) { ++*clicks; }
        int* clicks;
    };
    Subscribe(button->Click, Pointer<Counter>(new Counter(&clicks)), &Counter::Clicked);
    form->controls->Add(button);
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return !desktop->ReceivedOf(MessageType::SHOW_WINDOW).empty(); }));
    // The program chooses the window's number, and the events sent back must carry it to reach
    // this form.
    uint32_t id = desktop->ReceivedOf(MessageType::CREATE_WINDOW).at(0).window;

    // `value` and `extra` depend on the type: for a button which one it is and 1 for pressed or 0
    // for released, for a key its code and 1 for pressed.
    auto event = [&](MessageType type, int x, int y, uint32_t value, uint32_t extra) {
        DesktopMessage message = Desktop::MakeMessage(type, id);
        message.x = x;
        message.y = y;
        message.value = value;
        message.extra = extra;
        desktop->Send(message);
    };
    event(MessageType::FOCUS, 0, 0, 1, 0);
    // (5, 40) lies outside the button, which covers 10 to 49 across and 10 to 29 down, so the form
    // gets this press itself. The one at (20, 15) goes to the button and leaves no entry in the
    // journal.
    event(MessageType::POINTER_BUTTON, 5, 40, Desktop::BUTTON_LEFT, 1);
    event(MessageType::POINTER_BUTTON, 5, 40, Desktop::BUTTON_LEFT, 0);
    event(MessageType::POINTER_BUTTON, 20, 15, Desktop::BUTTON_LEFT, 1);
    event(MessageType::POINTER_BUTTON, 21, 16, Desktop::BUTTON_LEFT, 0);
    // A press on the title bar, 10 right of the outer corner and 5 below it.
    event(MessageType::NC_POINTER, 10, 5, static_cast<uint32_t>(Desktop::HitTest::CAPTION),
          static_cast<uint32_t>(Desktop::NcKind::DOWN));
    event(MessageType::KEY, 0, 0, Keys::PageDown, 1);
    event(MessageType::MOVED, 250, 140, 0, 0);
    // MOVED is sent last and messages keep their order, so once the location has changed the
    // events before it have arrived too.
    ASSERT_TRUE(PumpUntil([&] { return form->journal.size() == 4 && form->get_Location().X == 250; }))
        << ::testing::PrintToString(form->journal);
    int border = Desktop::FRAME_BORDER, top = Desktop::FRAME_BORDER + Desktop::TITLE_BAR_HEIGHT;
    // The press on the title bar is told in client coordinates, which are negative above the
    // client area: (10, 5) from the outer corner becomes 8,−17 with a border of 2 and a bar of 20.
    std::vector<std::string> expected = {"activated", "down 5,40",
                                         "ncdown " + std::to_string(10 - border) + "," + std::to_string(5 - top),
                                         "key " + std::to_string(Keys::PageDown)};
    EXPECT_EQ(form->journal, expected);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form->get_Location(), Point(250, 140));
    EXPECT_EQ(form->PointToScreen(Point(0, 0)), Point(250 + border, 140 + top));

    event(MessageType::CLOSE_REQUEST, 0, 0, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return form->get_IsClosed(); }));
    EXPECT_TRUE(PumpUntil([&] { return desktop->ReceivedOf(MessageType::DESTROY_WINDOW).size() == 1; }));
}

TEST_F(DesktopBackendTest, AProgramWhoseDesktopHasGoneSaysSoAndEndsWithOne) {
    // Shutting down ends the connection itself, so it is also gone for the child process in which
    // EXPECT_EXIT runs the block. The exit ends only that child, and the text is looked for in its
    // error output.
    desktop->HangUp();
    EXPECT_EXIT(
        {
            Pointer<Form> form(new Form());
            form->set_Text(String("Orphan"));
            form->Show();
            Application::Run(form);
        },
        ::testing::ExitedWithCode(1), "the desktop has gone");
}

TEST(DesktopChoiceTest, AskingForADesktopWhereNoneRunsEndsWithOne) {
    TemporaryFolder session("vorn-no-desktop");
    setenv("VORN_SESSION", session.path().c_str(), 1);
    setenv("VORN_GUI", "desktop", 1);
    EXPECT_EXIT(Application::Initialize(), ::testing::ExitedWithCode(1), "no desktop runs in this session");
}

}  // namespace
