// The desktop's host window: an SDL window on the X display, its surface
// updated only where the picture changed. The desktop waits on the X
// connection itself, beside its sockets, so it sleeps until something comes.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "DesktopProtocol.h"
#include "HostKeys.h"
#include "HostScreen.h"

namespace Desktop {

namespace {

const char WINDOW_TITLE[] = "vorn desktop";

uint32_t buttonOf(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return BUTTON_LEFT;
        case SDL_BUTTON_RIGHT: return BUTTON_RIGHT;
        case SDL_BUTTON_MIDDLE: return BUTTON_MIDDLE;
        default: return 0;
    }
}

// SDL_Quit is left to the process's end, as in the screen window: it
// unloads libraries whose allocations the leak checker then cannot place.
class SdlHostScreen : public HostScreen {
public:
    ~SdlHostScreen() override {
        if (pictureSurface != nullptr) SDL_FreeSurface(pictureSurface);
        if (window != nullptr) SDL_DestroyWindow(window);
    }

    bool open(int width, int height, std::string* why) {
        // A click that brings the host window forward is a click too.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // The plain window framebuffer: an accelerated one makes the window
        // anew (a new X window) when its surface is first asked for, and a
        // window manager may never map the second one.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            *why = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        // Shown once its surface is made: whoever finds the shown window
        // finds the one that stays.
        window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                  SDL_WINDOW_HIDDEN);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (window == nullptr || SDL_GetWindowSurface(window) == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
            info.subsystem != SDL_SYSWM_X11) {
            *why = std::string("cannot open a window on the X display: ") + SDL_GetError();
            return false;
        }
        SDL_ShowWindow(window);
        xConnection = ConnectionNumber(info.info.x11.display);
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            refresh = mode.refresh_rate;
        return true;
    }

    int refreshRate() const override { return refresh; }
    int eventDescriptor() const override { return xConnection; }

    bool eventsWaiting() override {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    }

    void takeEvents(std::vector<HostEvent>* events) override {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            switch (event.type) {
                case SDL_QUIT: events->push_back(HostEvent{HostEvent::Kind::CLOSE}); break;
                case SDL_MOUSEMOTION:
                    events->push_back(HostEvent{HostEvent::Kind::POINTER, event.motion.x, event.motion.y});
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    if (uint32_t button = buttonOf(event.button.button); button != 0) {
                        events->push_back(HostEvent{HostEvent::Kind::POINTER, event.button.x, event.button.y});
                        HostEvent press{HostEvent::Kind::BUTTON};
                        press.button = button;
                        press.pressed = event.type == SDL_MOUSEBUTTONDOWN;
                        events->push_back(press);
                    }
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (int code = keyCodeOfHostKey(event.key.keysym.sym); code != 0) {
                        HostEvent key{HostEvent::Kind::KEY};
                        key.keyCode = static_cast<uint32_t>(code);
                        key.pressed = event.type == SDL_KEYDOWN;
                        events->push_back(key);
                    }
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        events->push_back(HostEvent{HostEvent::Kind::EXPOSED});
                    break;
                default: break;
            }
        }
    }

    void show(const System::Drawing::Bitmap& picture, const Region& changed) override {
        SDL_Surface* target = SDL_GetWindowSurface(window);
        if (target == nullptr) return;
        if (pictureSurface == nullptr || pictureSurface->w != picture.get_Width()) {
            if (pictureSurface != nullptr) SDL_FreeSurface(pictureSurface);
            // The picture's pixels, read in place.
            pictureSurface = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<unsigned int*>(picture.get_Pixels()), picture.get_Width(), picture.get_Height(), 32,
                picture.get_Width() * 4, SDL_PIXELFORMAT_ARGB8888);
            if (pictureSurface == nullptr) return;
            SDL_SetSurfaceBlendMode(pictureSurface, SDL_BLENDMODE_NONE);
        }
        std::vector<SDL_Rect> rects;
        for (const Rect& part : changed.rects()) {
            SDL_Rect rect{part.x, part.y, part.width, part.height};
            SDL_Rect placed = rect;
            SDL_BlitSurface(pictureSurface, &rect, target, &placed);
            rects.push_back(rect);
        }
        if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
    }

private:
    SDL_Window* window = nullptr;
    SDL_Surface* pictureSurface = nullptr;
    int xConnection = -1;
    int refresh = DEFAULT_REFRESH_HZ;
};

}  // namespace

std::unique_ptr<HostScreen> OpenHostWindow(int width, int height, std::string* why) {
    auto screen = std::make_unique<SdlHostScreen>();
    if (!screen->open(width, height, why)) return nullptr;
    return screen;
}

}  // namespace Desktop
