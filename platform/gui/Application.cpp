/*
 * Chooses the backend and runs the event loop for forms and timers. All units share one State,
 * holding the backend, the live forms, the running timers and the queued messages. One turn of
 * ProcessEvents pumps the backend into the queue, dispatches it, fires due timers, dispatches what
 * they posted and then repaints. Handlers may close forms or stop timers at any point, so the
 * loops work on copies and look each pointer up in the live lists before using it.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Backend.h"
#include "Forms.h"
#include "Headless.h"
#include "LibraryEvents.h"

namespace System::Vorn::Forms {

namespace {

// Forms and timers are plain pointers that must be unregistered before they die; the backend is
// created on the first GetBackend call.
struct State {
    std::unique_ptr<Backend> backend;
    std::vector<Form*> forms;
    std::vector<Timer*> timers;
    std::deque<QueuedMessage> queue;
};

// Never destroyed: forms held by static pointers may go after it at exit.
State& GetState() {
    static State* state = new State();
    return *state;
}

// A variable that is set but empty counts as no display.
bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// `forced` skips the display check, but not the fallback: if the SDL backend cannot be created,
// the program still runs headless.
std::unique_ptr<Backend> HostOrHeadless(bool forced) {
    if (forced || HasDisplay()) {
        if (std::unique_ptr<Backend> sdl = CreateSdlBackend()) return sdl;
        std::fprintf(stderr, "vorn_gui: no window can be opened on this display; running headless%s\n",
                     std::getenv("VORN_GUI_SHOT") != nullptr ? "" : " (VORN_GUI_SHOT=FILE.png keeps the window's picture)");
    }
    return CreateHeadlessBackend();
}

bool Chosen(const char* choice, const char* name) { return choice != nullptr && std::strcmp(choice, name) == 0; }

std::unique_ptr<Backend> ChooseBackend() {
    const char* choice = std::getenv("VORN_GUI");
    if (Chosen(choice, "headless")) return CreateHeadlessBackend();
    // "sdl" is the older name of host windows.
    if (Chosen(choice, "host") || Chosen(choice, "sdl")) return HostOrHeadless(true);
    std::string failure;
    // Reached when VORN_GUI is unset, "desktop" or an unknown word. A desktop is tried first in
    // each case, but its failure ends the program just when it was asked for by name.
    if (std::unique_ptr<Backend> desktop = CreateDesktopBackend(&failure)) return desktop;
    if (Chosen(choice, "desktop")) {
        std::fprintf(stderr, "vorn_gui: VORN_GUI=desktop, but %s; start one with `vorn desktop`\n", failure.c_str());
        std::exit(1);
    }
    return HostOrHeadless(false);
}

void RepaintInvalidated() {
    // Painting may run code that registers or unregisters forms, which would upset iteration over
    // the shared list.
    std::vector<Form*> forms = GetState().forms;
    for (Form* form : forms) {
        if (!Runtime::IsLiveForm(form) || !form->needsPaint || !form->visible) continue;
        KeepAlive guard(form);
        Pointer<Form> hold(form);
        form->PaintAndPresent();
    }
}

void DispatchQueued() {
    State& state = GetState();
    while (!state.queue.empty()) {
        QueuedMessage next = state.queue.front();
        // Removed before it is handled, so a handler that processes events itself does not meet
        // the same message again. Messages posted by handlers are delivered in this same loop.
        state.queue.pop_front();
        if (!Runtime::IsLiveForm(next.form)) continue;
        next.form->WndProc(next.message);
    }
}

}  // namespace

// ---- the runtime shared by the library's units ----

namespace Runtime {

Backend& GetBackend() {
    State& state = GetState();
    if (!state.backend) state.backend = ChooseBackend();
    return *state.backend;
}

// Lets a caller ask without creating a backend, as GetBackend would.
bool HasBackend() { return static_cast<bool>(GetState().backend); }

std::vector<Form*> LiveForms() { return GetState().forms; }

void ProcessEvents() {
    Backend& backend = GetBackend();
    backend.Pump(GetState().queue, false, 0);
    DispatchQueued();
    FireDueTimers();
    // Timer handlers may have posted messages; delivering them now lets their effects show in the
    // repaint below.
    DispatchQueued();
    RepaintInvalidated();
}

void Post(Form* form, const WindowMessage& message) { GetState().queue.push_back(QueuedMessage{form, message}); }

void RegisterForm(Form* form) {
    std::vector<Form*>& forms = GetState().forms;
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
}

void UnregisterForm(Form* form) {
    State& state = GetState();
    state.forms.erase(std::remove(state.forms.begin(), state.forms.end(), form), state.forms.end());
    // The entries stay in the queue with a null form, which DispatchQueued skips. Left as they
    // were, they could reach a new form allocated at the same address.
    for (QueuedMessage& queued : state.queue) {
        if (queued.form == form) queued.form = nullptr;
    }
}

bool IsLiveForm(const Form* form) {
    const std::vector<Form*>& forms = GetState().forms;
    return form != nullptr && std::find(forms.begin(), forms.end(), form) != forms.end();
}

void RegisterTimer(Timer* timer) {
    std::vector<Timer*>& timers = GetState().timers;
    if (std::find(timers.begin(), timers.end(), timer) == timers.end()) timers.push_back(timer);
}

void UnregisterTimer(Timer* timer) {
    std::vector<Timer*>& timers = GetState().timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

unsigned long long NextTimerDue() {
    // The largest value stands for no timer, so any real due time is smaller.
    unsigned long long next = ~0ull;
    for (Timer* timer : GetState().timers) next = std::min(next, timer->due);
    return next;
}

void FireDueTimers() {
    unsigned long long now = GetBackend().Now();
    std::vector<Timer*> due;
    for (Timer* timer : GetState().timers) {
        if (timer->due <= now) due.push_back(timer);
    }
    // Timers fire in order of due time, and those due together keep the order in which they were
    // registered.
    std::stable_sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->due < b->due; });
    for (Timer* timer : due) {
        // An earlier handler may have stopped or destroyed this one.
        const std::vector<Timer*>& running = GetState().timers;
        // The lookup compares addresses and must come before `due` is read, as the timer may be
        // gone. A later `due` means a handler restarted it or a nested loop already fired it.
        if (std::find(running.begin(), running.end(), timer) == running.end() || timer->due > now) continue;
        // Set before the handler runs, so a nested ProcessEvents does not repeat this tick.
        // Counting from `now` merges missed ticks: with interval 100, due 1000 and now 1350, one
        // tick fires and the next is due at 1450.
        timer->due = now + static_cast<unsigned long long>(std::max(timer->interval, 1));
        timer->OnTick(Pointer<EventArgs>(new EventArgs()));
    }
}

}  // namespace Runtime

// ---- Timer ----

Timer::Timer() : interval(100), enabled(false), disposed(false), due(0) {}

Timer::~Timer() { Runtime::UnregisterTimer(this); }

// This is final: Start does nothing once `disposed` is set.
void Timer::Dispose() {
    Stop();
    disposed = true;
    Tick.Clear();
}

void Timer::OnTick(Pointer<EventArgs> e) { RaiseFrom(this, Tick, e); }

void Timer::Start() {
    if (disposed) return;
    enabled = true;
    // Starting a running timer begins its wait anew; registration ignores the duplicate.
    due = Runtime::GetBackend().Now() + static_cast<unsigned long long>(std::max(interval, 1));
    Runtime::RegisterTimer(this);
}

void Timer::Stop() {
    enabled = false;
    Runtime::UnregisterTimer(this);
}

void Timer::set_Interval(int milliseconds) {
    interval = std::max(milliseconds, 1);
    // A running timer waits the whole new interval from now, whatever part of the old one had
    // passed.
    if (enabled) Start();
}

// ---- Application ----

void Application::Initialize() { Runtime::GetBackend(); }

void Application::Dispose() {
    State& state = GetState();
    // Disposing a form may change the shared list, so a copy is walked and each form checked
    // again.
    std::vector<Form*> forms = state.forms;
    for (Form* form : forms) {
        if (!Runtime::IsLiveForm(form)) continue;
        KeepAlive guard(form);
        form->Dispose();
    }
    state.queue.clear();
    // Goes last, so the forms still have a backend while they are disposed. A later GetBackend
    // would choose a new one.
    state.backend.reset();
}

void Application::DoEvents() {
    Runtime::ProcessEvents();
    // Only here is it the program's own loop that turns.
    if (Runtime::GetBackend().IsHeadless()) Headless::OwnLoopTurned();
}

void Application::Run(Pointer<Form> form) {
    // The reference stays valid because the `form` parameter holds the form until Run returns.
    Form& window = *form;
    Backend& backend = Runtime::GetBackend();
    window.Show();
    Runtime::ProcessEvents();
    if (backend.IsHeadless()) {
        Headless::RunHeadless(form);
        if (!window.get_IsClosed()) window.Close();
        return;
    }
    // The form may already have closed during Show or the first ProcessEvents, in which case the
    // loop is not entered.
    while (!window.get_IsClosed()) {
        // The nearest due time is passed along so that timers are served as well as input; it is
        // read afresh each turn because handlers start and stop timers.
        backend.Pump(GetState().queue, true, Runtime::NextTimerDue());
        Runtime::ProcessEvents();
    }
}

unsigned long long Application::get_Now() { return Runtime::GetBackend().Now(); }

bool Application::get_IsHeadless() { return Runtime::GetBackend().IsHeadless(); }

}  // namespace System::Vorn::Forms

namespace System::Drawing {

Pointer<Screen> GetDefaultScreen() {
    // Asking for the screen is enough to create the backend if none exists yet.
    Size size = Vorn::Forms::Runtime::GetBackend().ScreenSize();
    return Pointer<Screen>(new Screen(size.Width, size.Height));
}

}  // namespace System::Drawing
