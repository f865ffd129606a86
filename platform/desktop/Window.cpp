/*
 * Sets up a window from its creation values; it starts hidden and without a surface.
 */
#include "Window.h"

namespace Desktop {

Window::Window(WindowOwner& owner, uint32_t id, Rect outer, uint32_t flags, uint8_t opacity, std::string title)
    : ownerClient(owner), windowId(id), outerRect(outer), flags(flags), alpha(opacity), text(std::move(title)) {}

}  // namespace Desktop
