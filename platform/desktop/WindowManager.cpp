/*
 * Keeps the windows in a vector from bottom to top and turns host input into messages for their
 * clients. A pointer event goes to the grabbed window while there is one, otherwise to the topmost
 * visible window under the pointer; keys go to the focused one. Changes to place, order or focus
 * invalidate the areas they touch in the compositor. The manager holds plain pointers and owns no
 * window, so remove must be called before a window is destroyed.
 */
#include "WindowManager.h"

#include <algorithm>

namespace Desktop {

void WindowManager::add(Window& window) { windows.push_back(&window); }

void WindowManager::remove(Window& window) {
    forget(window);
    std::erase(windows, &window);
}

void WindowManager::forget(Window& window) {
    // This needs the window still marked visible, which is why show calls forget before
    // setVisible(false).
    if (window.visible()) compositor.invalidate(window.outer());
    if (hovered == &window) hovered = nullptr;
    if (grabbed == &window) {
        grabbed = nullptr;
        // With no buttons recorded, the release that follows finds its bit clear and button
        // ignores it.
        buttonsHeld = 0;
    }
    if (focus != &window) return;
    // The focus passes to the topmost other window that takes it.
    Window* next = nullptr;
    for (size_t i = windows.size(); i-- > 0 && next == nullptr;)
        if (windows[i] != &window && windows[i]->visible() && windows[i]->takesFocus()) next = windows[i];
    // This also tells the forgotten window that it lost the focus, so it must still be able to
    // send.
    setFocus(next);
}

void WindowManager::show(Window& window, bool shown) {
    if (window.visible() == shown) return;
    if (shown) {
        // The place is settled before the window becomes visible, so the client's MOVED message
        // comes before any FOCUS message.
        if (!window.everShown()) cascade(window);
        window.setVisible(true);
        raise(window);
        // raise returns early for a window that is already on top, so the area is invalidated here
        // as well.
        compositor.invalidate(window.outer());
        if (window.takesFocus()) setFocus(&window);
        return;
    }
    forget(window);
    window.setVisible(false);
}

void WindowManager::move(Window& window, int x, int y) {
    if (window.outer().x == x && window.outer().y == y) return;
    // Both the old area and the new one need redrawing: the first to uncover what was beneath, the
    // second to show the window.
    if (window.visible()) compositor.invalidate(window.outer());
    window.setOuter(Rect{x, y, window.outer().width, window.outer().height});
    if (window.visible()) compositor.invalidate(window.outer());
}

void WindowManager::resize(Window& window, int width, int height) {
    if (window.visible()) compositor.invalidate(window.outer());
    window.setOuter(Rect{window.outer().x, window.outer().y, width, height});
    if (window.visible()) compositor.invalidate(window.outer());
}

void WindowManager::cascade(Window& window) {
    int x = window.outer().x;
    int y = window.outer().y;
    // The stack is not sorted by place, so after a shift a window passed earlier may be in the
    // way; passes repeat until one finds no match. With others at 50,50 and one title bar further
    // on, a window asking for 50,50 ends two title bars down and right.
    for (bool taken = true; taken;) {
        taken = false;
        for (const Window* other : windows) {
            if (other == &window || !other->visible()) continue;
            if (other->owner().programName() == window.owner().programName() && other->outer().x == x &&
                other->outer().y == y) {
                x += TITLE_BAR_HEIGHT;
                y += TITLE_BAR_HEIGHT;
                taken = true;
            }
        }
    }
    if (x != window.outer().x || y != window.outer().y) place(window, x, y);
}

// A move made by the desktop, which the client learns of.
void WindowManager::place(Window& window, int x, int y) {
    move(window, x, y);
    DesktopMessage moved = MakeMessage(MessageType::MOVED);
    moved.x = x;
    moved.y = y;
    window.send(moved);
}

Window* WindowManager::windowAt(int x, int y) const {
    // Runs from the end of the vector, so the topmost window wins where several overlap.
    for (size_t i = windows.size(); i-- > 0;)
        if (windows[i]->visible() && windows[i]->outer().contains(x, y)) return windows[i];
    return nullptr;
}

void WindowManager::raise(Window& window) {
    if (!windows.empty() && windows.back() == &window) return;
    std::erase(windows, &window);
    windows.push_back(&window);
    // What covered it is now under it.
    if (window.visible()) compositor.invalidate(window.outer());
}

// The loser is told before the gainer, with the same message and `value` changed from 0 to 1.
// Framed windows are redrawn because their title colours show the focus; null leaves no window
// focused.
void WindowManager::setFocus(Window* window) {
    if (window == focus) return;
    DesktopMessage message = MakeMessage(MessageType::FOCUS);
    if (focus != nullptr) {
        message.value = 0;
        focus->send(message);
        if (focus->framed()) compositor.invalidate(focus->outer());
    }
    focus = window;
    if (focus != nullptr) {
        message.value = 1;
        focus->send(message);
        if (focus->framed()) compositor.invalidate(focus->outer());
    }
}

void WindowManager::sendPointer(Window& window, MessageType type, uint32_t value, uint32_t extra) {
    DesktopMessage message = MakeMessage(type);
    Rect client = window.client();
    // Relative to the client area, and possibly negative during a grab: a pointer at x 90 over a
    // client area starting at 100 gives -10.
    message.x = pointerX - client.x;
    message.y = pointerY - client.y;
    message.value = value;
    message.extra = extra;
    window.send(message);
}

void WindowManager::sendNc(Window& window, HitTest hit, NcKind kind) {
    DesktopMessage message = MakeMessage(MessageType::NC_POINTER);
    // Relative to the outer corner, unlike sendPointer, because these points lie in the frame.
    message.x = pointerX - window.outer().x;
    message.y = pointerY - window.outer().y;
    message.value = static_cast<uint32_t>(hit);
    message.extra = static_cast<uint32_t>(kind);
    window.send(message);
}

void WindowManager::pointerMoved(int x, int y) {
    pointerX = x;
    pointerY = y;
    if (grabbed != nullptr) {
        if (grabbedPart == HitTest::CAPTION) {
            // Keeps the pressed point under the pointer: a window at x 100 pressed at 120 has
            // offset 20, so moving to 150 places it at 130.
            place(*grabbed, x - dragOffsetX, y - dragOffsetY);
        } else if (grabbedPart == HitTest::CLIENT) {
            sendPointer(*grabbed, MessageType::POINTER_MOVE, buttonsHeld, 0);
        } else {
            sendNc(*grabbed, grabbedPart, NcKind::MOVE);
        }
        return;
    }
    Window* under = windowAt(x, y);
    HitTest hit = under != nullptr ? WindowFrame::hitTest(under->outer(), under->framed(), x, y) : HitTest::CLIENT;
    // The frame does not count as hovering, so going from the client area to the title bar of the
    // same window also sends POINTER_LEAVE.
    Window* inClient = under != nullptr && hit == HitTest::CLIENT ? under : nullptr;
    if (hovered != nullptr && hovered != inClient) hovered->send(MakeMessage(MessageType::POINTER_LEAVE));
    hovered = inClient;
    if (inClient != nullptr)
        sendPointer(*inClient, MessageType::POINTER_MOVE, 0, 0);
    else if (under != nullptr)
        sendNc(*under, hit, NcKind::MOVE);
}

void WindowManager::button(uint32_t button, bool pressed) {
    if (pressed) {
        bool first = buttonsHeld == 0;
        buttonsHeld |= button;
        // The first button fixes the window and part for the whole grab. Further buttons reach the
        // client area if that is where it began, and otherwise send nothing.
        if (!first) {
            if (grabbed != nullptr && grabbedPart == HitTest::CLIENT)
                sendPointer(*grabbed, MessageType::POINTER_BUTTON, button, 1);
            return;
        }
        Window* under = windowAt(pointerX, pointerY);
        if (under == nullptr) {
            // A click on the background takes the focus from every window.
            setFocus(nullptr);
            return;
        }
        raise(*under);
        if (under->takesFocus()) setFocus(under);
        grabbed = under;
        grabbedPart = WindowFrame::hitTest(under->outer(), under->framed(), pointerX, pointerY);
        // Stored after the window is chosen and before it can move; pointerMoved uses the offsets
        // when the grabbed part is the caption.
        dragOffsetX = pointerX - under->outer().x;
        dragOffsetY = pointerY - under->outer().y;
        if (grabbedPart == HitTest::CLIENT)
            sendPointer(*under, MessageType::POINTER_BUTTON, button, 1);
        else
            sendNc(*under, grabbedPart, NcKind::DOWN);
        return;
    }
    // A release without a recorded press is dropped, for instance after releasePointer has cleared
    // the buttons.
    if ((buttonsHeld & button) == 0) return;
    buttonsHeld &= ~button;
    Window* target = grabbed;
    // The press fell on the background, or the grab was dropped, so there is nobody to tell.
    if (target == nullptr) return;
    if (grabbedPart == HitTest::CLIENT) {
        sendPointer(*target, MessageType::POINTER_BUTTON, button, 0);
    } else {
        HitTest now = WindowFrame::hitTest(target->outer(), target->framed(), pointerX, pointerY);
        sendNc(*target, grabbedPart, NcKind::UP);
        // A close needs both the press and the release on the button.
        if (grabbedPart == HitTest::CLOSE && now == HitTest::CLOSE && target->outer().contains(pointerX, pointerY))
            target->send(MakeMessage(MessageType::CLOSE_REQUEST));
    }
    if (buttonsHeld == 0) {
        // The grab must be cleared before pointerMoved, which would otherwise treat this as more
        // dragging.
        grabbed = nullptr;
        // The pointer may have come to rest over another window.
        pointerMoved(pointerX, pointerY);
    }
}

// The grabbed window gets no button release from this; a hovered one gets POINTER_LEAVE.
void WindowManager::releasePointer() {
    grabbed = nullptr;
    buttonsHeld = 0;
    if (hovered != nullptr) hovered->send(MakeMessage(MessageType::POINTER_LEAVE));
    hovered = nullptr;
}

bool WindowManager::key(uint32_t code, bool pressed) {
    if (focus == nullptr || !focus->visible()) return false;
    DesktopMessage message = MakeMessage(MessageType::KEY);
    message.value = code;
    message.extra = pressed ? 1 : 0;
    focus->send(message);
    return true;
}

}  // namespace Desktop
