// The session's frame buffer: the file "screen" in the session folder, a
// header page with its geometry, then rows of pixels with no gap. Every
// program maps it shared, so all draw on one picture.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "DesktopConnection.h"
#include "Host.h"
#include "Services.h"

namespace {

const char SCREEN_FILE[] = "screen";
const char SCREEN_MAGIC[8] = {'V', 'O', 'R', 'N', 'S', 'C', 'R', '1'};
// Pixels start on their own page.
const size_t PIXEL_OFFSET = 4096;
const int MAX_SIDE = 8192;

struct ScreenHeader {
    char magic[8];
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
};

struct Geometry {
    int width;
    int height;
    int bitsPerPixel;
    bool operator==(const Geometry&) const = default;
};

const Geometry DEFAULT_GEOMETRY{640, 480, 16};

bool isValid(const Geometry& geometry) {
    return geometry.width > 0 && geometry.width <= MAX_SIDE && geometry.height > 0 && geometry.height <= MAX_SIDE &&
           (geometry.bitsPerPixel == 8 || geometry.bitsPerPixel == 16 || geometry.bitsPerPixel == 24 ||
            geometry.bitsPerPixel == 32);
}

size_t fileSizeFor(const Geometry& geometry) {
    return PIXEL_OFFSET + static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height) *
                              static_cast<size_t>(geometry.bitsPerPixel / 8);
}

// VORN_SCREEN=WxHxBPP, else the default. A malformed value is reported and
// asks for the default geometry too: the user wanted a geometry of their own
// choosing, not whatever an earlier program left in the session.
Geometry requestedGeometry() {
    const char* text = getenv("VORN_SCREEN");
    if (text == nullptr || text[0] == '\0') return DEFAULT_GEOMETRY;
    Geometry parsed{0, 0, 0};
    char rest = '\0';
    if (std::sscanf(text, "%dx%dx%d%c", &parsed.width, &parsed.height, &parsed.bitsPerPixel, &rest) == 3 &&
        isValid(parsed))
        return parsed;
    std::fprintf(stderr,
                 "vorn: ignoring VORN_SCREEN=%s: give WIDTHxHEIGHTxBPP, sides up to %d, bpp 8, 16, 24 or 32; "
                 "using %dx%dx%d\n",
                 text, MAX_SIDE, DEFAULT_GEOMETRY.width, DEFAULT_GEOMETRY.height, DEFAULT_GEOMETRY.bitsPerPixel);
    return DEFAULT_GEOMETRY;
}

// Whether the open file is still the one at `path` (not replaced meanwhile).
bool stillInPlace(int fd, const std::string& path) {
    struct stat opened;
    struct stat named;
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
           opened.st_dev == named.st_dev;
}

// The geometry of an open screen file, or false when it is not one.
bool readGeometry(int fd, Geometry* geometry) {
    struct stat info;
    ScreenHeader header;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() ||
        pread(fd, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)) ||
        std::memcmp(header.magic, SCREEN_MAGIC, sizeof(SCREEN_MAGIC)) != 0)
        return false;
    Geometry found{static_cast<int>(header.width), static_cast<int>(header.height), static_cast<int>(header.bitsPerPixel)};
    if (header.width > MAX_SIDE || header.height > MAX_SIDE || !isValid(found) ||
        static_cast<uint64_t>(info.st_size) < fileSizeFor(found))
        return false;
    *geometry = found;
    return true;
}

// A new screen file made aside, then put in place: linked when there is
// none (another process may get there first, which is no failure), renamed
// over a wrong one.
HostIo::Result<> createScreenFile(const std::string& path, const Geometry& geometry, bool replace) {
    std::string temporary = path + ".new-" + std::to_string(getpid());
    unlink(temporary.c_str());
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return HostIo::Error::FromErrno("cannot create " + temporary);
    ScreenHeader header{};
    std::memcpy(header.magic, SCREEN_MAGIC, sizeof(SCREEN_MAGIC));
    header.width = static_cast<uint32_t>(geometry.width);
    header.height = static_cast<uint32_t>(geometry.height);
    header.bitsPerPixel = static_cast<uint32_t>(geometry.bitsPerPixel);
    // All the pixels' space is taken now, so that a full disk fails here
    // rather than with SIGBUS in whichever program draws first.
    HostIo::Result<> made;
    if (int error = posix_fallocate(fd, 0, static_cast<off_t>(fileSizeFor(geometry))); error != 0) {
        made = HostIo::Error::FromErrno(
            "cannot take " + std::to_string(fileSizeFor(geometry)) + " bytes for the screen in " + temporary, error);
    } else if (pwrite(fd, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) {
        made = HostIo::Error::FromErrno("cannot write " + temporary);
    }
    close(fd);
    if (made) {
        if (replace && rename(temporary.c_str(), path.c_str()) != 0) {
            made = HostIo::Error::FromErrno("cannot rename " + temporary + " to " + path);
        } else if (!replace && link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            made = HostIo::Error::FromErrno("cannot link " + temporary + " to " + path);
        }
    }
    unlink(temporary.c_str());
    return made;
}

HostIo::Result<> mapOpenScreen(int fd, const std::string& path, const Geometry& geometry,
                               VornHost::ScreenMapping* screen) {
    struct stat info;
    if (fstat(fd, &info) != 0) return HostIo::Error::FromErrno("cannot look at " + path);
    size_t size = fileSizeFor(geometry);
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return HostIo::Error::FromErrno("cannot map " + path);
    *screen = VornHost::ScreenMapping{base,
                                      size,
                                      static_cast<uint8_t*>(base) + PIXEL_OFFSET,
                                      geometry.width,
                                      geometry.height,
                                      geometry.bitsPerPixel,
                                      info.st_dev,
                                      info.st_ino};
    return {};
}

// The hold on the desktop's screen, taken at the program's first use of the
// screen; it lasts until the program ends and its connection closes.
VornHost::DesktopConnection* screenHold = nullptr;
uint32_t screenDamageSerial = 0;
// How long a holder waits for the desktop to hand over or show the screen.
const int SCREEN_ANSWER_TIMEOUT_MS = 2000;

bool awaitAnswer(Desktop::MessageType type) {
    Desktop::DesktopMessage answer{};
    for (;;) {
        switch (screenHold->receive(&answer, SCREEN_ANSWER_TIMEOUT_MS)) {
            case VornHost::DesktopConnection::Received::Message:
                if (answer.type == type) return true;
                break;
            case VornHost::DesktopConnection::Received::Nothing: return false;
            case VornHost::DesktopConnection::Received::Gone: VornHost::desktopGone();
        }
    }
}

// Tells the holding desktop that the whole frame buffer may have changed.
void showScreen(int width, int height) {
    if (screenHold == nullptr) return;
    Desktop::DesktopMessage damage = Desktop::MakeMessage(Desktop::MessageType::SCREEN_DAMAGE);
    damage.width = width;
    damage.height = height;
    damage.value = ++screenDamageSerial;
    if (!screenHold->send(damage)) VornHost::desktopGone();
    awaitAnswer(Desktop::MessageType::SCREEN_SHOWN);
}

// The holds of this process's screen objects, by their mapping: the
// object's own fields are the system's.
std::map<void*, int>& screenHolds() {
    static std::map<void*, int>* holds = new std::map<void*, int>();
    return *holds;
}

}  // namespace

namespace VornHost {

bool screenFirstUsed() {
    static bool used = false;
    if (used) return false;
    used = true;
    announceScreenUse();
    auto* connection = new DesktopConnection();
    if (!connection->open()) {
        delete connection;
        return true;
    }
    screenHold = connection;
    if (!screenHold->send(Desktop::MakeMessage(Desktop::MessageType::TAKE_SCREEN))) desktopGone();
    if (!awaitAnswer(Desktop::MessageType::SCREEN_TAKEN))
        std::fprintf(stderr, "vorn: the desktop did not hand over the screen; drawing on it anyway\n");
    return true;
}

HostIo::Result<> mapScreen(ScreenMapping* screen, bool asItIs, bool holds) {
    std::string path = sessionFile(SCREEN_FILE);
    if (path.empty()) return HostIo::Error::Because("cannot open the session's screen", "there is no session folder");
    Geometry wanted = asItIs ? DEFAULT_GEOMETRY : requestedGeometry();
    // A few rounds: another process may create or replace it meanwhile.
    for (int attempt = 0; attempt < 4; attempt++) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) return HostIo::Error::FromErrno("cannot open " + path);
            if (HostIo::Result<> made = createScreenFile(path, wanted, false); !made) return made;
            continue;
        }
        Geometry found{0, 0, 0};
        bool valid = readGeometry(fd, &found);
        // Programs hold it with a shared lock; one that finds none held may
        // replace it while it holds the lock alone.
        bool held = !asItIs && valid && found != wanted && flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (valid && (asItIs || found == wanted || held)) {
            // The lock lasts as long as the mapping, which keeps the file open.
            bool holding = !asItIs && holds;
            if ((holding && flock(fd, LOCK_SH) != 0) || (!asItIs && !stillInPlace(fd, path))) {
                close(fd);
                continue;
            }
            if (held)
                std::fprintf(stderr,
                             "vorn: the screen stays %dx%dx%d while another program draws on it (`vorn ps` lists "
                             "them); %dx%dx%d once none does\n",
                             found.width, found.height, found.bitsPerPixel, wanted.width, wanted.height,
                             wanted.bitsPerPixel);
            HostIo::Result<> mapped = mapOpenScreen(fd, path, found, screen);
            if (mapped && holding) {
                screen->hold = fd;
            } else {
                close(fd);
            }
            return mapped;
        }
        HostIo::Result<> made = createScreenFile(path, wanted, true);
        flock(fd, LOCK_UN);
        close(fd);
        if (!made) return made;
    }
    return HostIo::Error::Because("cannot open " + path, "other processes kept replacing it");
}

void unmapScreen(ScreenMapping* screen) {
    if (screen == nullptr || screen->base == nullptr) return;
    munmap(screen->base, screen->size);
    if (screen->hold >= 0) close(screen->hold);
    screen->hold = -1;
    screen->base = nullptr;
    screen->pixels = nullptr;
}

bool screenReplaced(const ScreenMapping& screen) {
    struct stat info;
    std::string path = sessionFile(SCREEN_FILE);
    return !path.empty() && (stat(path.c_str(), &info) != 0 || info.st_ino != screen.inode || info.st_dev != screen.device);
}

void removeScreen(const ScreenMapping& screen) {
    if (!screenReplaced(screen)) unlink(sessionFile(SCREEN_FILE).c_str());
}

void announceScreenUse() {
    const char* setting = getenv(SCREEN_NOTICE_VARIABLE);
    if (setting == nullptr) return;
    char* end = nullptr;
    long fd = std::strtol(setting, &end, 10);
    unsetenv(SCREEN_NOTICE_VARIABLE);
    struct stat info;
    // Only a socket: a stale setting must not write into some other file;
    // and no SIGPIPE when the one who asked has gone.
    if (end == setting || *end != '\0' || fd < 3 || fd > 1023 || fstat(static_cast<int>(fd), &info) != 0 ||
        !S_ISSOCK(info.st_mode))
        return;
    const char used = 1;
    ssize_t ignored = send(static_cast<int>(fd), &used, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    close(static_cast<int>(fd));
}

}  // namespace VornHost

namespace VornAPI {

// Without a session the screen has no pixels and a depth of 0, which every
// drawing program takes as a screen it cannot draw on.
Screen::Screen() : frameBuffer(nullptr), bitsPerPixel(0), width(0), height(0), mapping(nullptr), mappingSize(0) {
    VornHost::ScreenMapping screen;
    if (HostIo::Result<> mapped = VornHost::mapScreen(&screen); !mapped) {
        std::fprintf(stderr, "vorn: the session's screen cannot be made or mapped: %s\n",
                     mapped.Failure().Message().c_str());
        return;
    }
    frameBuffer = screen.pixels;
    bitsPerPixel = screen.bitsPerPixel;
    width = screen.width;
    height = screen.height;
    mapping = screen.base;
    mappingSize = screen.size;
    screenHolds()[mapping] = screen.hold;
    VornHost::screenFirstUsed();
}

Screen::~Screen() {
    // What was drawn through this screen object is done: the desktop shows it.
    if (mapping != nullptr) showScreen(width, height);
    if (mapping == nullptr) return;
    munmap(mapping, static_cast<size_t>(mappingSize));
    auto hold = screenHolds().find(mapping);
    if (hold == screenHolds().end()) return;
    if (hold->second >= 0) close(hold->second);
    screenHolds().erase(hold);
}

}  // namespace VornAPI
