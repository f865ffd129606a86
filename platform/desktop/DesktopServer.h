// The desktop's loop: one thread that sleeps until a client, the host
// screen or a watched descriptor has something, carries it all out, then
// composes what was invalidated and shows it, at most once a refresh of the
// host screen. A timer runs only while a commit waits for the next refresh
// or a program holds the screen: idle costs nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClientConnection.h"
#include "Compositor.h"
#include "FrameBuffer.h"
#include "FramePacer.h"
#include "HostScreen.h"
#include "WindowManager.h"

namespace Desktop {

struct DesktopSize {
    int width;
    int height;
};

// A socket at `path` (none may be there) that queues connections until a
// server serves it; -1 with the reason in `why`.
int OpenListeningSocket(const std::string& path, std::string* why);

class DesktopServer {
public:
    // `frameBuffer` may be null: then no program can take the screen.
    DesktopServer(HostScreen& host, DesktopSize size, FrameBuffer* frameBuffer);
    ~DesktopServer();
    DesktopServer(const DesktopServer&) = delete;
    DesktopServer& operator=(const DesktopServer&) = delete;

    // Takes connections on a socket of OpenListeningSocket's at `path`;
    // the socket and its file go with the server.
    void serve(int listeningFd, const std::string& path);
    // Calls `ready` whenever `fd` is readable.
    void watch(int fd, std::function<void()> ready);
    // Forgets a watched descriptor and closes it.
    void unwatch(int fd);
    // Where keys go that no window takes: none has the focus, or a program
    // holds the screen.
    void setUnclaimedKeys(std::function<void(uint32_t code, bool pressed)> route) { unclaimedKeys = std::move(route); }

    // Waits at most `timeoutMs` (-1: for ever) for something to do, does
    // all of it, then composes and shows what changed.
    void turn(int timeoutMs);
    bool hostClosed() const { return closedByHost; }

    // Every window of every client is asked to close, as its close button
    // would, and so is every window made from now on.
    void askEveryWindowToClose();
    bool closing() const { return closingAll; }
    // From now on a program that connects, but for the processes in
    // `stillTaken`, is told REFUSED, with the reason, and let go. So is every
    // one whose connection still waits when the server goes.
    void stopTakingPrograms(std::set<pid_t> stillTaken = {}) {
        takingPrograms = false;
        takenWhileClosing = std::move(stillTaken);
    }
    // What the desktop knows of a program: it has windows, it holds the
    // screen (and has no windows), or neither (yet).
    enum class Kind { UNKNOWN, HOLDS_SCREEN, WINDOWED };
    Kind kindOf(pid_t pid) const;

    DesktopSize size() const { return desktopSize; }
    Rect screenBounds() const { return frameBuffer != nullptr ? frameBuffer->bounds() : Rect{}; }
    WindowManager& windowManager() { return manager; }
    Compositor& compositor() { return composer; }
    const FramePacer& pacer() const { return framePacer; }
    size_t clientCount() const { return clients.size(); }
    bool screenHeld() const;
    // Events dropped for clients that did not read them, the gone ones included.
    uint64_t droppedEvents() const;

    // For the clients.
    void takeScreen(ClientConnection& client);
    void releaseScreen(ClientConnection& client);
    void screenDamaged(ClientConnection& client, const Rect& part, uint32_t serial);
    // A commit that answers the user's key or click: not held for the refresh.
    void hurryFrame() { framePacer.hurry(); }

private:
    void accept();
    // Tells a connection it is not taken; letGo ends it once the program has spoken.
    void refuse(int fd);
    void letGo(int fd);
    void disconnect(int fd, const std::string& why);
    void handleHostEvents();
    // Composes and answers the windows when their refresh has come, and
    // shows what changed.
    void present();
    // Whether windows wait for a refresh: damage to compose, frames owed.
    bool windowsWait() const;
    void answerWindowFrames();
    void answerScreenFrames();
    // What a holder drew in the frame buffer since the last look, into the picture.
    void lookAtFrameBuffer();
    void watchFrameBuffer(bool watching);

    HostScreen& host;
    DesktopSize desktopSize;
    FrameBuffer* frameBuffer;
    Compositor composer;
    WindowManager manager;
    FramePacer framePacer;
    int poller = -1;
    int listener = -1;
    // Ticks only while a program holds the screen.
    int frameBufferTimer = -1;
    std::string socketPath;
    std::map<int, std::unique_ptr<ClientConnection>> clients;
    std::map<int, std::function<void()>> watched;
    std::set<int> refused;
    std::function<void(uint32_t, bool)> unclaimedKeys;
    // Screen damage the holders are owed SCREEN_SHOWN for.
    std::map<ClientConnection*, uint32_t> owedScreenFrames;
    Region screenChanged;
    bool closedByHost = false;
    bool closingAll = false;
    bool takingPrograms = true;
    std::set<pid_t> takenWhileClosing;
    uint64_t droppedByGone = 0;
};

}  // namespace Desktop
