// desktop_probe: looks at the desktop from outside, as a user's screen does.
// It reads a host window's pixels back from the X server as fast as it can
// (MIT-SHM, a region at a time) and says when they change; keys go in as
// XTEST events, the request xdotool sends, so that the time counted starts
// at the press and not at a tool's start-up.
//
// usage:
//   desktop_probe window PID                  the viewable window of PID (_NET_WM_PID), waited for 30 s
//   desktop_probe pixel WINDOW X Y            the pixel as RRGGBB
//   desktop_probe changes WINDOW SECONDS      how often the whole window's pixels changed
//   desktop_probe frames WINDOW X Y PERIOD_MS COUNT
//                                             which numbered pictures appeared, and when
//   desktop_probe latency WINDOW X Y W H PRESSES KEY [KEY...]
//                                             press to changed pixels in the rectangle, keys in turn
//
// A numbered picture carries its number in its top 64 rows: ten cells of
// 32 x 32 pixels, bit 0 at the left, white for 1, and below them the same
// cells inverted. A picture whose two rows disagree is one caught half
// drawn and is not counted.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const int FRAME_BITS = 10;
const int FRAME_CELL = 32;
const double DEADLINE_MS = 16;

double nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

void pause(double ms) {
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(std::fmod(ms, 1000.0) * 1e6)};
    nanosleep(&wait, nullptr);
}

int xErrors = 0;
int countError(Display*, XErrorEvent*) {
    xErrors++;
    return 0;
}

// One rectangle of a window, read back into shared memory.
class Capture {
public:
    Capture(Display* display, Window window, int x, int y, int width, int height)
        : display(display), window(window), x(x), y(y) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                                &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image == nullptr) return;
        segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (segment.shmid < 0) return;
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        XShmAttach(display, &segment);
        XSync(display, False);
        // Gone with the last detach, even if this process is killed.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        usable = true;
    }
    ~Capture() {
        if (!usable) return;
        XShmDetach(display, &segment);
        XSync(display, False);
        shmdt(segment.shmaddr);
        XDestroyImage(image);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool take() {
        if (!usable) return false;
        int before = xErrors;
        XShmGetImage(display, window, image, x, y, AllPlanes);
        XSync(display, False);
        return xErrors == before;
    }
    uint32_t pixel(int px, int py) const { return static_cast<uint32_t>(XGetPixel(image, px, py)) & 0xFFFFFF; }
    std::vector<char> bytes() const {
        return std::vector<char>(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
    }
    bool same(const std::vector<char>& earlier) const {
        return std::memcmp(earlier.data(), image->data, earlier.size()) == 0;
    }

private:
    Display* display;
    Window window;
    int x, y;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool usable = false;
};

Window parseWindow(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

long propertyPid(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
            Success &&
        data != nullptr && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data != nullptr) XFree(data);
    return pid;
}

// The largest viewable window of the process, searched through the tree
// (a window manager puts it inside a frame of its own).
Window findWindow(Display* display, Window under, long pid, long* bestArea) {
    Window found = 0;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        long area = static_cast<long>(attributes.width) * attributes.height;
        if (propertyPid(display, children[i]) == pid && area > *bestArea) {
            *bestArea = area;
            found = children[i];
        }
        if (Window inner = findWindow(display, children[i], pid, bestArea); inner != 0) found = inner;
    }
    if (children != nullptr) XFree(children);
    return found;
}

int commandWindow(Display* display, long pid) {
    double until = nowMs() + 30000;
    while (nowMs() < until) {
        long area = 0;
        if (Window window = findWindow(display, DefaultRootWindow(display), pid, &area); window != 0) {
            std::printf("%lu\n", window);
            return 0;
        }
        pause(50);
    }
    std::fprintf(stderr, "desktop_probe: process %ld showed no window in 30 s\n", pid);
    return 1;
}

int commandPixel(Display* display, Window window, int x, int y) {
    Capture one(display, window, x, y, 1, 1);
    if (!one.take()) {
        std::fprintf(stderr, "desktop_probe: cannot read pixel %d,%d of window %lu (not viewable, or outside)\n", x,
                     y, window);
        return 1;
    }
    std::printf("%06X\n", one.pixel(0, 0));
    return 0;
}

int commandChanges(Display* display, Window window, double seconds) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Capture whole(display, window, 0, 0, attributes.width, attributes.height);
    if (!whole.take()) {
        std::fprintf(stderr, "desktop_probe: cannot read window %lu\n", window);
        return 1;
    }
    std::vector<char> last = whole.bytes();
    long captures = 1, changes = 0;
    double until = nowMs() + seconds * 1000;
    while (nowMs() < until) {
        pause(2);
        if (!whole.take()) continue;
        captures++;
        if (!whole.same(last)) {
            changes++;
            last = whole.bytes();
        }
    }
    std::printf("captures %ld changes %ld\n", captures, changes);
    return 0;
}

bool bright(uint32_t rgb) {
    int luma = (((rgb >> 16) & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 150 + (rgb & 0xFF) * 29) >> 8;
    return luma >= 128;
}

// The picture's number, or -1 when the cells are not a whole number.
int frameNumber(const Capture& picture) {
    int number = 0;
    for (int bit = 0; bit < FRAME_BITS; bit++) {
        int cx = bit * FRAME_CELL + FRAME_CELL / 2;
        bool one = bright(picture.pixel(cx, FRAME_CELL / 2));
        bool inverted = bright(picture.pixel(cx, FRAME_CELL + FRAME_CELL / 2));
        if (one == inverted) return -1;
        if (one) number |= 1 << bit;
    }
    return number;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

// Waits up to 30 s for picture 0, then reads until COUNT pictures passed
// their time by two seconds.
int commandFrames(Display* display, Window window, int x, int y, double periodMs, int count) {
    Capture cells(display, window, x, y, FRAME_BITS * FRAME_CELL, 2 * FRAME_CELL);
    std::map<int, double> firstSeen;
    long captures = 0, unnumbered = 0;
    double start = nowMs(), firstAt = -1;
    for (;;) {
        double now = nowMs();
        if (firstAt < 0 && now - start > 30000) break;
        if (firstAt >= 0 && now - firstAt > count * periodMs + 2000) break;
        if (!cells.take()) {
            pause(1);
            continue;
        }
        captures++;
        int number = frameNumber(cells);
        if (number < 0) {
            unnumbered++;
        } else if (number < count && firstSeen.find(number) == firstSeen.end()) {
            firstSeen[number] = now;
            if (firstAt < 0) firstAt = now;
        }
        pause(0.5);
    }
    if (firstSeen.empty()) {
        std::printf("no numbered picture appeared in window %lu at %d,%d (%ld reads)\n", window, x, y, captures);
        return 1;
    }
    // Each picture's lateness against its time; the zero is the median, so a
    // late first picture does not shift every other one.
    std::vector<double> offsets;
    for (const auto& [number, at] : firstSeen) offsets.push_back(at - number * periodMs);
    const double zero = median(offsets);
    std::string offTime;
    int late = 0;
    double worst = 0;
    for (const auto& [number, at] : firstSeen) {
        double deviation = at - number * periodMs - zero;
        if (std::fabs(deviation) > DEADLINE_MS && ++late <= 20)
            offTime += " " + std::to_string(number) + " (" + std::to_string(static_cast<int>(deviation)) + " ms)";
        worst = std::max(worst, std::fabs(deviation));
    }
    std::vector<int> missing;
    for (int number = 0; number < count; number++)
        if (firstSeen.find(number) == firstSeen.end()) missing.push_back(number);
    std::printf("pictures %d of %d appeared; %zu missing; reads %ld (%ld with no whole number), every %.2f ms\n",
                static_cast<int>(firstSeen.size()), count, missing.size(), captures, unnumbered,
                captures > 1 ? (nowMs() - start) / captures : 0.0);
    std::printf("off their time by more than %.0f ms: %d%s; worst %.1f ms\n", DEADLINE_MS, late, offTime.c_str(), worst);
    if (firstSeen.size() <= 40) {
        std::printf("appeared:");
        for (const auto& [number, at] : firstSeen) std::printf(" %d", number);
        std::printf("\n");
    } else if (!missing.empty()) {
        std::printf("missing:");
        for (size_t i = 0; i < missing.size() && i < 40; i++) std::printf(" %d", missing[i]);
        std::printf(missing.size() > 40 ? " ...\n" : "\n");
    }
    return 0;
}

KeyCode keyCodeOf(Display* display, const char* name) {
    KeySym symbol = XStringToKeysym(name);
    return symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
}

void press(Display* display, KeyCode code) {
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// The rectangle stays as it is for this long: the repaint is over.
void waitForStill(Capture& area, double stillMs, double limitMs) {
    area.take();
    std::vector<char> last = area.bytes();
    double since = nowMs(), until = since + limitMs;
    while (nowMs() < until && nowMs() - since < stillMs) {
        pause(2);
        area.take();
        if (!area.same(last)) {
            last = area.bytes();
            since = nowMs();
        }
    }
}

int commandLatency(Display* display, Window window, int x, int y, int width, int height, int presses,
                   const std::vector<std::string>& keys) {
    std::vector<KeyCode> codes;
    for (const std::string& key : keys) {
        KeyCode code = keyCodeOf(display, key.c_str());
        if (code == 0) {
            std::fprintf(stderr, "desktop_probe: no key %s on this X server's keyboard\n", key.c_str());
            return 1;
        }
        codes.push_back(code);
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "desktop_probe: the X server has no XTEST; cannot press keys\n");
        return 1;
    }
    Capture area(display, window, x, y, width, height);
    if (!area.take()) {
        std::fprintf(stderr, "desktop_probe: cannot read %dx%d at %d,%d of window %lu\n", width, height, x, y, window);
        return 1;
    }
    std::vector<double> latencies;
    int unanswered = 0;
    for (int i = 0; i < presses; i++) {
        waitForStill(area, 150, 3000);
        std::vector<char> before = area.bytes();
        double pressed = nowMs();
        press(display, codes[static_cast<size_t>(i) % codes.size()]);
        double answered = -1;
        while (nowMs() - pressed < 2000) {
            if (area.take() && !area.same(before)) {
                answered = nowMs();
                break;
            }
        }
        if (answered < 0)
            unanswered++;
        else
            latencies.push_back(answered - pressed);
    }
    std::printf("presses %d answered %zu; press to pixels: median %.2f ms, 90th %.2f ms, worst %.2f ms\n", presses,
                latencies.size(), median(latencies), percentile(latencies, 0.9),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    return unanswered == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: desktop_probe window PID | pixel WINDOW X Y | changes WINDOW SECONDS |\n"
                 "       frames WINDOW X Y PERIOD_MS COUNT | latency WINDOW X Y W H PRESSES KEY [KEY...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "desktop_probe: cannot open the X display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 1;
    }
    XSetErrorHandler(countError);
    if (!XShmQueryExtension(display)) {
        std::fprintf(stderr, "desktop_probe: the X server has no MIT-SHM; run it on the same machine\n");
        return 1;
    }
    std::string command = argv[1];
    int result;
    if (command == "window") {
        result = commandWindow(display, std::atol(argv[2]));
    } else if (command == "pixel" && argc == 5) {
        result = commandPixel(display, parseWindow(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (command == "changes" && argc == 4) {
        result = commandChanges(display, parseWindow(argv[2]), std::atof(argv[3]));
    } else if (command == "frames" && argc == 7) {
        result = commandFrames(display, parseWindow(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                               std::atof(argv[5]), std::atoi(argv[6]));
    } else if (command == "latency" && argc >= 10) {
        result = commandLatency(display, parseWindow(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]),
                                std::vector<std::string>(argv + 8, argv + argc));
    } else {
        result = usage();
    }
    XCloseDisplay(display);
    return result;
}
