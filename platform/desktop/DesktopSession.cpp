#include "DesktopSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "DesktopProtocol.h"
#include "ImageCodecs.h"
#include "KeyboardService.h"
#include "Services.h"

namespace Desktop {

namespace {

using Clock = std::chrono::steady_clock;

const char LAUNCHER[] = "/APPS/VORNFRMS/LAUNCHER.EX2";
// Closing: how long a program with no windows yet gets to show one, how
// long programs get for their own close before SIGTERM, and for that before
// SIGKILL.
const auto START_PATIENCE = std::chrono::seconds(1);
const auto CLOSE_PATIENCE = std::chrono::seconds(3);
const auto TERMINATE_PATIENCE = std::chrono::seconds(2);

// Held while this desktop runs; the kernel lets go when the process dies.
class DesktopLock {
public:
    ~DesktopLock() {
        if (fd < 0) return;
        unlink(path.c_str());
        close(fd);
    }
    bool take() {
        path = VornHost::sessionFile(DESKTOP_LOCK);
        fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // An open file description's lock, which others can ask about
        // without taking it (desktopRuns).
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0) return true;
        if (fd >= 0) close(fd);
        fd = -1;
        return false;
    }

private:
    std::string path;
    int fd = -1;
};

pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold anything; the fields follow its last ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

// Who started the desktop is not a program in it.
std::set<pid_t> ancestors() {
    std::set<pid_t> found;
    for (pid_t pid = getppid(); pid > 1 && found.insert(pid).second;) pid = parentOf(pid);
    return found;
}

// The session's keys: sent by the desktop when it holds the keyboard
// server role, else handed to the process that holds it.
class SessionKeys {
public:
    SessionKeys() : holdsRole(VornHost::claimKeyboardServer()) {}
    ~SessionKeys() {
        if (holdsRole) VornHost::forgetKeyboardServer();
    }

    void send(uint32_t code, bool pressed) {
        if (!holdsRole) holdsRole = VornHost::claimKeyboardServer();
        if (holdsRole) {
            server.deliver(code, pressed);
            return;
        }
        MessageInfo request;
        VornAPI::Message::create(&request, MSG_SEND_KEY, code, pressed ? 1u : 0u, 0, nullptr);
        VornHost::sendMessage(VornHost::keyboardServerTid(), request, 0);
    }

    // Requests of vorn key, and the other server's answers, which need none.
    void readEndpoint() {
        MessageInfo message;
        while (VornHost::receiveMessage(&message, 0) == 0)
            if (holdsRole) server.answer(message);
    }

private:
    bool holdsRole;
    // The desktop waits on nobody.
    KeyboardServer server{0};
};

class ClosingSignals {
public:
    ClosingSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~ClosingSignals() {
        if (fd >= 0) close(fd);
    }
    int descriptor() const { return fd; }
    void take() {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) arrived = true;
    }
    bool arrived = false;

private:
    int fd = -1;
};

std::unique_ptr<HostScreen> openHostScreen(DesktopSize size, bool* headless) {
    const char* gui = getenv("VORN_GUI");
    const char* display = getenv("DISPLAY");
    *headless = (gui != nullptr && std::string(gui) == "headless") || display == nullptr || display[0] == '\0';
    if (*headless) return std::make_unique<HeadlessHostScreen>();
    std::string why;
    std::unique_ptr<HostScreen> screen = OpenHostWindow(size.width, size.height, &why);
    if (!screen)
        std::fprintf(stderr, "vorn desktop: %s; VORN_GUI=headless runs the desktop without a window\n", why.c_str());
    return screen;
}

// A program the closing waits on, on its own clock from when it was first
// seen: a program started while the desktop closes is closed like the rest.
struct ClosingProgram {
    VornHost::ProcessIdentity identity;
    Clock::time_point seen;
    // Once it has had a window, it ends by its own close, however long it
    // is without one on its way out.
    bool hadWindow = false;
    bool terminated = false;
};

// Ends every program of the session but the desktop and who started it:
// windows are asked to close, and so are those made later; a program that
// holds the screen without windows gets SIGTERM; one without windows gets a
// moment to show a window it may be making, then SIGTERM; whatever is left
// after a while gets SIGTERM and then SIGKILL. Programs that join the
// session while it closes are taken in for as long as the first ones get
// for their close; after that the desktop refuses newcomers, saying why.
// Waits on the programs' ends.
void endPrograms(DesktopServer& server) {
    std::set<pid_t> spared = ancestors();
    spared.insert(getpid());
    server.askEveryWindowToClose();
    const Clock::time_point start = Clock::now();
    std::map<pid_t, ClosingProgram> programs;
    // Each program's end wakes the loop.
    std::vector<int> endings;
    auto takeInNewcomers = [&](Clock::time_point now) {
        for (const VornHost::ProcessEntry& entry : VornHost::runningProcesses()) {
            pid_t pid = static_cast<pid_t>(entry.tid);
            if (spared.count(pid) != 0 || programs.count(pid) != 0) continue;
            programs.emplace(pid, ClosingProgram{VornHost::ProcessIdentity{pid, entry.startTime}, now});
            int ending = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (ending < 0) continue;
            endings.push_back(ending);
            server.watch(ending, [] {});
        }
    };
    bool refusing = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const auto closingFor = now - start;
        if (closingFor >= CLOSE_PATIENCE && !refusing) {
            // Whoever the closing has taken in is served however late it connects.
            std::set<pid_t> taken;
            for (const auto& [pid, program] : programs) taken.insert(pid);
            server.stopTakingPrograms(std::move(taken));
            refusing = true;
        }
        // Refused ones join the session too: they are waited on until the
        // last of the first ones could have been killed.
        if (closingFor < CLOSE_PATIENCE + TERMINATE_PATIENCE) takeInNewcomers(now);
        std::erase_if(programs, [](const auto& each) { return !VornHost::isRunning(each.second.identity); });
        if (programs.empty()) break;
        for (auto each = programs.begin(); each != programs.end();) {
            ClosingProgram& program = each->second;
            const pid_t pid = program.identity.pid;
            const auto waited = now - program.seen;
            const DesktopServer::Kind kind = server.kindOf(pid);
            program.hadWindow |= kind == DesktopServer::Kind::WINDOWED;
            if (waited > CLOSE_PATIENCE + TERMINATE_PATIENCE) {
                std::fprintf(stderr, "vorn desktop: process %d did not end; killing it\n", static_cast<int>(pid));
                kill(pid, SIGKILL);
                each = programs.erase(each);
                continue;
            }
            const bool noWindowComing = !program.hadWindow && (kind == DesktopServer::Kind::HOLDS_SCREEN ||
                                                                waited > START_PATIENCE);
            if (!program.terminated && (noWindowComing || waited > CLOSE_PATIENCE)) {
                kill(pid, SIGTERM);
                program.terminated = true;
            }
            ++each;
        }
        if (programs.empty()) break;
        server.turn(100);
    }
    for (int ending : endings) server.unwatch(ending);
    // What the programs ended by a signal left in the session folder: the
    // registry's readers take out the entries of the dead.
    VornHost::runningProcesses();
    VornHost::keyboardRegistrations();
}

}  // namespace

int RunDesktop(const DesktopOptions& options) {
    DesktopLock lock;
    if (!lock.take()) {
        uint32_t other = VornAPI::Message::lookupMainThread(DESKTOP_PROCESS_NAME);
        std::fprintf(stderr, "vorn desktop: a desktop already runs in this session");
        if (other != VornAPI::Message::NOT_RUNNING) std::fprintf(stderr, " (process %u)", other);
        std::fprintf(stderr, "\n");
        return 1;
    }
    if (!VornHost::joinSession(DESKTOP_PROCESS_NAME)) {
        std::fprintf(stderr, "vorn desktop: cannot join the session\n");
        return 1;
    }
    ClosingSignals signals;
    FrameBuffer frameBuffer;
    std::string why;
    if (!frameBuffer.create(options.size.width, options.size.height, options.depth, &why)) {
        std::fprintf(stderr, "vorn desktop: %s\n", why.c_str());
        return 1;
    }
    // Listening before the host window shows: whoever sees the window
    // finds the desktop.
    std::string socket = VornHost::sessionFile(DESKTOP_SOCKET);
    unlink(socket.c_str());  // left by a desktop that was killed: the lock is ours
    int listener = OpenListeningSocket(socket, &why);
    if (listener < 0) {
        std::fprintf(stderr, "vorn desktop: %s\n", why.c_str());
        return 1;
    }
    bool headless = false;
    std::unique_ptr<HostScreen> host = openHostScreen(options.size, &headless);
    if (!host) {
        close(listener);
        unlink(socket.c_str());
        return 1;
    }
    SessionKeys keys;
    int status = 0;
    {
        DesktopServer server(*host, options.size, &frameBuffer);
        server.serve(listener, socket);
        server.watch(signals.descriptor(), [&] { signals.take(); });
        if (int endpoint = VornHost::endpointDescriptor(); endpoint >= 0)
            server.watch(endpoint, [&] { keys.readEndpoint(); });
        server.setUnclaimedKeys([&](uint32_t code, bool pressed) { keys.send(code, pressed); });
        // Whatever runs from here shows its windows on this desktop.
        setenv("VORN_GUI", "desktop", 1);
        std::printf("vorn desktop: %dx%d, %d-bit screen, %s\n", options.size.width, options.size.height, options.depth,
                    headless ? "headless" : "in a host window");
        std::fflush(stdout);
        // Without its launcher (it says why) the desktop still takes programs.
        if (options.startLauncher) vornapi_call_process_execute_file(LAUNCHER, 0);
        while (!signals.arrived && !server.hostClosed()) server.turn(-1);
        if (!options.shotPath.empty() &&
            !System::Drawing::ImageCodecs::WritePng(server.compositor().picture(), options.shotPath.c_str())) {
            std::fprintf(stderr, "vorn desktop: cannot write the picture %s\n", options.shotPath.c_str());
            status = 1;
        }
        endPrograms(server);
    }
    return status;
}

}  // namespace Desktop
