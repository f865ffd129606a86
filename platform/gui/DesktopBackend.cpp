// Windows on the session's desktop: every top-level form is a window of the
// desktop whose client area is a surface in shared memory. The form's
// picture is copied into the surface, and only the parts that changed are
// named to the desktop; a present waits until the desktop has shown the one
// before, so that a program drawing as fast as it can never runs ahead of it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "Backend.h"
#include "DesktopConnection.h"

namespace System::Vorn::Forms {

namespace {

using Desktop::DesktopMessage;
using Desktop::MessageType;
using VornHost::DesktopConnection;

// How long a present waits for the desktop to show the picture before; a
// desktop busy elsewhere never holds a program up for longer.
const int FRAME_WAIT_MS = 100;
// A present names at most this many changed rectangles; the rest are merged.
const int MAX_DAMAGE_RECTANGLES = 16;

// One shared memory picture. Copies share the descriptor and the mapping, and there is no
// destructor, so exactly one holder must call release. The defaults of -1 and null mark an empty
// surface, which makes release harmless on one that is empty or half made.
struct Surface {
    int descriptor = -1;
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    size_t bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
    void release() {
        // The mapping's length is computed from width and height, so these must not change while
        // pixels is mapped.
        if (pixels != nullptr) munmap(pixels, bytes());
        if (descriptor >= 0) close(descriptor);
        *this = Surface{};
    }
};

// What the backend keeps for each window. serial is the number of the last commit, and
// frameOutstanding is set from that commit until the desktop confirms it or the wait for it ends.
struct DesktopWindow {
    uint32_t id;
    bool frameless;
    Surface surface;
    bool showWhenDrawn = false;   // shown before its first picture
    bool frameOutstanding = false;
    uint32_t serial = 0;
};

struct Span {
    int left;
    int top;
    int right;   // exclusive
    int bottom;  // exclusive
};

// The title bar adds to the top border only. A frameless window has no insets, so its outer and
// client areas are the same.
FrameInsets FrameFor(bool frameless) {
    if (frameless) return FrameInsets{};
    const int border = Desktop::FRAME_BORDER;
    return FrameInsets{border, border + Desktop::TITLE_BAR_HEIGHT, border, border};
}

// Copies what differs between `source` and `target` (both width × height)
// into `target`, and returns where that was as rectangles of whole row runs.
std::vector<Span> CopyChanges(const uint32_t* source, uint32_t* target, int width, int height) {
    std::vector<Span> changed;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    bool inRun = false;
    for (int row = 0; row < height; row++) {
        const uint32_t* from = source + static_cast<size_t>(row) * width;
        uint32_t* to = target + static_cast<size_t>(row) * width;
        // An unchanged row ends the current run, so the next changed row starts a new rectangle
        // while there are fewer than the maximum.
        if (std::memcmp(from, to, rowBytes) == 0) {
            inRun = false;
            continue;
        }
        // The row is known to differ somewhere, so both searches stop inside it without a bounds
        // check.
        int left = 0;
        while (from[left] == to[left]) left++;
        int right = width;
        while (from[right - 1] == to[right - 1]) right--;
        std::memcpy(to + left, from + left, static_cast<size_t>(right - left) * 4);
        // Neighbouring rows join into one rectangle around both: changes at 10 to 20 in row 3 and
        // 15 to 40 in row 4 become columns 10 to 40, rows 3 to 5 exclusive. Once the maximum is
        // reached, the last rectangle grows over all later changes, including the equal rows
        // between, which costs only some redundant drawing.
        if (inRun || static_cast<int>(changed.size()) == MAX_DAMAGE_RECTANGLES) {
            Span& run = changed.back();
            run.left = std::min(run.left, left);
            run.right = std::max(run.right, right);
            run.bottom = row + 1;
        } else {
            changed.push_back(Span{left, row, right, row + 1});
        }
        inRun = true;
    }
    return changed;
}

// A new surface of width × height, mapped, sealed so that it cannot shrink
// under the desktop's mapping.
bool MakeSurface(int width, int height, Surface* made) {
    Surface surface;
    surface.width = width;
    surface.height = height;
    surface.descriptor = memfd_create("vorn-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (surface.descriptor < 0) return false;
    void* pixels = MAP_FAILED;
    // The file gets its full size before it is sealed. F_SEAL_SEAL then fixes the set of seals, so
    // none can be added afterwards.
    if (ftruncate(surface.descriptor, static_cast<off_t>(surface.bytes())) == 0 &&
        fcntl(surface.descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) == 0) {
        // MAP_SHARED makes writes to the pixels visible to the other process that maps the same
        // descriptor.
        pixels = mmap(nullptr, surface.bytes(), PROT_READ | PROT_WRITE, MAP_SHARED, surface.descriptor, 0);
    }
    if (pixels == MAP_FAILED) {
        surface.release();
        return false;
    }
    surface.pixels = static_cast<uint32_t*>(pixels);
    *made = surface;
    return true;
}

// The form's title as UTF-8 cut at a character to the record's text field.
void CopyTitle(const Form& form, char (&text)[Desktop::TEXT_BYTES]) {
    // Four bytes for each unit of the string are enough for its UTF-8 form, with one more for the
    // closing NUL.
    std::vector<char> whole(static_cast<size_t>(form.text.length) * 4 + 1);
    form.text.ToUtf8(whole.data(), static_cast<int>(whole.size()));
    size_t length = std::strlen(whole.data());
    if (length >= sizeof text) {
        // Keeps one byte for the NUL, then steps back while the first byte left out is a
        // continuation byte (binary 10xxxxxx). If the cut falls before the second byte of a
        // two-byte character, its first byte is dropped too.
        length = sizeof text - 1;
        while (length > 0 && (static_cast<unsigned char>(whole[length]) & 0xC0) == 0x80) length--;
    }
    // Clearing the whole field supplies the closing NUL and leaves no stale bytes in the record
    // that is sent.
    std::memset(text, 0, sizeof text);
    std::memcpy(text, whole.data(), length);
}

uint32_t OpacityByte(const Form& form) {
    // Clamped first, then rounded to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, and 1.0
    // becomes 255.
    return static_cast<uint32_t>(std::clamp(form.opacity, 0.0, 1.0) * 255.0 + 0.5);
}

// Turns the form calls into records for the desktop and the desktop's records into form messages.
// Records are read in two places, Pump and the wait inside Present; both pass them to Handle,
// which collects messages in arrived until a Pump hands them over. Once gone is set nothing more
// is sent or received, and Pump reports the loss.
class DesktopBackend : public Backend {
public:
    explicit DesktopBackend(std::unique_ptr<DesktopConnection> connection) : connection(std::move(connection)) {}

    ~DesktopBackend() override {
        // Surfaces do not free themselves, so the ones still open are released here.
        for (auto& [id, entry] : windows) entry.second.surface.release();
    }

    bool IsHeadless() const override { return false; }

    void CreateWindow(Form& form) override {
        uint32_t id = nextId++;
        // A form without a title at this moment gets no frame. The choice is kept with the window,
        // so a later title change does not alter its insets.
        bool frameless = form.text.length == 0;
        FrameInsets frame = FrameFor(frameless);
        DesktopMessage create = Desktop::MakeMessage(MessageType::CREATE_WINDOW, id);
        create.x = form.x;
        create.y = form.y;
        // The desktop is given the outer size, while the form's fields and its bitmap describe the
        // client area alone.
        create.width = BitmapExtent(form.width) + frame.left + frame.right;
        create.height = BitmapExtent(form.height) + frame.top + frame.bottom;
        create.value = frameless ? Desktop::FRAMELESS | Desktop::NO_FOCUS : 0;
        create.extra = OpacityByte(form);
        CopyTitle(form, create.text);
        Send(create);
        auto placed = windows.emplace(id, std::make_pair(&form, DesktopWindow{id, frameless, Surface{}}));
        // An unordered_map keeps its elements in place when it grows, so this pointer stays valid
        // until the entry is erased.
        form.window = &placed.first->second.second;
    }

    void DestroyWindow(Form& form) override {
        DesktopWindow* window = WindowOf(form);
        if (window == nullptr) return;
        Send(Desktop::MakeMessage(MessageType::DESTROY_WINDOW, window->id));
        window->surface.release();
        // Erasing destroys the object window points to, so the record is sent and the surface
        // released beforehand, and the form's pointer is cleared right after.
        windows.erase(window->id);
        form.window = nullptr;
        // Messages still waiting in arrived hold a plain pointer to the form and must not be
        // delivered once its window is gone.
        arrived.erase(std::remove_if(arrived.begin(), arrived.end(), [&](const QueuedMessage& queued) { return queued.form == &form; }),
                      arrived.end());
    }

    void ShowWindow(Form& form, bool shown) override {
        DesktopWindow* window = WindowOf(form);
        if (window == nullptr) return;
        // A window first shows with its picture, never empty.
        if (shown && window->surface.pixels == nullptr) {
            window->showWhenDrawn = true;
            return;
        }
        // Hiding a window before its first picture also cancels the show that was put off.
        window->showWhenDrawn = false;
        DesktopMessage show = Desktop::MakeMessage(MessageType::SHOW_WINDOW, window->id);
        show.value = shown ? 1 : 0;
        Send(show);
    }

    void SetTitle(Form& form) override {
        DesktopWindow* window = WindowOf(form);
        if (window == nullptr) return;
        DesktopMessage title = Desktop::MakeMessage(MessageType::SET_TITLE, window->id);
        CopyTitle(form, title.text);
        Send(title);
    }

    void SetOpacity(Form& form) override {
        DesktopWindow* window = WindowOf(form);
        if (window == nullptr) return;
        DesktopMessage opacity = Desktop::MakeMessage(MessageType::SET_OPACITY, window->id);
        opacity.value = OpacityByte(form);
        Send(opacity);
    }

    void MoveWindow(Form& form) override {
        DesktopWindow* window = WindowOf(form);
        if (window == nullptr) return;
        DesktopMessage move = Desktop::MakeMessage(MessageType::MOVE_WINDOW, window->id);
        // This is the outer corner, frame included; WindowPosition adds the insets to reach the
        // client area.
        move.x = form.x;
        move.y = form.y;
        Send(move);
    }

    void Present(Form& form) override {
        DesktopWindow* window = WindowOf(form);
        Drawing::Bitmap& image = *form.bitmap;
        if (window == nullptr || image.get_Pixels() == nullptr || image.get_Width() <= 0 || image.get_Height() <= 0)
            return;
        // Must come before any pixel is written: the desktop reads the same memory and might still
        // be showing the last commit from it. Only records are handled during the wait, so window
        // stays valid across it.
        AwaitFrame(*window);
        std::vector<Span> changed;
        Surface& surface = window->surface;
        // The first present lands here too, as an empty surface is 0 x 0. The new surface holds no
        // earlier picture to compare with, so everything is copied and named as changed.
        if (surface.width != image.get_Width() || surface.height != image.get_Height()) {
            if (!ReplaceSurface(*window, image.get_Width(), image.get_Height())) return;
            std::memcpy(surface.pixels, image.get_Pixels(), surface.bytes());
            changed.push_back(Span{0, 0, surface.width, surface.height});
        } else {
            changed = CopyChanges(image.get_Pixels(), surface.pixels, surface.width, surface.height);
        }
        // An identical picture sends no commit, and the next present then has nothing to wait for.
        if (changed.empty()) return;
        for (const Span& span : changed) {
            DesktopMessage damage = Desktop::MakeMessage(MessageType::DAMAGE, window->id);
            damage.x = span.left;
            damage.y = span.top;
            damage.width = span.right - span.left;
            damage.height = span.bottom - span.top;
            Send(damage);
        }
        DesktopMessage commit = Desktop::MakeMessage(MessageType::COMMIT, window->id);
        // Serials start at 1 and rise with each commit; the desktop's FRAME_DONE is matched
        // against the latest.
        commit.value = ++window->serial;
        Send(commit);
        window->frameOutstanding = true;
        // The surface now exists and its picture is committed, so this call goes through instead
        // of being put off again.
        if (window->showWhenDrawn) ShowWindow(form, true);
    }

    Drawing::Point WindowPosition(const Form& form) override {
        FrameInsets frame = Frame(form);
        return Drawing::Point(form.x + frame.left, form.y + frame.top);
    }

    FrameInsets Frame(const Form& form) const override {
        const DesktopWindow* window = WindowOf(form);
        // Before the window exists the answer follows the rule CreateWindow will use, so sizes
        // worked out early agree with the window made later if the title stays as it is.
        return FrameFor(window != nullptr ? window->frameless : form.text.length == 0);
    }

    void Pump(std::deque<QueuedMessage>& queue, bool wait, unsigned long long deadline) override {
        // Messages collected during a present come first. This keeps their order and lets the test
        // below see that there is already work, so that it does not wait.
        TakeArrived(queue);
        int timeout = 0;
        if (wait && queue.empty()) {
            unsigned long long now = Now();
            // A deadline of ~0 means none and is passed on as -1. Others are capped at 60000 ms,
            // which keeps the value within an int; a deadline 100 seconds away can therefore
            // return after 60 with nothing, and the caller has to ask again.
            timeout = deadline == ~0ull ? -1 : deadline > now ? static_cast<int>(std::min(deadline - now, 60000ull)) : 0;
        }
        DesktopMessage record;
        while (!gone) {
            DesktopConnection::Received got = connection->receive(&record, timeout);
            if (got == DesktopConnection::Received::Nothing) break;
            if (got == DesktopConnection::Received::Gone) {
                gone = true;
                break;
            }
            Handle(record);
            // Only the first receive may wait; the rest drain what is already there. A record that
            // yields no message also ends the waiting, so the queue can still be empty before the
            // deadline.
            timeout = 0;
        }
        TakeArrived(queue);
        // What the desktop said before it went is handled first (its close
        // requests end the program normally).
        if (gone && queue.empty()) VornHost::desktopGone();
    }

    unsigned long long Now() override {
        // The monotonic clock does not jump when the system time is set, so timers and waits keep
        // their length. 2 s and 500000000 ns give 2500.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<unsigned long long>(now.tv_sec) * 1000ull + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
    }

    Drawing::Size ScreenSize() override {
        return Drawing::Size(connection->desktopWidth(), connection->desktopHeight());
    }

private:
    std::unique_ptr<DesktopConnection> connection;
    // By window id: the form and its window (Form::window points at the latter).
    std::unordered_map<uint32_t, std::pair<Form*, DesktopWindow>> windows;
    uint32_t nextId = 1;
    // Events read while a present waited, for the next Pump.
    std::deque<QueuedMessage> arrived;
    bool gone = false;

    static DesktopWindow* WindowOf(const Form& form) { return static_cast<DesktopWindow*>(form.window); }

    Form* FormOf(uint32_t id) {
        // Ids count up and are not handed out again, so a late record for a destroyed window finds
        // nothing instead of reaching a newer form.
        auto found = windows.find(id);
        return found == windows.end() ? nullptr : found->second.first;
    }

    void Send(const DesktopMessage& message, int passed = -1) {
        // A failed send is only noted here. The program learns of it in Pump, after the messages
        // already collected have been delivered.
        if (!gone && !connection->send(message, passed)) gone = true;
    }

    void TakeArrived(std::deque<QueuedMessage>& queue) {
        queue.insert(queue.end(), arrived.begin(), arrived.end());
        arrived.clear();
    }

    bool ReplaceSurface(DesktopWindow& window, int width, int height) {
        Surface made;
        if (!MakeSurface(width, height, &made)) {
            FatalError("ERROR: [Form] cannot make a window surface of %d x %d: %s\n", width, height, std::strerror(errno));
        }
        DesktopMessage attach = Desktop::MakeMessage(MessageType::ATTACH_SURFACE, window.id);
        attach.width = width;
        attach.height = height;
        // The length of one row in bytes, at four bytes a pixel: 3200 for a width of 800.
        attach.value = static_cast<uint32_t>(width) * 4;
        Send(attach, made.descriptor);
        // The old surface is let go only after the record attaching the new one has been sent. The
        // window then takes over made, which must not be released here as well.
        window.surface.release();
        window.surface = made;
        return true;
    }

    // Waits until the desktop has shown the window's last commit, handling
    // what else arrives meanwhile.
    void AwaitFrame(DesktopWindow& window) {
        // The end is fixed once, so a stream of other records, such as pointer moves, cannot
        // stretch the wait beyond FRAME_WAIT_MS.
        unsigned long long until = Now() + FRAME_WAIT_MS;
        DesktopMessage record;
        while (window.frameOutstanding && !gone) {
            unsigned long long now = Now();
            if (now >= until) break;
            DesktopConnection::Received got = connection->receive(&record, static_cast<int>(until - now));
            if (got == DesktopConnection::Received::Gone) gone = true;
            // Nothing received means the time ran out; a lost connection ends the wait as well.
            if (got != DesktopConnection::Received::Message) break;
            Handle(record);
        }
        // Cleared even after a timeout, so one slow frame delays one present at most. Its late
        // FRAME_DONE carries an older serial once a new commit is out, and is then ignored.
        window.frameOutstanding = false;
    }

    void Handle(const DesktopMessage& record) {
        Form* form = FormOf(record.window);
        // Records that name no known window are dropped.
        if (form == nullptr) return;
        // The kind starts as MouseMove, which is why POINTER_MOVE sets only the position and the
        // buttons.
        WindowMessage message{WindowMessage::MouseMove};
        switch (record.type) {
            case MessageType::POINTER_MOVE:
                message.x = record.x;
                message.y = record.y;
                message.button = static_cast<int>(record.value);
                break;
            case MessageType::POINTER_BUTTON:
                message.kind = record.extra != 0 ? WindowMessage::MouseDown : WindowMessage::MouseUp;
                message.x = record.x;
                message.y = record.y;
                message.button = static_cast<int>(record.value);
                if (message.button == 0) return;
                break;
            case MessageType::POINTER_LEAVE:
                message.kind = WindowMessage::MouseLeave;
                break;
            case MessageType::NC_POINTER: {
                // Positions on the frame count from the outer corner and are made relative to the
                // client area, so they can be negative: y = 5 under a top inset of 20 becomes -15.
                // onFrame tells these from ordinary pointer messages.
                FrameInsets frame = Frame(*form);
                auto kind = static_cast<Desktop::NcKind>(record.extra);
                message.kind = kind == Desktop::NcKind::DOWN ? WindowMessage::MouseDown
                               : kind == Desktop::NcKind::UP ? WindowMessage::MouseUp
                                                             : WindowMessage::MouseMove;
                message.button = kind == Desktop::NcKind::MOVE ? 0 : MouseButtons::Left;
                message.x = record.x - frame.left;
                message.y = record.y - frame.top;
                message.onFrame = true;
                break;
            }
            case MessageType::KEY:
                message.kind = record.extra != 0 ? WindowMessage::KeyDown : WindowMessage::KeyUp;
                message.keyCode = static_cast<int>(record.value);
                if (message.keyCode == 0) return;
                break;
            case MessageType::FOCUS:
                message.kind = record.value != 0 ? WindowMessage::Activate : WindowMessage::Deactivate;
                break;
            case MessageType::CLOSE_REQUEST:
                message.kind = WindowMessage::Close;
                break;
            case MessageType::MOVED:
                // The fields are set directly because set_Location would send a MOVE_WINDOW back
                // to the desktop that has just reported the move.
                form->x = record.x;
                form->y = record.y;
                return;
            case MessageType::FRAME_DONE: {
                DesktopWindow* window = WindowOf(*form);
                // Only the confirmation of the latest commit counts; an older one must not let
                // Present write while the newer picture is still awaited.
                if (window != nullptr && record.value == window->serial) window->frameOutstanding = false;
                return;
            }
            default:
                return;
        }
        // Collected here and not in the caller's queue, because Handle also runs inside a present,
        // where there is no queue to fill.
        arrived.push_back(QueuedMessage{form, message});
    }
};

}  // namespace

std::unique_ptr<Backend> CreateDesktopBackend(std::string* failure) {
    auto connection = std::make_unique<DesktopConnection>();
    // When opening fails the connection is destroyed on return, and failure has been passed to
    // open for the reason.
    if (!connection->open(failure)) return nullptr;
    return std::make_unique<DesktopBackend>(std::move(connection));
}

}  // namespace System::Vorn::Forms
