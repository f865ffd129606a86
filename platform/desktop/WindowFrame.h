// The frame the desktop draws round a window: border, title bar with the
// window's title in the system's font, and the close button.
#pragma once

#include <pixman.h>

#include <string>

#include "DesktopProtocol.h"
#include "Drawing.h"
#include "Region.h"

namespace Desktop {

class WindowFrame {
public:
    static const System::Drawing::Color BORDER_COLOUR;
    static const System::Drawing::Color ACTIVE_TITLE;
    static const System::Drawing::Color INACTIVE_TITLE;
    static const System::Drawing::Color ACTIVE_TEXT;
    static const System::Drawing::Color INACTIVE_TEXT;

    WindowFrame() = default;
    ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    static Rect clientRect(const Rect& outer, bool framed);
    // The close button, in desktop coordinates.
    static Rect closeButton(const Rect& outer);
    // What the point (desktop coordinates) of a window's outer rectangle is.
    static HitTest hitTest(const Rect& outer, bool framed, int x, int y);

    // Draws the frame of a framed window at `outer` into `target` (whose
    // clip is already set), through `mask` when the window is translucent.
    void compose(pixman_image_t* target, const Rect& outer, const std::string& title, bool focused,
                 pixman_image_t* mask);

private:
    // The title bar with its top border, redrawn when one of these changes.
    void renderTitleStrip(int width, const std::string& title, bool focused);

    System::Pointer<System::Drawing::Bitmap> strip;
    pixman_image_t* stripImage = nullptr;
    int stripWidth = -1;
    std::string stripTitle;
    bool stripFocused = false;
};

}  // namespace Desktop
