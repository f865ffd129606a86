// What the sdl backend does itself on an X display, where SDL alone falls
// short: pop-ups that are shown without taking the input focus (SDL hands
// every shown window the focus when no EWMH window manager runs), and windows
// that another client destroys (SDL's next request on such a window would
// end the program with an X error).
#pragma once

#include <SDL.h>

#include <vector>

namespace System::Vorn::Forms::X11Windows {

// Puts the error handling below in place. Call once before SDL_Init: SDL
// chains its own handler to it and puts it back when it shuts down.
void HandleErrors();
// Whether SDL's windows are X windows. Call once after SDL_Init.
bool Start();

// Remembers a new window, so that its loss is noticed.
void Track(SDL_Window* window);
// Marks the window as one that never takes the input focus.
void RefuseFocus(SDL_Window* window);
// Maps or unmaps the window without a focus request.
void Show(SDL_Window* window, bool shown);
// Call before SDL hides or destroys a window: makes sure SDL does not wait
// for ever on a window that another client has destroyed.
void BeforeHide(SDL_Window* window);

// Called for SDL_SYSWMEVENT: notes a window destroyed from outside.
void Inspect(const SDL_SysWMmsg* message);
// SDL ids of the windows lost since the last call (destroyed from outside,
// or found gone by an X error on a request of ours).
std::vector<Uint32> TakeLostWindows();

}  // namespace System::Vorn::Forms::X11Windows
