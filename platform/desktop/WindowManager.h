// Stacking, focus and the pointer: which window a press raises and
// focuses, dragging by the title bar, which window gets the pointer (the
// pressed one while a button is held), where the keys go, and where a new
// window opens.
#pragma once

#include <cstdint>
#include <vector>

#include "Compositor.h"
#include "Window.h"

namespace Desktop {

class WindowManager {
public:
    explicit WindowManager(Compositor& compositor) : compositor(compositor) {}

    // Bottom first.
    const std::vector<Window*>& stack() const { return windows; }
    Window* focused() const { return focus; }

    void add(Window& window);
    void remove(Window& window);
    void show(Window& window, bool shown);
    void move(Window& window, int x, int y);
    void resize(Window& window, int width, int height);
    void changed(Window& window) { compositor.invalidate(window.outer()); }

    // Host pointer and buttons, in desktop coordinates.
    void pointerMoved(int x, int y);
    void button(uint32_t button, bool pressed);
    // Sends the key to the focused window; false when no window has the focus.
    bool key(uint32_t code, bool pressed);
    // Forgets a held button and a drag, as when the screen is taken.
    void releasePointer();

private:
    Window* windowAt(int x, int y) const;
    // Lets go of a window that is hidden or about to go.
    void forget(Window& window);
    void raise(Window& window);
    void setFocus(Window* window);
    // Moves a window that asks for exactly the place of another window of
    // its program one title bar lower and to the right, until it is free.
    void cascade(Window& window);
    void place(Window& window, int x, int y);
    void sendPointer(Window& window, MessageType type, uint32_t value, uint32_t extra);
    void sendNc(Window& window, HitTest hit, NcKind kind);

    Compositor& compositor;
    std::vector<Window*> windows;
    Window* focus = nullptr;
    // The window under the pointer's client area, for POINTER_LEAVE.
    Window* hovered = nullptr;
    // The window that got the press while buttons are held.
    Window* grabbed = nullptr;
    uint32_t buttonsHeld = 0;
    HitTest grabbedPart = HitTest::CLIENT;
    int pointerX = 0;
    int pointerY = 0;
    // A drag by the title bar: the pointer's offset from the outer corner.
    int dragOffsetX = 0;
    int dragOffsetY = 0;
};

}  // namespace Desktop
