/*
 * Runs forms without a display: it queues made-up input, moves a virtual clock that timers follow,
 * and copies or saves what a form shows. The clock, screen size and run hook are shared state in
 * this namespace, and the headless backend reads the first two. VORN_GUI_RUN_MS and VORN_GUI_SHOT
 * are checked when that backend is created, then used either by RunHeadless or, for a program with
 * its own loop, by repeated calls to OwnLoopTurned.
 */
#include "Headless.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Backend.h"
#include "HostFile.h"
#include "ImageCodecs.h"
#include "LibraryEvents.h"

namespace System::Vorn::Forms::Headless {

namespace {

// Milliseconds since the start of the run; moved by AdvanceClock alone.
unsigned long long virtualClock = 0;
Drawing::Size screenSize(1024, 768);
RunHook runHook = nullptr;
// Set once the own-loop run is over and not reset, so the picture and the closing happen a single
// time.
bool ownLoopEnded = false;
// A program's own loop turns once a frame: 100 frames a second.
const unsigned long long FRAME_MS = 10;

// Processing right after posting is what lets the input functions return with their effects
// complete.
void Deliver(Pointer<Form> form, WindowMessage message) {
    Runtime::Post(form.get(), message);
    Runtime::ProcessEvents();
}

// Ends the process with status 1, so callers need no path for a bad value.
[[noreturn]] void RefuseSetting(const char* name, const char* value, const std::string& problem) {
    std::fprintf(stderr, "vorn_gui: %s=%s: %s\n", name, value, problem.c_str());
    std::exit(1);
}

// VORN_GUI_RUN_MS as a whole number of milliseconds; false when unset.
bool ParseRunLength(int* milliseconds) {
    const char* text = std::getenv("VORN_GUI_RUN_MS");
    if (text == nullptr) return false;
    const char* end = text + std::strlen(text);
    // from_chars reports empty text and numbers too big for int as errors. It stops at the first
    // character it cannot use, so \"100ms\" is caught by stop != end, and \"-5\" parses but fails
    // the sign test.
    auto [stop, error] = std::from_chars(text, end, *milliseconds);
    if (error != std::errc() || stop != end || *text == '\0' || *milliseconds < 0)
        RefuseSetting("VORN_GUI_RUN_MS", text, "give the run's length in milliseconds, from 0 to " +
                                                   std::to_string(INT_MAX));
    return true;
}

// Whether a headless run was asked for, and for how long.
bool RunLength(unsigned long long* milliseconds) {
    int asked = 0;
    if (!ParseRunLength(&asked)) return false;
    *milliseconds = static_cast<unsigned long long>(asked);
    return true;
}

// The folder VORN_GUI_SHOT names a file in must take it, before the run
// spends its time.
void CheckShotFolder() {
    const char* shot = std::getenv("VORN_GUI_SHOT");
    if (shot == nullptr) return;
    std::string path = shot;
    if (path.empty() || path.back() == '/') RefuseSetting("VORN_GUI_SHOT", shot, "give the file to write the picture to");
    size_t slash = path.find_last_of('/');
    // \"a.png\" gives \".\", \"/a.png\" gives \"/\" and \"out/a.png\" gives \"out\".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Creating a file in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        RefuseSetting("VORN_GUI_SHOT", shot, "cannot write into " + folder + ": " + std::strerror(errno));
}

void SaveShot(Pointer<Form> form) {
    const char* shot = std::getenv("VORN_GUI_SHOT");
    if (shot == nullptr) return;
    // Cleared first, so that a nonzero value afterwards comes from this save and not from an
    // earlier call.
    errno = 0;
    if (!SavePng(Pointer<Control>(form), shot)) {
        std::fprintf(stderr, "vorn_gui: cannot write the picture %s: %s\n", shot,
                     errno != 0 ? std::strerror(errno) : "the PNG writer failed");
        std::exit(1);
    }
}

WindowMessage Mouse(WindowMessage::Kind kind, int x, int y, int button) {
    WindowMessage message{kind};
    message.x = x;
    message.y = y;
    message.button = button;
    return message;
}

WindowMessage Key(WindowMessage::Kind kind, int keyCode) {
    WindowMessage message{kind};
    message.keyCode = keyCode;
    return message;
}

}  // namespace

// Parses the run length just for its check and drops the number, so a bad setting ends the program
// at startup rather than after the run.
void CheckRunSettings() {
    int unused = 0;
    ParseRunLength(&unused);
    CheckShotFolder();
}

unsigned long long VirtualNow() { return virtualClock; }
Drawing::Size VirtualScreenSize() { return screenSize; }

void MouseMove(Pointer<Form> form, int x, int y) { Deliver(form, Mouse(WindowMessage::MouseMove, x, y, 0)); }
void MouseDown(Pointer<Form> form, int x, int y, int button) {
    Deliver(form, Mouse(WindowMessage::MouseDown, x, y, button));
}
void MouseUp(Pointer<Form> form, int x, int y, int button) {
    Deliver(form, Mouse(WindowMessage::MouseUp, x, y, button));
}
void MouseWheel(Pointer<Form> form, int x, int y, int notches) {
    WindowMessage message = Mouse(WindowMessage::MouseWheel, x, y, 0);
    message.wheel = notches;
    Deliver(form, message);
}
void Click(Pointer<Form> form, int x, int y, int button) {
    MouseDown(form, x, y, button);
    MouseUp(form, x, y, button);
}
void KeyDown(Pointer<Form> form, int keyCode) { Deliver(form, Key(WindowMessage::KeyDown, keyCode)); }
void KeyUp(Pointer<Form> form, int keyCode) { Deliver(form, Key(WindowMessage::KeyUp, keyCode)); }
void PressKey(Pointer<Form> form, int keyCode) {
    KeyDown(form, keyCode);
    KeyUp(form, keyCode);
}
void CloseWindow(Pointer<Form> form) { Deliver(form, WindowMessage{WindowMessage::Close}); }

void AdvanceClock(int milliseconds) {
    if (!Runtime::GetBackend().IsHeadless()) {
        FatalError("ERROR: [Headless] AdvanceClock needs the headless backend (VORN_GUI=headless)\n");
    }
    // A negative amount counts as zero; timers already due still fire.
    unsigned long long target = virtualClock + static_cast<unsigned long long>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        unsigned long long next = Runtime::NextTimerDue();
        if (next > target) break;
        // Stops at each due time in turn, so a handler reads the moment its timer was due. A timer
        // already overdue leaves the clock where it is, as it must not run backwards. The loop
        // ends once NextTimerDue lies past the target, so processing has to move due timers on.
        if (next > virtualClock) virtualClock = next;
        Runtime::ProcessEvents();
    }
    virtualClock = target;
    Runtime::ProcessEvents();
}

void RunPendingEvents() { Runtime::ProcessEvents(); }

Pointer<Drawing::Bitmap> Capture(Pointer<Control> control) {
    Control& source = *control;
    Drawing::Bitmap& current = *source.bitmap;
    // The bitmap no longer fits the control's size. A form is also repainted when it is marked as
    // needing paint; another control is repainted on a size mismatch alone.
    bool stale = current.get_Width() != BitmapExtent(source.width) || current.get_Height() != BitmapExtent(source.height);
    if (auto* form = dynamic_cast<Form*>(&source)) {
        if (stale || form->needsPaint) form->PaintAndPresent();
    } else if (stale) {
        source.PaintTree();
    }
    // Looked up again rather than reusing `current`, so that a bitmap replaced during painting is
    // the one copied.
    Drawing::Bitmap& shown = *source.bitmap;
    Pointer<Drawing::Bitmap> copy(new Drawing::Bitmap(shown.get_Width(), shown.get_Height()));
    if (shown.get_Pixels() != nullptr) {
        std::memcpy(copy->get_Pixels(), shown.get_Pixels(),
                    static_cast<size_t>(shown.get_Width()) * shown.get_Height() * 4);
    }
    return copy;
}

// Copies the whole control for one pixel; to read many, call Capture once and read from the copy.
Drawing::Color GetPixel(Pointer<Control> control, int x, int y) { return Capture(control)->GetPixel(x, y); }

bool SavePng(Pointer<Drawing::Bitmap> bitmap, const char* hostPath) {
    return Drawing::ImageCodecs::WritePng(*bitmap, hostPath);
}

bool SavePng(Pointer<Control> control, const char* hostPath) { return SavePng(Capture(control), hostPath); }

Pointer<Drawing::Bitmap> LoadImageFile(const char* hostPath) {
    HostIo::Result<std::string> bytes = HostIo::ReadRegularFile(hostPath);
    // An unreadable file gives an empty pointer.
    if (!bytes) return Pointer<Drawing::Bitmap>();
    return Drawing::Bitmap::Decode(reinterpret_cast<const unsigned char*>(bytes.Value().data()),
                                   static_cast<long>(bytes.Value().size()));
}

void SetScreenSize(int width, int height) { screenSize = Drawing::Size(width, height); }

void SetRunHook(RunHook hook) { runHook = hook; }

void RunHeadless(Pointer<Form> form) {
    // A hook takes over the whole run: neither the run length nor the picture setting is used
    // then.
    if (runHook != nullptr) {
        runHook(form);
        return;
    }
    int runFor = 0;
    // The clock moves first, so the picture shows the form at the end of the run.
    if (ParseRunLength(&runFor)) AdvanceClock(runFor);
    SaveShot(form);
}

// Called once per turn of a program's own loop. Each call moves the clock one frame until the run
// length is reached, and the call after that takes the picture and closes the forms. It does
// nothing with a hook set or without a run length.
void OwnLoopTurned() {
    unsigned long long length = 0;
    if (runHook != nullptr || ownLoopEnded || !RunLength(&length)) return;
    if (virtualClock < length) {
        // The last frame is shortened to land on the length: a run of 25 goes 10, 20, 25.
        AdvanceClock(static_cast<int>(std::min(FRAME_MS, length - virtualClock)));
        return;
    }
    // Set before any form closes, so a call made from a closing handler returns at once.
    ownLoopEnded = true;
    std::vector<Form*> forms = Runtime::LiveForms();
    for (Form* form : forms) {
        // One picture is taken, of the first visible form in the list.
        if (form->visible) {
            KeepAlive guard(form);
            SaveShot(Pointer<Form>(form));
            break;
        }
    }
    for (Form* form : forms) {
        // The list was taken beforehand, and closing one form may have ended another in it. The
        // guard and the pointer below hold the form while Close runs.
        if (!Runtime::IsLiveForm(form)) continue;
        KeepAlive guard(form);
        Pointer<Form> hold(form);
        form->Close();
    }
}

}  // namespace System::Vorn::Forms::Headless
