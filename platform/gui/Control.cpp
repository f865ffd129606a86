/*
 * Implements the tree of controls behind every form: ownership of children, message dispatch,
 * properties, painting and coordinate mapping. Each control paints into its own bitmap, and
 * parents copy their visible children's bitmaps over their own, later children on top. Invalidate
 * only marks the top form for a later repaint, while Refresh paints at once and carries the result
 * up to the form's window. While a paint runs, a shared depth counter turns Refresh into
 * Invalidate, so painting does not start itself again.
 */
#include <algorithm>
#include <cstring>

#include "Backend.h"
#include "Forms.h"
#include "LibraryEvents.h"

namespace System::Vorn::Forms {

using Drawing::Bitmap;
using Drawing::Graphics;

namespace {

// Repaints requested while a paint runs are deferred to the next DoEvents.
int paintDepth = 0;

// Copies `source` (opaque) into `destination` with its top left at (x, y).
void CopyInto(Bitmap& destination, const Bitmap& source, int x, int y) {
    if (destination.get_Pixels() == nullptr || source.get_Pixels() == nullptr) return;
    // Clips in 64 bits so that x plus a width cannot overflow. A 100 wide source at x = -30 in an
    // 80 wide destination gives left 0 and right 70, copied from source column 30 on.
    int64_t left = std::max<int64_t>(x, 0);
    int64_t top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + source.get_Width(), destination.get_Width());
    int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + source.get_Height(), destination.get_Height());
    if (left >= right || top >= bottom) return;
    for (int64_t row = top; row < bottom; row++) {
        std::memcpy(destination.get_Pixels() + row * destination.get_Width() + left,
                    source.get_Pixels() + (row - y) * source.get_Width() + (left - x),
                    static_cast<size_t>(right - left) * 4);
    }
}

// The comparisons are strict, so controls that merely touch do not overlap: one covering 0 to 10
// and one starting at 10 share no pixel.
bool Overlaps(const Control& a, const Control& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Compares against the clamped extent that get_Bitmap allocates. With the raw size, a control
// larger than MAX_EXTENT would never match and would look unpainted forever.
bool SizeMatches(Control& control) {
    Bitmap& image = *control.bitmap;
    return image.get_Width() == BitmapExtent(control.width) && image.get_Height() == BitmapExtent(control.height);
}

// The frame around a top-level form; controls have none.
FrameInsets FrameOf(const Control& control) {
    const auto* form = dynamic_cast<const Form*>(&control);
    return form != nullptr && control.parent == nullptr ? Runtime::GetBackend().Frame(*form) : FrameInsets{};
}

}  // namespace

// ---- the controls collection ----

void ControlCollection::Add(Pointer<Control> control) {
    Control& child = *control;
    // The control leaves its former collection first, because parent can name only one owner.
    if (child.parent != nullptr && child.parent->controls.get() != nullptr) {
        child.parent->controls->Remove(control);
    }
    Collections::ArrayList<Pointer<Control>>::Add(control);
    child.parent = owner;
    // A child joining an owner that already exists is created here; otherwise the owner's own
    // Create reaches it later.
    if (owner->get_Created() && !child.get_Created() && !child.get_IsDisposed()) child.Create();
    owner->Invalidate();
}

void ControlCollection::RemoveAt(int index) {
    // This reference keeps the child alive past the removal, which may drop the last other one, so
    // that its parent can still be cleared.
    Pointer<Control> child = get_Item(index);
    Collections::ArrayList<Pointer<Control>>::RemoveAt(index);
    child->parent = nullptr;
    owner->Invalidate();
}

// ---- Control ----

Control::Control()
    : x(0), y(0), width(100), height(23), foreColor(DefaultForeColor), backColor(0), visible(true),
      controls(new ControlCollection(this)), bitmap(new Bitmap(0, 0)), parent(nullptr), created(false),
      disposed(false) {}

Control::~Control() {
    // Children may outlive this control through other references, and parent is a plain pointer
    // that would then dangle.
    ControlCollection& children = *controls;
    for (int i = 0; i < children.count; i++) children.get_Item(i)->parent = nullptr;
}

void Control::Show() {
    // Catches up on creation for a control whose parent has been created meanwhile.
    if (!created && parent != nullptr && parent->created) Create();
    visible = true;
    Invalidate();
}

void Control::Hide() {
    visible = false;
    // The area must be painted over by what lies beneath, so the request goes through the parent.
    // A top-level form has none, and hiding it requests no repaint here.
    if (parent != nullptr) parent->Invalidate();
}

void Control::Create() {
    // Set before the loop, so a child added while children are being created is created by Add;
    // the check on created below then skips it. The count is read again on every turn for the same
    // reason.
    created = true;
    Pointer<ControlCollection> children = controls;
    for (int i = 0; i < children->count; i++) {
        Pointer<Control> child = children->get_Item(i);
        if (!child->created && !child->disposed) child->Create();
    }
}

void Control::Close() {
    Hide();
    Dispose();
}

void Control::Dispose() {
    if (disposed) return;
    // Set before the children and handlers are touched, so a nested call returns at once. Disposed
    // children stay in the collection and keep their parent.
    disposed = true;
    visible = false;
    Pointer<ControlCollection> children = controls;
    for (int i = 0; i < children->count; i++) {
        Pointer<Control> child = children->get_Item(i);
        child->Dispose();
    }
    // The handlers hold their targets; letting go breaks the cycles through
    // this control.
    Click.Clear();
    KeyDown.Clear();
    KeyUp.Clear();
    MouseDown.Clear();
    MouseUp.Clear();
    MouseMove.Clear();
}

Pointer<Graphics> Control::CreateGraphics() { return Graphics::FromImage(get_Bitmap()); }

void Control::WndProc(WindowMessage& message) {
    switch (message.kind) {
        case WindowMessage::MouseMove:
        case WindowMessage::MouseDown:
        case WindowMessage::MouseUp: {
            Pointer<MouseEventArgs> e(new MouseEventArgs(message.button, message.x, message.y));
            // The hit test decides between the client handlers, which raise the public events, and
            // the NC handlers, which do nothing in this class. NCHitTest here calls every point
            // client area, so only an override can bring the NC handlers into play.
            bool client = NCHitTest(message.x, message.y) == HitClient;
            if (message.kind == WindowMessage::MouseMove) {
                client ? OnMouseMove(e) : OnNCMouseMove(e);
            } else if (message.kind == WindowMessage::MouseDown) {
                client ? OnMouseDown(e) : OnNCMouseDown(e);
            } else {
                client ? OnMouseUp(e) : OnNCMouseUp(e);
            }
            break;
        }
        case WindowMessage::MouseLeave:
            OnMouseLeave(Pointer<EventArgs>(new EventArgs()));
            break;
        case WindowMessage::MouseWheel:  // the form routes the wheel to a scroll bar
            break;
        case WindowMessage::KeyDown:
            OnKeyDown(Pointer<KeyEventArgs>(new KeyEventArgs(message.keyCode)));
            break;
        case WindowMessage::KeyUp:
            OnKeyUp(Pointer<KeyEventArgs>(new KeyEventArgs(message.keyCode)));
            break;
        case WindowMessage::Close:
            Close();
            break;
        case WindowMessage::Activate:
        case WindowMessage::Deactivate:
            break;
    }
}

int Control::NCHitTest(int, int) { return HitClient; }

void Control::OnPaint() {}
void Control::OnTextChanged(Pointer<EventArgs>) { Invalidate(); }
void Control::OnForeColorChanged(Pointer<EventArgs>) { Invalidate(); }
void Control::OnBackColorChanged(Pointer<EventArgs>) { Invalidate(); }
void Control::OnMouseMove(Pointer<MouseEventArgs> e) { RaiseFrom(this, MouseMove, e); }
void Control::OnMouseDown(Pointer<MouseEventArgs> e) { RaiseFrom(this, MouseDown, e); }
void Control::OnMouseUp(Pointer<MouseEventArgs> e) { RaiseFrom(this, MouseUp, e); }
void Control::OnMouseEnter(Pointer<EventArgs>) {}
void Control::OnMouseLeave(Pointer<EventArgs>) {}
void Control::OnClick(Pointer<EventArgs> e) { RaiseFrom(this, Click, e); }
void Control::OnNCMouseDown(Pointer<MouseEventArgs>) {}
void Control::OnNCMouseUp(Pointer<MouseEventArgs>) {}
void Control::OnNCMouseMove(Pointer<MouseEventArgs>) {}
void Control::OnKeyDown(Pointer<KeyEventArgs> e) { RaiseFrom(this, KeyDown, e); }
void Control::OnKeyUp(Pointer<KeyEventArgs> e) { RaiseFrom(this, KeyUp, e); }

// ---- properties ----

void Control::set_Location(int newX, int newY) {
    x = newX;
    y = newY;
    if (parent != nullptr) parent->Invalidate();
    // Without a window only the fields change; the window picks the position up when it is
    // created.
    if (auto* form = dynamic_cast<Form*>(this); form != nullptr && form->window != nullptr) {
        Runtime::GetBackend().MoveWindow(*form);
    }
}

// The stored width and height are the client area; the outer size adds the frame. With insets of 2
// left, 20 top, 2 right and 2 bottom, a 100 x 50 client area reports 104 x 72, and set_Size(104,
// 72) leads back to 100 x 50.
Size Control::get_Size() const {
    FrameInsets frame = FrameOf(*this);
    return Size(width + frame.left + frame.right, height + frame.top + frame.bottom);
}

Rectangle Control::get_Bounds() const {
    Size size = get_Size();
    return Rectangle(x, y, size.Width, size.Height);
}

void Control::set_Size(int newWidth, int newHeight) {
    FrameInsets frame = FrameOf(*this);
    set_ClientSize(newWidth - frame.left - frame.right, newHeight - frame.top - frame.bottom);
}

void Control::set_ClientSize(int newWidth, int newHeight) {
    // Negative sizes, such as an outer size smaller than its frame, become 0. The bitmap is not
    // resized here; get_Bitmap does that when it is next asked for.
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    if (auto* scrollable = dynamic_cast<ScrollableControl*>(this)) scrollable->UpdateScrollBars();
    Invalidate();
}

void Control::set_Bounds(int newX, int newY, int newWidth, int newHeight) {
    x = newX;
    y = newY;
    set_Size(newWidth, newHeight);
    if (parent != nullptr) parent->Invalidate();
}

void Control::set_Text(const String& value) {
    text = value;
    if (auto* form = dynamic_cast<Form*>(this); form != nullptr && form->window != nullptr) {
        Runtime::GetBackend().SetTitle(*form);
    }
    OnTextChanged(Pointer<EventArgs>(new EventArgs()));
}

void Control::set_ForeColor(Color value) {
    if (value == foreColor) return;
    foreColor = value;
    OnForeColorChanged(Pointer<EventArgs>(new EventArgs()));
}

Color Control::get_BackColor() const {
    // A backColor of 0 means not set, so the nearest ancestor with a colour decides, and
    // DefaultBackColor applies when there is none.
    for (const Control* c = this; c != nullptr; c = c->parent) {
        if (c->backColor != 0) return c->backColor;
    }
    return DefaultBackColor;
}

void Control::set_BackColor(Color value) {
    if (value == backColor) return;
    backColor = value;
    OnBackColorChanged(Pointer<EventArgs>(new EventArgs()));
}

Pointer<Bitmap> Control::get_Bitmap() {
    // Resizing discards the old picture but keeps the same Bitmap object, so references handed out
    // earlier still point at the current one.
    if (!SizeMatches(*this)) bitmap->Reset(BitmapExtent(width), BitmapExtent(height));
    return bitmap;
}

Pointer<Drawing::Font> Control::get_DefaultFont() {
    static Pointer<Drawing::Font> font(new Drawing::Font());
    return font;
}

// ---- painting ----

void Control::PaintTree() {
    // Bars are brought up to date before the children are painted, since they are children
    // themselves and their size decides the size of their bitmaps.
    if (auto* scrollable = dynamic_cast<ScrollableControl*>(this)) scrollable->UpdateScrollBars();
    Bitmap& image = *get_Bitmap();
    paintDepth++;
    if (auto* form = dynamic_cast<Form*>(this)) {
        form->Erase();
    } else if (image.get_Pixels() != nullptr) {
        // The fill gives each control a background in its effective colour, which CopyInto relies
        // on because it copies pixels without blending.
        std::fill_n(image.get_Pixels(), static_cast<size_t>(image.get_Width()) * image.get_Height(), get_BackColor());
    }
    OnPaint();
    Pointer<ControlCollection> children = controls;
    for (int i = 0; i < children->count; i++) {
        Pointer<Control> child = children->get_Item(i);
        // Skipping a hidden child skips its whole subtree. Collection order is the stacking order:
        // what is copied later covers what came before.
        if (!child->visible) continue;
        child->PaintTree();
        CopyInto(*get_Bitmap(), *child->bitmap, child->x, child->y);
    }
    paintDepth--;
}

void Control::ComposeIntoAncestors() {
    Control* child = this;
    // Climbs one level at a time, copying the child's picture into its parent and then repairing
    // whatever should lie above it. A hidden control on the way ends the climb, as nothing of it
    // shows.
    for (Control* p = parent; p != nullptr; child = p, p = p->parent) {
        if (!child->visible) return;
        if (!SizeMatches(*p)) {
            // The parent was never painted at this size: paint it all.
            if (Form* form = FindForm()) form->needsPaint = true;
            return;
        }
        CopyInto(*p->bitmap, *child->bitmap, child->x, child->y);
        // Later siblings lie above the child.
        ControlCollection& siblings = *p->controls;
        bool after = false;
        for (int i = 0; i < siblings.count; i++) {
            Control& sibling = *siblings.get_Item(i);
            // Siblings before the child lie beneath it and need no copy. Those after it are copied
            // again only if visible, overlapping and already painted at their present size.
            if (&sibling == child) {
                after = true;
            } else if (after && sibling.visible && Overlaps(sibling, *child) && SizeMatches(sibling)) {
                CopyInto(*p->bitmap, *sibling.bitmap, sibling.x, sibling.y);
            }
        }
    }
    // After the loop child is the top of the tree, which is presented only if it is a visible form
    // with a window.
    if (auto* form = dynamic_cast<Form*>(child); form != nullptr && form->window != nullptr && form->visible) {
        Runtime::GetBackend().Present(*form);
    }
}

void Control::Refresh() {
    if (disposed) return;
    // A handler that calls Refresh while painting would otherwise recurse; its request waits on
    // the form's needsPaint mark instead.
    if (paintDepth > 0) {
        Invalidate();
        return;
    }
    if (auto* form = dynamic_cast<Form*>(this)) {
        form->PaintAndPresent();
        return;
    }
    PaintTree();
    ComposeIntoAncestors();
}

void Control::Invalidate() {
    // A control whose topmost ancestor is not a form has nowhere to record the request, and it is
    // dropped.
    if (Form* form = FindForm()) form->needsPaint = true;
}

Point Control::OffsetInForm() const {
    Point offset;
    // Stops at the form, whose own position is not part of the offset. A button at (5, 6) in a
    // panel at (10, 20) gives (15, 26).
    for (const Control* c = this; c != nullptr && dynamic_cast<const Form*>(c) == nullptr; c = c->parent) {
        offset.X += c->x;
        offset.Y += c->y;
    }
    return offset;
}

Form* Control::FindForm() const {
    const Control* top = this;
    while (top->parent != nullptr) top = top->parent;
    return dynamic_cast<Form*>(const_cast<Control*>(top));
}

Point Control::PointToScreen(Point p) const {
    Point offset = OffsetInForm();
    Point origin;
    if (const Form* form = FindForm()) {
        // The backend knows where the client area sits inside the frame; a form without a window
        // offers only its stored location.
        origin = form->window != nullptr ? Runtime::GetBackend().WindowPosition(*form) : form->get_Location();
    }
    return Point(p.X + offset.X + origin.X, p.Y + offset.Y + origin.Y);
}

Point Control::PointToClient(Point p) const {
    // Inverts PointToScreen through the image of the origin: if (0, 0) maps to (115, 226), the
    // screen point (120, 230) becomes (5, 4).
    Point zero = PointToScreen(Point(0, 0));
    return Point(p.X - zero.X, p.Y - zero.Y);
}

Control* Control::ChildAt(int px, int py) {
    ControlCollection& children = *controls;
    // Searches from the last child to the first, so the topmost control under the point wins,
    // matching the paint order. The point is made relative to each child on the way down, and the
    // control itself is the answer when no child is hit.
    for (int i = children.count - 1; i >= 0; i--) {
        Control& child = *children.get_Item(i);
        if (child.visible && child.get_Bounds().Contains(px, py)) return child.ChildAt(px - child.x, py - child.y);
    }
    return this;
}

}  // namespace System::Vorn::Forms
