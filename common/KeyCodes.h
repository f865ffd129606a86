// Key codes: KeyEventArgs::keyCode of the class library, and the codes the
// keyboard server sends to programs registered for keys.
#pragma once

namespace System::Vorn::Forms {

namespace Keys {
enum : int {
    Back = 8, Tab = 9, Enter = 13, ShiftKey = 16, ControlKey = 17, Menu = 18, Escape = 27,
    Space = 32, PageUp = 33, PageDown = 34, End = 35, Home = 36,
    Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
    D0 = 48, D9 = 57, A = 65, Z = 90,  // digits and letters: their ASCII codes
    NumPad0 = 96, NumPad1 = 97, NumPad2 = 98, NumPad3 = 99, NumPad4 = 100,
    NumPad5 = 101, NumPad6 = 102, NumPad7 = 103, NumPad8 = 104, NumPad9 = 105,
    F1 = 112, F12 = 123,
};
}  // namespace Keys

}  // namespace System::Vorn::Forms
