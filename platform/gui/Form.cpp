/*
 * Ties a top-level window to the control tree: it creates, shows, paints and destroys the backend
 * window, and turns window messages into events on the right control. Show creates the window on
 * first use, then paints and presents; Close hides the form and ends in Dispose, after which
 * Create, Show and painting do nothing. Mouse messages pass from WndProc to RouteMouse, which
 * picks the control under the pointer or the one holding the capture and sends it a copy in its
 * own coordinates. Hover and capture state live on the form and carry over from one message to the
 * next.
 */
#include <algorithm>
#include <cstdint>

#include "Backend.h"
#include "Forms.h"
#include "LibraryEvents.h"

namespace System::Vorn::Forms {

Form::Form()
    : opacity(1.0), needsPaint(true), window(nullptr), closed(false), captureIsSelf(false), hoveredIsSelf(false),
      captureButton(0), heldButtons(0) {
    width = 300;
    height = 300;
    backColor = DefaultBackColor;
    visible = false;
}

Form::~Form() {
    // The form can outlive the backend, so the window is destroyed here only while one still
    // exists.
    if (window != nullptr && Runtime::HasBackend()) Runtime::GetBackend().DestroyWindow(*this);
    Runtime::UnregisterForm(this);
}

void Form::Create() {
    if (disposed) return;
    Control::Create();
    if (window == nullptr) {
        Runtime::RegisterForm(this);
        Runtime::GetBackend().CreateWindow(*this);
    }
}

void Form::Show() {
    if (disposed) return;
    if (!created) Create();
    visible = true;
    Runtime::GetBackend().ShowWindow(*this, true);
    PaintAndPresent();
}

void Form::Hide() {
    visible = false;
    if (window != nullptr) Runtime::GetBackend().ShowWindow(*this, false);
}

void Form::Close() {
    if (closed) return;
    // Set before Hide and Dispose, so a nested Close returns at once.
    closed = true;
    Hide();
    Dispose();
}

void Form::Dispose() {
    if (disposed) return;
    Control::Dispose();
    closed = true;
    capture.Clear();
    hovered.Clear();
    captureIsSelf = hoveredIsSelf = false;
    captureButton = 0;
    if (window != nullptr) Runtime::GetBackend().DestroyWindow(*this);
    Runtime::UnregisterForm(this);
}

void Form::Erase() {
    Drawing::Bitmap& image = *get_Bitmap();
    if (image.get_Pixels() == nullptr) return;
    // The cast makes the multiplication run in size_t, so a large bitmap cannot overflow int.
    std::fill_n(image.get_Pixels(), static_cast<size_t>(image.get_Width()) * image.get_Height(), get_BackColor());
}

void Form::OnActivated(Pointer<EventArgs>) {}
void Form::OnDeactivate(Pointer<EventArgs>) {}

void Form::set_Opacity(double value) {
    // Clamped to 0.0 to 1.0, so 1.5 is stored as 1.0. The value is kept even while there is no
    // window.
    opacity = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    if (window != nullptr) Runtime::GetBackend().SetOpacity(*this);
}

void Form::PaintAndPresent() {
    if (disposed) return;
    // Cleared before painting, so that a new request set during PaintTree is not wiped out
    // afterwards.
    needsPaint = false;
    PaintTree();
    if (window != nullptr && visible) Runtime::GetBackend().Present(*this);
}

void Form::WndProc(WindowMessage& message) {
    // A handler may drop the last outside reference to the form; the guard keeps it alive until
    // the message is done.
    KeepAlive guard(this);
    Pointer<Form> self(this);
    switch (message.kind) {
        case WindowMessage::MouseMove:
        case WindowMessage::MouseDown:
        case WindowMessage::MouseUp:
        case WindowMessage::MouseLeave:
        case WindowMessage::MouseWheel:
            RouteMouse(message);
            break;
        case WindowMessage::Activate:
            OnActivated(Pointer<EventArgs>(new EventArgs()));
            break;
        case WindowMessage::Deactivate:
            OnDeactivate(Pointer<EventArgs>(new EventArgs()));
            break;
        default:
            Control::WndProc(message);
    }
}

void Form::RouteFrameMouse(const WindowMessage& message) {
    Pointer<MouseEventArgs> e(new MouseEventArgs(message.button, message.x, message.y));
    switch (message.kind) {
        case WindowMessage::MouseMove: OnNCMouseMove(e); break;
        case WindowMessage::MouseDown: OnNCMouseDown(e); break;
        case WindowMessage::MouseUp: OnNCMouseUp(e); break;
        default: break;
    }
}

// The new state is stored before any event fires, so handlers already see it, and the old control
// hears its leave before the new one hears its enter.
void Form::SetHovered(Control* target) {
    Control* current = hoveredIsSelf ? this : hovered.get();
    if (current == target) return;
    // The form never holds a pointer to itself, or it would never be freed.
    Pointer<Control> left = hovered;
    bool leftWasSelf = hoveredIsSelf;
    hoveredIsSelf = target == this;
    hovered = hoveredIsSelf ? Pointer<Control>() : Pointer<Control>(target);
    if (leftWasSelf) OnMouseLeave(Pointer<EventArgs>(new EventArgs()));
    if (!left.IsNull()) left->OnMouseLeave(Pointer<EventArgs>(new EventArgs()));
    if (hoveredIsSelf) OnMouseEnter(Pointer<EventArgs>(new EventArgs()));
    if (!hovered.IsNull()) hovered->OnMouseEnter(Pointer<EventArgs>(new EventArgs()));
}

void Form::RouteMouse(WindowMessage& message) {
    if (message.onFrame) {
        RouteFrameMouse(message);
        return;
    }
    if (message.kind == WindowMessage::MouseLeave) {
        SetHovered(nullptr);
        return;
    }
    bool inside = message.x >= 0 && message.y >= 0 && message.x < width && message.y < height;
    Control* under = inside ? ChildAt(message.x, message.y) : nullptr;
    if (message.kind == WindowMessage::MouseWheel) {
        for (Control* c = under; c != nullptr; c = c->parent) {
            if (auto* scrollable = dynamic_cast<ScrollableControl*>(c)) {
                ScrollBar& bar = *scrollable->vScrollBar;
                // A positive wheel lowers the value: wheel 1 with smallChange 10 moves a bar from
                // 100 to 70. The sum is done in long long and clamped, so it cannot wrap around
                // int.
                long long step = static_cast<long long>(message.wheel) * 3 * bar.smallChange;
                bar.set_Value(static_cast<int>(std::clamp<long long>(bar.value - step, INT32_MIN, INT32_MAX)));
                break;
            }
        }
        return;
    }
    if (message.kind == WindowMessage::MouseDown) {
        heldButtons |= message.button;
        // The first button pressed over a control takes the capture; further buttons pressed
        // meanwhile go to the same control and do not move it.
        if (captureButton == 0 && under != nullptr) {
            captureButton = message.button;
            captureIsSelf = under == this;
            capture = captureIsSelf ? Pointer<Control>() : Pointer<Control>(under);
        }
    }
    SetHovered(under);
    Control* captured = captureIsSelf ? this : capture.get();
    Control* target = captureButton != 0 ? captured : under;
    // Holds a child that a handler might remove from the form.
    Pointer<Control> hold = target == this ? Pointer<Control>() : Pointer<Control>(target);
    // Done before the early return below, so the mask stays right even when no control receives
    // the release.
    if (message.kind == WindowMessage::MouseUp) heldButtons &= ~message.button;
    if (target == nullptr || target->get_IsDisposed()) return;
    // A pointer at (120, 50) over a child whose offset is (100, 40) reaches it as (20, 10).
    Point offset = target->OffsetInForm();
    WindowMessage local = message;
    local.x -= offset.X;
    local.y -= offset.Y;
    // Moves report the whole set of held buttons, while presses and releases carry just their own.
    if (message.kind == WindowMessage::MouseMove) local.button = heldButtons;
    if (target == this) {
        // The base version is called directly, since the form's own WndProc would route the
        // message back here without end.
        Control::WndProc(local);
    } else {
        target->WndProc(local);
    }
    if (message.kind != WindowMessage::MouseUp || message.button != captureButton) return;
    bool click = message.button == MouseButtons::Left && under == target;
    // The capture ends before OnClick, so a handler that runs further mouse messages starts
    // without it.
    capture.Clear();
    captureIsSelf = false;
    captureButton = 0;
    if (click && !target->get_IsDisposed()) target->OnClick(Pointer<EventArgs>(new EventArgs()));
}

}  // namespace System::Vorn::Forms
