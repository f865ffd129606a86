// A press sent to the desktop's host window and the pixels it repaints, read
// back from the X server: two overlapping windows of a client of ours, a
// click on the lower one raises it, the time until the overlap shows its
// colour. Usage (with a desktop running in VORN_SESSION on DISPLAY):
// desktop_press_latency [PRESSES]; prints the median and the worst, in ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../tests/desktop/FakeClient.h"
#include "Services.h"

namespace {

using Clock = std::chrono::steady_clock;

const Desktop::Rect FIRST{300, 200, 204, 124};
const Desktop::Rect SECOND{400, 260, 204, 124};
const uint32_t COLOURS[2] = {0xFFE03020, 0xFF2060E0};
// Inside both client areas.
const int OVERLAP_X = 450, OVERLAP_Y = 320;

uint32_t pixelAt(Display* display, Window window) {
    XImage* image = XGetImage(display, window, OVERLAP_X, OVERLAP_Y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

Window findDesktop(Display* display, Window under) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) != 0 && name != nullptr) {
        bool found = std::string(name) == "vorn desktop";
        XFree(name);
        if (found) return under;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; i++) found = findDesktop(display, children[i]);
        if (children != nullptr) XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    int presses = argc > 1 ? std::atoi(argv[1]) : 50;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !VornHost::joinSession("PRESSLATENCY.EX2")) {
        std::fprintf(stderr, "desktop_press_latency: needs DISPLAY and a session (VORN_SESSION)\n");
        return 1;
    }
    Window desktop = findDesktop(display, DefaultRootWindow(display));
    FakeClient client(VornHost::sessionFile(Desktop::DESKTOP_SOCKET));
    if (desktop == 0 || !client.connected()) {
        std::fprintf(stderr, "desktop_press_latency: no vorn desktop runs on this display and session\n");
        return 1;
    }
    client.hello();
    client.openWindow(1, FIRST, COLOURS[0]);
    client.openWindow(2, SECOND, COLOURS[1]);
    // Window 2 is on top once both are shown.
    while (pixelAt(display, desktop) != (COLOURS[1] & 0xFFFFFF)) client.read();
    int x, y;
    Window child;
    std::vector<double> milliseconds;
    for (int i = 0; i < presses; i++) {
        // Raise the one that is under: a point of its own outside the overlap.
        bool raiseFirst = i % 2 == 0;
        const Desktop::Rect& lower = raiseFirst ? FIRST : SECOND;
        int pressX = raiseFirst ? lower.x + 20 : lower.x + lower.width - 20;
        int pressY = raiseFirst ? lower.y + 40 : lower.y + lower.height - 10;
        XTranslateCoordinates(display, desktop, DefaultRootWindow(display), pressX, pressY, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        const uint32_t wanted = COLOURS[raiseFirst ? 0 : 1] & 0xFFFFFF;
        Clock::time_point start = Clock::now();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        while (pixelAt(display, desktop) != wanted) client.read();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        client.received.clear();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("press to repainted pixels over %d presses: median %.2f ms, worst %.2f ms\n", presses,
                milliseconds[milliseconds.size() / 2], milliseconds.back());
    XCloseDisplay(display);
    return 0;
}
