// A window on the desktop: a client's surface, its place, opacity and flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DesktopProtocol.h"
#include "Region.h"
#include "Surface.h"
#include "WindowFrame.h"

namespace Desktop {

// Who a window's events go to: its client's connection.
class WindowOwner {
public:
    virtual void sendEvent(const DesktopMessage& message) = 0;
    virtual const std::string& programName() const = 0;

protected:
    // Protected and not virtual: an owner cannot be deleted through this interface, and a window
    // does not own its owner.
    ~WindowOwner() = default;
};

class Window {
public:
    Window(WindowOwner& owner, uint32_t id, Rect outer, uint32_t flags, uint8_t opacity, std::string title);

    WindowOwner& owner() const { return ownerClient; }
    uint32_t id() const { return windowId; }
    const Rect& outer() const { return outerRect; }
    // Worked out from the outer rectangle on every call, so a move or resize has no second
    // rectangle to keep in step.
    Rect client() const { return WindowFrame::clientRect(outerRect, framed()); }
    bool framed() const { return (flags & FRAMELESS) == 0; }
    // Either flag alone is enough to keep the focus away.
    bool takesFocus() const { return (flags & (FRAMELESS | NO_FOCUS)) == 0; }
    bool opaque() const { return alpha == 255; }
    uint8_t opacity() const { return alpha; }
    const std::string& title() const { return text; }
    bool visible() const { return shown; }
    bool everShown() const { return wasShown; }
    const Surface* surface() const { return pixels.get(); }
    WindowFrame& frame() { return decoration; }

    void setOuter(const Rect& rect) { outerRect = rect; }
    void setOpacity(uint8_t value) { alpha = value; }
    void setTitle(std::string value) { text = std::move(value); }
    void setVisible(bool value) {
        shown = value;
        // Stays true after the window is hidden again. WindowManager::show reads it before calling
        // setVisible, to cascade a window on its first showing and not on later ones.
        wasShown |= value;
    }
    // Replacing the surface destroys the previous one, so pointers taken from surface() do not
    // outlive this call.
    void attach(std::unique_ptr<Surface> surface) { pixels = std::move(surface); }

    // Damage waiting for a commit, in surface coordinates.
    Region& pendingDamage() { return damage; }
    // The serial a FRAME_DONE owes the client, once the next picture is composed.
    void owesFrame(uint32_t serial) {
        // A second call before the serial is taken replaces the first, so one answer is owed, with
        // the latest serial.
        frameSerial = serial;
        frameOwed = true;
    }
    bool owesAFrame() const { return frameOwed; }
    // Hands the serial out once per debt; when nothing is owed it returns false and leaves
    // `serial` untouched.
    bool takeOwedFrame(uint32_t* serial) {
        if (!frameOwed) return false;
        frameOwed = false;
        *serial = frameSerial;
        return true;
    }

    // Takes the message by value to stamp this window's id on a copy, so a caller can send the
    // same message to several windows, as WindowManager::setFocus does.
    void send(DesktopMessage message) const {
        message.window = windowId;
        ownerClient.sendEvent(message);
    }

private:
    WindowOwner& ownerClient;
    uint32_t windowId;
    Rect outerRect;
    uint32_t flags;
    uint8_t alpha;
    std::string text;
    bool shown = false;
    bool wasShown = false;
    std::unique_ptr<Surface> pixels;
    WindowFrame decoration;
    Region damage;
    uint32_t frameSerial = 0;
    bool frameOwed = false;
};

}  // namespace Desktop
