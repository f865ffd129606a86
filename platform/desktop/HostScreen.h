// Where the desktop is shown: one host window of the desktop's size, or,
// with no display, nothing but the picture (headless).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Drawing.h"
#include "Region.h"

namespace Desktop {

struct HostEvent {
    enum class Kind { POINTER, BUTTON, KEY, EXPOSED, CLOSE };
    Kind kind;
    int x = 0;  // POINTER: desktop coordinates
    int y = 0;
    uint32_t button = 0;   // BUTTON: a MouseButton
    uint32_t keyCode = 0;  // KEY: the system's key code
    bool pressed = false;  // BUTTON, KEY
};

// Pictures a second of a host screen that cannot say.
const int DEFAULT_REFRESH_HZ = 60;

class HostScreen {
public:
    virtual ~HostScreen() = default;
    // Pictures a second the host screen shows (always above 0).
    virtual int refreshRate() const = 0;
    // A descriptor that becomes readable when host events wait.
    virtual int eventDescriptor() const = 0;
    // Whether events wait that the descriptor no longer shows (read off
    // the connection while the host screen was drawn).
    virtual bool eventsWaiting() = 0;
    virtual void takeEvents(std::vector<HostEvent>* events) = 0;
    // Copies the changed part of the picture to the host.
    virtual void show(const System::Drawing::Bitmap& picture, const Region& changed) = 0;
};

// A host window on the X display; null, with the reason, when none opens.
std::unique_ptr<HostScreen> OpenHostWindow(int width, int height, std::string* why);

// No display: events come from inject(), shown parts are only counted.
class HeadlessHostScreen : public HostScreen {
public:
    explicit HeadlessHostScreen(int refreshHz = DEFAULT_REFRESH_HZ);
    ~HeadlessHostScreen() override;
    int refreshRate() const override { return refresh; }
    int eventDescriptor() const override { return wakeUp; }
    bool eventsWaiting() override { return !waiting.empty(); }
    void takeEvents(std::vector<HostEvent>* events) override;
    void show(const System::Drawing::Bitmap& picture, const Region& changed) override;

    void inject(const HostEvent& event);
    // Pixels handed to show() so far.
    long shownPixels() const { return shown; }

private:
    int wakeUp;
    int refresh;
    std::vector<HostEvent> waiting;
    long shown = 0;
};

}  // namespace Desktop
