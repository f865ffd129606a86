// The viewer's colours, named once for its rows, its pop-up and its tests.
#pragma once

#include "Drawing.h"

namespace ViewerColors {

using System::Drawing::Color;

inline constexpr Color POST_NUMBER = 0xFF000000;
inline constexpr Color NAME_NO_MAIL = 0xFF228B22;
inline constexpr Color NAME_MAIL = 0xFF0000FF;
inline constexpr Color MAIL = 0xFF5500FF;
inline constexpr Color LINK = 0xFF0000FF;
inline constexpr Color TITLE = 0xFF336699;
inline constexpr Color LOGO_BACK = 0xFF99B3CC;
inline constexpr Color TITLE_BACK = 0xFFDDDDDD;
inline constexpr Color POPUP_BACK = 0xFFFFFFE1;
inline constexpr Color POPUP_FRAME = 0xFF000000;

}  // namespace ViewerColors
