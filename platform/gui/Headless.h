// Driving forms without a screen: tests inject input, advance the clock that
// drives the timers and read back pixels. Input functions work in either
// backend (they go through the same dispatch as real input); the clock
// functions only in the headless one.
#pragma once

#include "Forms.h"

namespace System::Vorn::Forms::Headless {

// Each input call queues the message for the form (client coordinates) and
// then runs all pending events, so its effects are complete on return.
void MouseMove(Pointer<Form> form, int x, int y);
void MouseDown(Pointer<Form> form, int x, int y, int button = MouseButtons::Left);
void MouseUp(Pointer<Form> form, int x, int y, int button = MouseButtons::Left);
// `notches` turns of the wheel, positive away from the user.
void MouseWheel(Pointer<Form> form, int x, int y, int notches);
// MouseDown then MouseUp at the same point.
void Click(Pointer<Form> form, int x, int y, int button = MouseButtons::Left);
void KeyDown(Pointer<Form> form, int keyCode);
void KeyUp(Pointer<Form> form, int keyCode);
// KeyDown then KeyUp.
void PressKey(Pointer<Form> form, int keyCode);
// As the window's close button.
void CloseWindow(Pointer<Form> form);

// Moves the virtual clock forward, firing every timer tick that falls due on
// the way in time order (a 500 ms timer ticks twice in AdvanceClock(1000)),
// then runs pending events. Fatal outside the headless backend.
void AdvanceClock(int milliseconds);
// Application::DoEvents.
void RunPendingEvents();

// A copy of what the control shows now: a form's composed window, a
// control's own bitmap with its children.
Pointer<Drawing::Bitmap> Capture(Pointer<Control> control);
Drawing::Color GetPixel(Pointer<Control> control, int x, int y);

// Writes a bitmap as an 8-bit RGBA PNG at a host path; false on failure.
bool SavePng(Pointer<Drawing::Bitmap> bitmap, const char* hostPath);
bool SavePng(Pointer<Control> control, const char* hostPath);
// Reads a PNG (or BMP) from a host path; empty on failure.
Pointer<Drawing::Bitmap> LoadImageFile(const char* hostPath);

// What GetDefaultScreen() reports when headless.
void SetScreenSize(int width, int height);

// Called by Application::Run after the form is shown and pending events
// ran; when it returns Run closes the form. Null removes the hook.
using RunHook = void (*)(Pointer<Form> form);
void SetRunHook(RunHook hook);

}  // namespace System::Vorn::Forms::Headless
