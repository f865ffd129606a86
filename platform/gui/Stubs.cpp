// Placeholder bodies while the library is being written.
#include <cstdio>
#include <cstdlib>

#include "Forms.h"
#include "Headless.h"

// Prints the name of the function it stands in and ends the process, so control does not come back
// to the caller. Because abort is declared as not returning, bodies with a result type need no
// return statement. The do-while makes the macro and its semicolon one statement. __func__ is the
// bare name without its class, so Control::Show and Form::Show both report "Show".
#define TODO() do { std::fprintf(stderr, "vorn_gui: %s is not implemented yet\n", __func__); std::abort(); } while (0)

namespace System::Drawing {
// The sizes are set in the initializer list, which runs before the body, but no caller receives
// the bitmap because the body aborts.
Bitmap::Bitmap(int, int) : width(0), height(0) { TODO(); }
Bitmap::Bitmap(const String&) : width(0), height(0) { TODO(); }
Pointer<Bitmap> Bitmap::Decode(const unsigned char*, long) { TODO(); }
Color Bitmap::GetPixel(int, int) const { TODO(); }
void Bitmap::SetPixel(int, int, Color) { TODO(); }
void Bitmap::Reset(int, int, Color) { TODO(); }
// Bases and members are set up before the body of a constructor starts, so whatever their own
// constructors do has happened by the time the message appears.
Graphics::Graphics(Pointer<Bitmap>) { TODO(); }
Pointer<Graphics> Graphics::FromImage(Pointer<Bitmap>) { TODO(); }
void Graphics::DrawString(const String&, Pointer<Font>, Color, int, int) { TODO(); }
Size Graphics::MeasureString(const String&, Pointer<Font>) { TODO(); }
void Graphics::DrawLine(Color, int, int, int, int) { TODO(); }
void Graphics::DrawRectangle(Color, int, int, int, int) { TODO(); }
void Graphics::FillRectangle(Color, int, int, int, int) { TODO(); }
void Graphics::DrawImage(Pointer<Bitmap>, int, int) { TODO(); }
void Graphics::SetPixel(int, int, Color) { TODO(); }
void Graphics::Clear(Color) { TODO(); }
// Cleaning up ends the process like any other call here, so Dispose cannot be used as a harmless
// no-op.
void Graphics::Dispose() { TODO(); }
void Graphics::BlendPixel(int, int, Color) { TODO(); }
void Graphics::BlendSpan(int, int, int, Color) { TODO(); }
Font::Font() { TODO(); }
int Font::get_Height() { TODO(); }
int Font::get_Ascent() { TODO(); }
int Font::GetSize(unsigned int) { TODO(); }
Size Font::GetSize(const String&) { TODO(); }
// The two Draw overloads differ only in how they take the target, and both report "Draw"; a
// debugger's stack trace tells them apart.
int Font::Draw(Pointer<Graphics>, unsigned int, Color, int, int) { TODO(); }
int Font::Draw(Graphics&, unsigned int, Color, int, int) { TODO(); }
Pointer<Screen> GetDefaultScreen() { TODO(); }
}  // namespace System::Drawing

namespace System::Vorn::Forms {
// None of the bodies in this file calls another, so the name printed is that of the first one the
// program entered from outside.
void ControlCollection::Add(Pointer<Control>) { TODO(); }
void ControlCollection::RemoveAt(int) { TODO(); }
// The constructor of a base class runs first, so making an object of any class derived from
// Control through this constructor stops here and reports "Control", whatever the derived class is
// called.
Control::Control() { TODO(); }
// Unlike the functions around them, the destructors of Control, Form and Timer have empty bodies
// and do not abort. Members and bases are still destroyed afterwards, as the language demands.
Control::~Control() {}
void Control::Show() { TODO(); }
void Control::Hide() { TODO(); }
void Control::Create() { TODO(); }
void Control::Close() { TODO(); }
void Control::Dispose() { TODO(); }
Pointer<Drawing::Graphics> Control::CreateGraphics() { TODO(); }
// The message is taken by reference but not changed, and no On... handler is reached from here.
void Control::WndProc(WindowMessage&) { TODO(); }
int Control::NCHitTest(int, int) { TODO(); }
void Control::OnPaint() { TODO(); }
void Control::OnTextChanged(Pointer<EventArgs>) { TODO(); }
void Control::OnForeColorChanged(Pointer<EventArgs>) { TODO(); }
void Control::OnBackColorChanged(Pointer<EventArgs>) { TODO(); }
void Control::OnMouseMove(Pointer<MouseEventArgs>) { TODO(); }
void Control::OnMouseDown(Pointer<MouseEventArgs>) { TODO(); }
void Control::OnMouseUp(Pointer<MouseEventArgs>) { TODO(); }
void Control::OnMouseEnter(Pointer<EventArgs>) { TODO(); }
void Control::OnMouseLeave(Pointer<EventArgs>) { TODO(); }
void Control::OnClick(Pointer<EventArgs>) { TODO(); }
void Control::OnNCMouseDown(Pointer<MouseEventArgs>) { TODO(); }
void Control::OnNCMouseUp(Pointer<MouseEventArgs>) { TODO(); }
void Control::OnNCMouseMove(Pointer<MouseEventArgs>) { TODO(); }
void Control::OnKeyDown(Pointer<KeyEventArgs>) { TODO(); }
void Control::OnKeyUp(Pointer<KeyEventArgs>) { TODO(); }
void Control::set_Location(int, int) { TODO(); }
void Control::set_Size(int, int) { TODO(); }
void Control::set_Bounds(int, int, int, int) { TODO(); }
void Control::set_Text(const String&) { TODO(); }
void Control::set_ForeColor(Color) { TODO(); }
// Reading a property ends the process just as setting it does. The macro touches no member, so it
// also fits const functions.
Color Control::get_BackColor() const { TODO(); }
void Control::set_BackColor(Color) { TODO(); }
Pointer<Drawing::Bitmap> Control::get_Bitmap() { TODO(); }
Pointer<Drawing::Font> Control::get_DefaultFont() { TODO(); }
void Control::Refresh() { TODO(); }
void Control::Invalidate() { TODO(); }
Point Control::PointToScreen(Point) const { TODO(); }
Point Control::PointToClient(Point) const { TODO(); }
// No null comes back to say that there is no form; a caller's null check is not reached.
Form* Control::FindForm() const { TODO(); }
void Control::PaintTree() { TODO(); }
Control* Control::ChildAt(int, int) { TODO(); }
Point Control::OffsetInForm() const { TODO(); }
void Control::ComposeIntoAncestors() { TODO(); }

Form::Form() { TODO(); }
Form::~Form() {}
void Form::Show() { TODO(); }
void Form::Hide() { TODO(); }
void Form::Create() { TODO(); }
void Form::Close() { TODO(); }
void Form::Dispose() { TODO(); }
void Form::WndProc(WindowMessage&) { TODO(); }
void Form::Erase() { TODO(); }
void Form::OnActivated(Pointer<EventArgs>) { TODO(); }
void Form::OnDeactivate(Pointer<EventArgs>) { TODO(); }
void Form::set_Opacity(double) { TODO(); }
void Form::PaintAndPresent() { TODO(); }
void Form::RouteMouse(WindowMessage&) { TODO(); }
void Form::SetHovered(Control*) { TODO(); }

// The owner passed in is not stored, and neither argument is looked at.
ScrollBar::ScrollBar(bool, ScrollableControl*) { TODO(); }
void ScrollBar::OnPaint() { TODO(); }
void ScrollBar::OnMouseDown(Pointer<MouseEventArgs>) { TODO(); }
void ScrollBar::OnMouseMove(Pointer<MouseEventArgs>) { TODO(); }
void ScrollBar::OnMouseUp(Pointer<MouseEventArgs>) { TODO(); }
void ScrollBar::set_Value(int) { TODO(); }
void ScrollBar::set_Maximum(int) { TODO(); }
int ScrollBar::ArrowLength() const { TODO(); }
int ScrollBar::ThumbStart() const { TODO(); }
int ScrollBar::ThumbLength() const { TODO(); }

ScrollableControl::ScrollableControl() { TODO(); }
void ScrollableControl::LayoutScrollBars() { TODO(); }
void ScrollableControl::OnScroll(Pointer<EventArgs>) { TODO(); }
void ScrollableControl::set_ScrollArea(Rectangle) { TODO(); }
Point ScrollableControl::get_ScrollPosition() const { TODO(); }
void ScrollableControl::set_ScrollPosition(Point) { TODO(); }
void ScrollableControl::UpdateScrollBars() { TODO(); }

Button::Button() { TODO(); }
void Button::OnPaint() { TODO(); }
void Button::OnMouseDown(Pointer<MouseEventArgs>) { TODO(); }
void Button::OnMouseUp(Pointer<MouseEventArgs>) { TODO(); }
void Button::OnMouseMove(Pointer<MouseEventArgs>) { TODO(); }
void Button::OnMouseLeave(Pointer<EventArgs>) { TODO(); }
Label::Label() { TODO(); }
void Label::OnPaint() { TODO(); }

Timer::Timer() { TODO(); }
Timer::~Timer() {}
void Timer::Dispose() { TODO(); }
void Timer::OnTick(Pointer<EventArgs>) { TODO(); }
void Timer::Start() { TODO(); }
void Timer::Stop() { TODO(); }
void Timer::set_Interval(int) { TODO(); }

// A program that begins with this call stops here, before any backend or window has been made by
// it.
void Application::Initialize() { TODO(); }
void Application::Dispose() { TODO(); }
void Application::Run(Pointer<Form>) { TODO(); }
void Application::DoEvents() { TODO(); }
unsigned long long Application::get_Now() { TODO(); }
// Gives no answer either way, so code cannot use it to choose between a headless and a real run.
bool Application::get_IsHeadless() { TODO(); }

namespace Headless {
// These are free functions, not members, but they too report just the bare name: MouseDown, not
// Headless::MouseDown.
void MouseMove(Pointer<Form>, int, int) { TODO(); }
void MouseDown(Pointer<Form>, int, int, int) { TODO(); }
void MouseUp(Pointer<Form>, int, int, int) { TODO(); }
void Click(Pointer<Form>, int, int, int) { TODO(); }
void KeyDown(Pointer<Form>, int) { TODO(); }
void KeyUp(Pointer<Form>, int) { TODO(); }
void PressKey(Pointer<Form>, int) { TODO(); }
void CloseWindow(Pointer<Form>) { TODO(); }
void AdvanceClock(int) { TODO(); }
void RunPendingEvents() { TODO(); }
Pointer<Drawing::Bitmap> Capture(Pointer<Control>) { TODO(); }
Drawing::Color GetPixel(Pointer<Control>, int, int) { TODO(); }
// The bool is not a way to learn of failure here: neither overload returns false, the process ends
// instead.
bool SavePng(Pointer<Drawing::Bitmap>, const char*) { TODO(); }
bool SavePng(Pointer<Control>, const char*) { TODO(); }
Pointer<Drawing::Bitmap> LoadImageFile(const char*) { TODO(); }
void SetScreenSize(int, int) { TODO(); }
// The hook is neither kept nor called.
void SetRunHook(RunHook) { TODO(); }
}  // namespace Headless
}  // namespace System::Vorn::Forms
