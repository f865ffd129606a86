/*
 * Translates SDL key codes to the system's key codes, by arithmetic for runs of consecutive keys
 * and by a switch for the others. Left and right modifiers share one code, as do both Enter keys.
 */
#include "HostKeys.h"

#include "KeyCodes.h"

using namespace System::Vorn::Forms;

int keyCodeOfHostKey(SDL_Keycode key) {
    // The distance from the start of the run carries over: SDLK_c lies 2 after SDLK_a and gives
    // Keys::A + 2.
    if (key >= SDLK_a && key <= SDLK_z) return Keys::A + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return Keys::D0 + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return Keys::F1 + (key - SDLK_F1);
    // SDL places the keypad's 0 after its 9, so 0 cannot join this run and has its own case below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return Keys::NumPad1 + (key - SDLK_KP_1);
    switch (key) {
        case SDLK_KP_0: return Keys::NumPad0;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Keys::Enter;
        case SDLK_BACKSPACE: return Keys::Back;
        case SDLK_TAB: return Keys::Tab;
        case SDLK_ESCAPE: return Keys::Escape;
        case SDLK_SPACE: return Keys::Space;
        case SDLK_PAGEUP: return Keys::PageUp;
        case SDLK_PAGEDOWN: return Keys::PageDown;
        case SDLK_END: return Keys::End;
        case SDLK_HOME: return Keys::Home;
        case SDLK_LEFT: return Keys::Left;
        case SDLK_UP: return Keys::Up;
        case SDLK_RIGHT: return Keys::Right;
        case SDLK_DOWN: return Keys::Down;
        case SDLK_INSERT: return Keys::Insert;
        case SDLK_DELETE: return Keys::Delete;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return Keys::ShiftKey;
        case SDLK_LCTRL: case SDLK_RCTRL: return Keys::ControlKey;
        case SDLK_LALT: case SDLK_RALT: return Keys::Menu;
        default: return 0;
    }
}
