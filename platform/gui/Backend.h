// platform/gui: the window and drawing class library (common/Forms.h,
// common/Drawing.h) with its backends: sdl (host windows) and headless
// (Headless.h: tests and offscreen pictures).
//
// What a backend does for the forms: windows, input and the clock.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"

namespace System::Vorn::Forms {

inline int BitmapExtent(int size) { return size < 0 ? 0 : size > MAX_EXTENT ? MAX_EXTENT : size; }

// A message waiting for its form.
struct QueuedMessage {
    Form* form;
    WindowMessage message;
};

// The frame a window system draws around a form's client area.
struct FrameInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool IsHeadless() const = 0;

    // Windows follow the form's fields at these calls.
    virtual void CreateWindow(Form& form) = 0;
    virtual void DestroyWindow(Form& form) = 0;
    virtual void ShowWindow(Form& form, bool shown) = 0;
    virtual void SetTitle(Form& form) = 0;
    virtual void SetOpacity(Form& form) = 0;
    virtual void MoveWindow(Form& form) = 0;
    // Shows the form's composed bitmap (resizing the window to it if needed).
    virtual void Present(Form& form) = 0;
    // Screen position of the form's client area.
    virtual Drawing::Point WindowPosition(const Form& form) = 0;
    // The frame the form's outer rectangle includes; host windows and the
    // headless backend have none of their own.
    virtual FrameInsets Frame(const Form&) const { return FrameInsets{}; }

    // Moves input that arrived into `queue`; waits at most until `deadline`
    // (clock milliseconds) when `wait` is set and nothing arrived.
    virtual void Pump(std::deque<QueuedMessage>& queue, bool wait, unsigned long long deadline) = 0;
    virtual unsigned long long Now() = 0;
    virtual Drawing::Size ScreenSize() = 0;
};

std::unique_ptr<Backend> CreateHeadlessBackend();
// Null when SDL cannot open the display.
std::unique_ptr<Backend> CreateSdlBackend();
// Null when no desktop runs in the session; `failure` then says why.
std::unique_ptr<Backend> CreateDesktopBackend(std::string* failure);

// The application's state shared by the units of the library.
namespace Runtime {
Backend& GetBackend();
// Pending input, due timers and repaints: Application::DoEvents without the
// headless run's bookkeeping of a program's own loop.
void ProcessEvents();
// The forms that exist, in the order they were made.
std::vector<Form*> LiveForms();
bool HasBackend();
void Post(Form* form, const WindowMessage& message);
void RegisterForm(Form* form);
void UnregisterForm(Form* form);
bool IsLiveForm(const Form* form);
void RegisterTimer(Timer* timer);
void UnregisterTimer(Timer* timer);
// Fires due timers, at most once each, in order of their due time.
void FireDueTimers();
// The earliest due time of a running timer, or ~0ull.
unsigned long long NextTimerDue();
}  // namespace Runtime

namespace Headless {
// The headless part of Application::Run (see Forms.h).
void RunHeadless(Pointer<Form> form);
// One turn of a program's own loop (Application::DoEvents) in a headless
// run (VORN_GUI_RUN_MS set, no run hook): a frame on the virtual clock; once
// the run's time has passed, the picture is saved and every form closed,
// which ends the loop.
void OwnLoopTurned();
// Refuses, with a message and exit code 1, a VORN_GUI_RUN_MS that is no
// length and a VORN_GUI_SHOT that cannot be written.
void CheckRunSettings();
// The virtual clock, and the screen size the headless backend reports.
unsigned long long VirtualNow();
Drawing::Size VirtualScreenSize();
}  // namespace Headless

}  // namespace System::Vorn::Forms
