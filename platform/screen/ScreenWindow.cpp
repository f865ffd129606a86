// vorn screen: a window that shows the session's frame buffer when it changes
// and is the keyboard: keys pressed in it go to every registered program,
// sent by the session's keyboard server.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "Host.h"
#include "HostKeys.h"
#include "KeyNames.h"
#include "KeyboardService.h"
#include "ScreenChanges.h"
#include "ScreenPicture.h"
#include "SdlDisplay.h"
#include "ScreenWindow.h"
#include "X11Windows.h"
#include "Services.h"

namespace {

namespace X11Windows = System::Vorn::Forms::X11Windows;

// SDL_Quit is left to the process's end: it unloads the libraries SDL
// opened, which hides where their allocations came from.
class ScreenWindow {
public:
    ~ScreenWindow() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) {
            X11Windows::BeforeHide(window);
            SDL_DestroyWindow(window);
        }
        VornHost::unmapScreen(&screen);
    }

    bool open() {
        // Shown, not held: the screen may take another size, which it follows.
        if (HostIo::Result<> mapped = VornHost::mapScreen(&screen, false, false); !mapped) {
            std::fprintf(stderr, "vorn screen: the session's screen cannot be mapped: %s\n",
                         mapped.Failure().Message().c_str());
            return false;
        }
        // A window that another client destroys ends the screen as a close
        // does, not with an X error.
        X11Windows::HandleErrors();
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "vorn screen: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        // A window is the point: none nobody sees.
        if (std::string problem = SdlDisplayProblem(); !problem.empty()) {
            std::fprintf(stderr, "vorn screen: cannot open a window: %s\n", problem.c_str());
            return false;
        }
        // Shown only once the renderer is made, which may replace the window
        // by another one: whoever finds the shown window finds the one that stays.
        window = SDL_CreateWindow(SCREEN_NAME, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, screen.width,
                                  screen.height, SDL_WINDOW_HIDDEN);
        // Copying one picture on a change needs no GPU; a GL renderer on a
        // display without one brings a software rasteriser's threads, which
        // the leak checker of the sanitizer build cannot stop at exit.
        if (window != nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr) {
            std::fprintf(stderr, "vorn screen: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        if (!makeTexture()) return false;
        X11Windows::Start();
        X11Windows::Track(window);
        SDL_ShowWindow(window);
        return true;
    }

    // Shows the frame buffer when it changes, and again when the window
    // needs it; otherwise it sleeps. False when the session has gone from
    // under it.
    bool run() {
        bool running = true;
        while (running) {
            if (sessionGone()) return false;
            SDL_Event event;
            bool exposed = false;
            if (SDL_WaitEventTimeout(&event, LOOK_MS) != 0) {
                do {
                    running = handle(event) && running;
                    exposed |= event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
                } while (SDL_PollEvent(&event) != 0);
            }
            if (!X11Windows::TakeLostWindows().empty()) return true;
            if (VornHost::screenReplaced(screen) && !followReplacedScreen()) return true;
            if (changes.changed(screen)) {
                screenToRgb(screen, &rgb);
                SDL_UpdateTexture(texture, nullptr, rgb.data(), screen.width * 3);
                present();
            } else if (exposed) {
                present();
            }
        }
        return true;
    }

private:
    // How often the frame buffer is looked at: a video's pictures come at
    // 20 to 60 a second.
    static const int LOOK_MS = 15;

    // Removed while we run: there is nothing left to show or to send keys to.
    static bool sessionGone() {
        if (!VornHost::sessionGone()) return false;
        std::fprintf(stderr, "vorn screen: the session folder %s has gone (removed?); closing\n",
                     VornHost::sessionDirectory().c_str());
        return true;
    }

    bool makeTexture() {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        changes.forget();
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, screen.width,
                                    screen.height);
        if (texture == nullptr) std::fprintf(stderr, "vorn screen: %s\n", SDL_GetError());
        return texture != nullptr;
    }

    // Another geometry was asked for: show the new frame buffer instead.
    bool followReplacedScreen() {
        VornHost::ScreenMapping replacement;
        // As it is: our own VORN_SCREEN must not undo the new one.
        if (!VornHost::mapScreen(&replacement, true)) return true;  // keep showing the old one
        VornHost::unmapScreen(&screen);
        screen = replacement;
        SDL_SetWindowSize(window, screen.width, screen.height);
        return makeTexture();
    }

    bool handle(const SDL_Event& event) {
        if (event.type == SDL_QUIT) return false;
        if (event.type == SDL_SYSWMEVENT) X11Windows::Inspect(event.syswm.msg);
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            // Only the keys `vorn key` can name go to programs.
            uint32_t code = static_cast<uint32_t>(keyCodeOfHostKey(event.key.keysym.sym));
            if (code != 0 && hasKeyName(code)) sendKeyThroughService(code, event.type == SDL_KEYDOWN, "vorn screen");
        }
        return true;
    }

    void present() {
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    VornHost::ScreenMapping screen{};
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint8_t> rgb;
    ScreenChanges changes;
};

}  // namespace

// The sanitizer build: the system's D-Bus library, which SDL starts, keeps a
// buffer for the process's whole life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int runScreenWindow() {
    uint32_t other = VornAPI::Message::lookupMainThread(SCREEN_NAME);
    if (other != VornAPI::Message::NOT_RUNNING) {
        std::fprintf(stderr, "vorn screen: a screen already runs in this session (process %u)\n", other);
        return 1;
    }
    if (!VornHost::joinSession(SCREEN_NAME)) {
        std::fprintf(stderr, "vorn screen: cannot join the session\n");
        return 1;
    }
    ScreenWindow window;
    if (!window.open()) return 1;
    return window.run() ? 0 : 1;
}
