// Real windows through SDL2: one window per top-level form, its client area
// exactly the form's size, showing the form's bitmap.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

#include "Backend.h"
#include "SdlDisplay.h"
#include "HostKeys.h"
#include "X11Windows.h"

namespace System::Vorn::Forms {

namespace {

// Buttons other than these three give 0, which Translate takes as a reason to drop the event.
int ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButtons::Left;
        case SDL_BUTTON_RIGHT: return MouseButtons::Right;
        case SDL_BUTTON_MIDDLE: return MouseButtons::Middle;
        default: return 0;
    }
}

// Ties each form to one SDL window in both directions: form.window holds the handle for calls that
// start from a form, and `forms` finds the form for events, which carry only a window id. Pump
// turns SDL events into queued messages through Translate; moves and exposures are dealt with at
// once and are not queued. The methods that take a form do nothing to a window that does not
// exist, so they may be called before CreateWindow or after DestroyWindow.
class SdlBackend : public Backend {
public:
    // Pairs with the SDL_Init in CreateSdlBackend, which makes this object only after SDL has
    // started.
    ~SdlBackend() override { SDL_Quit(); }

    bool IsHeadless() const override { return false; }

    // The window starts hidden, so that tracking, focus refusal and opacity are settled before
    // ShowWindow first puts it on the screen.
    void CreateWindow(Form& form) override {
        // ToUtf8 cuts a longer title to 1023 bytes and the terminator.
        char title[1024];
        form.text.ToUtf8(title, sizeof title);
        bool untitled = form.text.length == 0;
        Uint32 flags = SDL_WINDOW_HIDDEN;
        // An untitled form is a pop-up: no frame, no task-bar entry, no focus.
        if (untitled) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_TOOLTIP;
        // An extent below 1 is raised to 1, so an empty form still gets a real window.
        SDL_Window* window = SDL_CreateWindow(title, form.x, form.y, std::max(BitmapExtent(form.width), 1),
                                              std::max(BitmapExtent(form.height), 1), flags);
        if (window == nullptr) {
            FatalError("ERROR: [Form] cannot open a window: %s\n", SDL_GetError());
        }
        form.window = window;
        forms[SDL_GetWindowID(window)] = &form;
        // Must come while the window is still alive: a later X error or destroy notice names only
        // the X window, and this entry leads from it back to the SDL id.
        X11Windows::Track(window);
        if (untitled) X11Windows::RefuseFocus(window);
        if (form.opacity < 1.0) SetOpacity(form);
    }

    // The id has to be read before SDL destroys the window. With the entry erased first, events
    // that still arrive for that id find no form and are dropped. Clearing form.window makes a
    // second call harmless.
    void DestroyWindow(Form& form) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        if (window == nullptr) return;
        forms.erase(SDL_GetWindowID(window));
        // Has to run before SDL destroys the window, since SDL may otherwise wait for an unmap
        // notice that a window destroyed by another client never sends.
        X11Windows::BeforeHide(window);
        SDL_DestroyWindow(window);
        form.window = nullptr;
    }

    void ShowWindow(Form& form, bool shown) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        if (window == nullptr) return;
        // Placed before it is shown, so the window is asked for at the form's coordinates each
        // time it appears.
        if (shown) SDL_SetWindowPosition(window, form.x, form.y);
        // SDL's own show hands the window the focus when no window manager
        // takes care of it; a pop-up must leave the focus where it is.
        if (form.text.length == 0) {
            // On X this maps or unmaps the window directly; on other displays it falls back to
            // SDL's own show and hide.
            X11Windows::Show(window, shown);
        } else if (shown) {
            SDL_ShowWindow(window);
        } else {
            X11Windows::BeforeHide(window);
            SDL_HideWindow(window);
        }
    }

    void SetTitle(Form& form) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        if (window == nullptr) return;
        char title[1024];
        form.text.ToUtf8(title, sizeof title);
        SDL_SetWindowTitle(window, title);
    }

    // Also called from CreateWindow, but only for an opacity below 1, as a new window is opaque
    // anyway.
    void SetOpacity(Form& form) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        // Without a compositing window manager this fails; the window stays opaque.
        if (window != nullptr) SDL_SetWindowOpacity(window, static_cast<float>(form.opacity));
    }

    // Without a window nothing is lost: CreateWindow and ShowWindow read the form's x and y again.
    void MoveWindow(Form& form) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        if (window != nullptr) SDL_SetWindowPosition(window, form.x, form.y);
    }

    // Copies the form's bitmap to the window without asking the form to paint. It therefore also
    // serves to repair an exposed window from within Translate.
    void Present(Form& form) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        Drawing::Bitmap& image = *form.bitmap;
        if (window == nullptr || image.get_Pixels() == nullptr) return;
        int shownWidth, shownHeight;
        SDL_GetWindowSize(window, &shownWidth, &shownHeight);
        // The bitmap decides the size and the window follows it. This comes before
        // SDL_GetWindowSurface because a resize makes an earlier window surface invalid.
        if (shownWidth != image.get_Width() || shownHeight != image.get_Height()) {
            SDL_SetWindowSize(window, image.get_Width(), image.get_Height());
        }
        SDL_Surface* screen = SDL_GetWindowSurface(window);
        if (screen == nullptr) return;
        // Wraps the bitmap's own pixels without copying them. The row length is in bytes, four to
        // a pixel, so a bitmap 300 wide has rows of 1200 bytes.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(image.get_Pixels(), image.get_Width(),
                                                                 image.get_Height(), 32, image.get_Width() * 4,
                                                                 SDL_PIXELFORMAT_ARGB8888);
        if (source == nullptr) return;
        // A surface with an alpha channel blends by default; here translucent pixels would then
        // mix with the previous frame instead of replacing it.
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(source, nullptr, screen, nullptr);
        // Frees only the wrapper; the pixels still belong to the bitmap.
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window);
    }

    // Asks SDL because form.x and form.y follow a move by the user only once Pump has handled its
    // event. Without a window the form's own location is the answer.
    Drawing::Point WindowPosition(const Form& form) override {
        auto* window = static_cast<SDL_Window*>(form.window);
        if (window == nullptr) return form.get_Location();
        int x, y;
        SDL_GetWindowPosition(window, &x, &y);
        return Drawing::Point(x, y);
    }

    // Blocks at most once, for the first event, then takes whatever else is waiting without
    // blocking. `deadline` is on the clock of Now(), in milliseconds. The queue may still be empty
    // on return, so callers cannot count on a message.
    void Pump(std::deque<QueuedMessage>& queue, bool wait, unsigned long long deadline) override {
        SDL_Event event;
        if (wait) {
            // With now at 9900, a deadline of 10000 waits 100 ms and one of 20000 waits 500 ms. A
            // deadline already past gives 0; testing it first keeps the unsigned subtraction from
            // wrapping.
            unsigned long long now = Now();
            // Wake at least every half second so that a closed window is noticed.
            unsigned long long delay = deadline > now ? std::min(deadline - now, 500ull) : 0;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(delay)) == 1) Translate(event, queue);
        }
        while (SDL_PollEvent(&event) == 1) Translate(event, queue);
        // A window that another client destroyed ends as if closed.
        for (Uint32 id : X11Windows::TakeLostWindows()) {
            // The lost window may belong to a form that DestroyWindow has already taken out; such
            // an id is skipped.
            if (Form* form = FormOf(id)) queue.push_back(QueuedMessage{form, WindowMessage{WindowMessage::Close}});
        }
    }

    // Milliseconds since SDL started; 64 bits, so it does not wrap after 49 days as a 32-bit count
    // would.
    unsigned long long Now() override { return SDL_GetTicks64(); }

    // Size of the first display's desktop, or 1024 by 768 when SDL cannot tell.
    Drawing::Size ScreenSize() override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return Drawing::Size(1024, 768);
        return Drawing::Size(mode.w, mode.h);
    }

private:
    // Keyed by SDL window id. The forms are not owned: an entry lasts from CreateWindow to
    // DestroyWindow, and the form must outlive it.
    std::unordered_map<Uint32, Form*> forms;

    Form* FormOf(Uint32 windowId) {
        auto found = forms.find(windowId);
        return found == forms.end() ? nullptr : found->second;
    }

    // A case that breaks has filled `message` for the queue; a case that returns has either
    // handled the event itself or dropped it.
    void Translate(const SDL_Event& event, std::deque<QueuedMessage>& queue) {
        // The kind starts as MouseMove, which is why the motion case sets only the coordinates.
        WindowMessage message{WindowMessage::MouseMove};
        Form* form = nullptr;
        switch (event.type) {
            case SDL_MOUSEMOTION:
                form = FormOf(event.motion.windowID);
                message.x = event.motion.x;
                message.y = event.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                form = FormOf(event.button.windowID);
                message.kind = event.type == SDL_MOUSEBUTTONDOWN ? WindowMessage::MouseDown : WindowMessage::MouseUp;
                message.x = event.button.x;
                message.y = event.button.y;
                message.button = ButtonOf(event.button.button);
                if (message.button == 0) return;
                break;
            case SDL_MOUSEWHEEL:
                form = FormOf(event.wheel.windowID);
                message.kind = WindowMessage::MouseWheel;
                // Undoes the sign change of a "natural" scrolling device, so a flipped -1 becomes
                // 1.
                message.wheel = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
                // The position comes from SDL's current mouse state, relative to the window that
                // has the mouse.
                SDL_GetMouseState(&message.x, &message.y);
                // A purely sideways scroll has y 0 and makes no message.
                if (message.wheel == 0) return;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                form = FormOf(event.key.windowID);
                message.kind = event.type == SDL_KEYDOWN ? WindowMessage::KeyDown : WindowMessage::KeyUp;
                // Keys without a code in the table are dropped. The repeat flag is not looked at,
                // so a held key queues further KeyDown messages.
                message.keyCode = keyCodeOfHostKey(event.key.keysym.sym);
                if (message.keyCode == 0) return;
                break;
            case SDL_SYSWMEVENT:
                // Only notes a destroyed window; Pump collects it once the events are drained.
                X11Windows::Inspect(event.syswm.msg);
                return;
            case SDL_WINDOWEVENT:
                form = FormOf(event.window.windowID);
                // Checked here already because the move and exposure cases below use the form
                // directly.
                if (form == nullptr) return;
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: message.kind = WindowMessage::Close; break;
                    case SDL_WINDOWEVENT_LEAVE: message.kind = WindowMessage::MouseLeave; break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: message.kind = WindowMessage::Activate; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: message.kind = WindowMessage::Deactivate; break;
                    // Keeps the form's coordinates in step with the window, so that the next
                    // ShowWindow does not put it back at its old place.
                    case SDL_WINDOWEVENT_MOVED:
                        form->x = event.window.data1;
                        form->y = event.window.data2;
                        return;
                    case SDL_WINDOWEVENT_EXPOSED:
                        Present(*form);
                        return;
                    default: return;
                }
                break;
            default:
                return;
        }
        // Events for a window that no form owns any more end here.
        if (form != nullptr) queue.push_back(QueuedMessage{form, message});
    }
};

}  // namespace

// Returns null, with SDL shut down again, when there is no usable display. The order matters:
// hints and the X error handler go before SDL_Init, X11Windows::Start after it and before the
// first window.
std::unique_ptr<Backend> CreateSdlBackend() {
    // The click that brings a window to the front also arrives as a mouse event instead of being
    // swallowed.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Keeps SDL from turning SIGINT and SIGTERM into a quit event, for which Translate has no
    // case.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The plain window framebuffer: an accelerated one would recreate each
    // window (new X window) when its surface is first asked for.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    X11Windows::HandleErrors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    std::string problem = SdlDisplayProblem();
    // SDL_Init can succeed on a driver that shows nothing, so its result alone is not enough.
    if (!problem.empty() || SDL_GetNumVideoDisplays() < 1) {
        if (!problem.empty()) std::fprintf(stderr, "vorn_gui: %s\n", problem.c_str());
        SDL_Quit();
        return nullptr;
    }
    // Until this has run, Track and RefuseFocus do nothing, even on an X display.
    X11Windows::Start();
    return std::make_unique<SdlBackend>();
}

}  // namespace System::Vorn::Forms
