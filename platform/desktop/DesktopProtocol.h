// The desktop: the session's window system, `vorn desktop`. This header is
// the one definition of how programs talk to it; the server in this folder
// and the window library's desktop backend both include it.
//
// Transport: a Unix SOCK_SEQPACKET socket, DESKTOP_SOCKET in the session
// folder. Every record is exactly one DesktopMessage; a record of another
// size, of a type this header does not define, or with a rectangle outside
// its surface cuts the sender off. The desktop takes a connection only from
// a process of this user that the session's registry lists (SO_PEERCRED),
// so a client joins the session before it connects.
//
// Ownership: a window's surface is a memfd of the client's, passed with
// SCM_RIGHTS on ATTACH_SURFACE and sealed against shrinking, so nothing is
// named on disk and the memory is gone once both sides have closed it. The
// client draws in it; the desktop only reads it. The connection owns its
// windows and any hold on the screen: when it closes, for whatever reason,
// they are gone at once. When the desktop dies, every client reads the end of
// its connection.
#pragma once

#include <cstdint>

namespace Desktop {

// Its files in the session folder: the socket, and the lock a running
// desktop holds (how others tell that one runs without connecting); the
// desktop's name in the registry.
inline constexpr char DESKTOP_SOCKET[] = "desktop.sock";
inline constexpr char DESKTOP_LOCK[] = "desktop.lock";
inline constexpr char DESKTOP_PROCESS_NAME[] = "vorn desktop";
inline constexpr uint32_t PROTOCOL_VERSION = 1;

// A framed window's outer rectangle: FRAME_BORDER on every side, and the
// title bar of TITLE_BAR_HEIGHT below the top border; the client area lies
// FRAME_BORDER right of and FRAME_BORDER + TITLE_BAR_HEIGHT below the outer
// corner. A frameless window is all client area.
inline constexpr int FRAME_BORDER = 2;
inline constexpr int TITLE_BAR_HEIGHT = 20;

// UTF-8 text of a title, NUL-padded; longer titles are cut at a character.
inline constexpr int TEXT_BYTES = 224;

enum class MessageType : uint32_t {
    // ---- client to desktop ----
    // value: PROTOCOL_VERSION. First record of a connection; answered by WELCOME.
    HELLO = 1,
    // window: a new id chosen by the client (non-zero, unused on this
    // connection); x, y, width, height: the outer rectangle, frame included;
    // value: WindowFlags; extra: opacity 0..255; text: title. Hidden until SHOW.
    CREATE_WINDOW = 2,
    // window; width, height: the surface (the client area) in pixels;
    // value: bytes per row (at least width * 4). Carries the memfd; it holds
    // at least value * height bytes of 32-bit pixels 0x00RRGGBB (the top byte
    // is ignored) and is sealed with F_SEAL_SHRINK. Replaces an earlier one.
    ATTACH_SURFACE = 3,
    // window; value: 1 shown, 0 hidden.
    SHOW_WINDOW = 4,
    // window; x, y: new outer position in desktop coordinates.
    MOVE_WINDOW = 5,
    // window; text.
    SET_TITLE = 6,
    // window; value: opacity 0..255.
    SET_OPACITY = 7,
    // window; x, y, width, height: a changed part of the surface.
    DAMAGE = 8,
    // window; value: a serial of the client's. Shows the damage so far;
    // answered by FRAME_DONE with this serial once it is on the host screen,
    // which is at the host screen's next refresh (at once after a rest, or
    // for the first commit after a key or a click); hidden windows too.
    COMMIT = 9,
    // window. Its id may be used again afterwards.
    DESTROY_WINDOW = 10,
    // From now until RELEASE_SCREEN or the end of the connection the desktop
    // shows the frame buffer. Answered by SCREEN_TAKEN once the frame buffer
    // holds the desktop's last picture; draw only after that.
    TAKE_SCREEN = 11,
    RELEASE_SCREEN = 12,
    // x, y, width, height: a changed part of the frame buffer (holder only).
    // value: a serial, answered by SCREEN_SHOWN once it is on the host screen.
    SCREEN_DAMAGE = 13,

    // ---- desktop to client ----
    // width, height: the desktop; value: PROTOCOL_VERSION.
    WELCOME = 64,
    // window; x, y: client coordinates; value: MouseButtons held.
    POINTER_MOVE = 65,
    // window; x, y: client coordinates; value: the MouseButton; extra: 1 down, 0 up.
    POINTER_BUTTON = 66,
    // window: the pointer has left its client area.
    POINTER_LEAVE = 67,
    // window; x, y: relative to the outer corner; value: HitTest;
    // extra: NcKind. The desktop drags and closes by itself; these let the
    // program see its non-client area as it would on the system.
    NC_POINTER = 68,
    // window; value: the system's key code; extra: 1 down, 0 up.
    KEY = 69,
    // window; value: 1 focused, 0 no longer.
    FOCUS = 70,
    // window: its close button was clicked, or the desktop is closing.
    CLOSE_REQUEST = 71,
    // window; x, y: its new outer position (dragged, or placed on creation).
    MOVED = 72,
    // window; value: the serial of the COMMIT now shown.
    FRAME_DONE = 73,
    SCREEN_TAKEN = 74,
    // value: the serial of the SCREEN_DAMAGE now shown.
    SCREEN_SHOWN = 75,
    // text: why the desktop takes no more programs (it is closing). Sent
    // instead of WELCOME, then the connection ends.
    REFUSED = 76,
};

enum WindowFlags : uint32_t {
    // No title bar or border: the outer rectangle is the client area.
    FRAMELESS = 1,
    // Never takes the focus (clicks still reach it).
    NO_FOCUS = 2,
};

enum MouseButton : uint32_t { BUTTON_LEFT = 1, BUTTON_RIGHT = 2, BUTTON_MIDDLE = 4 };

enum class HitTest : uint32_t { CLIENT = 1, CAPTION = 2, CLOSE = 3, BORDER = 4 };
enum class NcKind : uint32_t { MOVE = 0, DOWN = 1, UP = 2 };

struct DesktopMessage {
    MessageType type;
    uint32_t window;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t value;
    uint32_t extra;
    char text[TEXT_BYTES];
};
static_assert(sizeof(DesktopMessage) == 256, "one record is 256 bytes on the wire");

inline DesktopMessage MakeMessage(MessageType type, uint32_t window = 0) {
    DesktopMessage message{};
    message.type = type;
    message.window = window;
    return message;
}

// How many pixels a surface may have on a side.
inline constexpr int MAX_SURFACE_SIDE = 8192;

}  // namespace Desktop
