// The launcher's window: a column of buttons, one per program found in the
// applications directory, at the top right of the screen. A window can be
// no taller than MAX_EXTENT, so the buttons that do not fit go on in further
// columns to the right.
#pragma once

#include "Array.h"
#include "ArrayList.h"
#include "Forms.h"
#include "String.h"

class LauncherForm : public System::Vorn::Forms::Form {
public:
    // The names found at start, in directory order; null until Main reads
    // the directory.
    static System::Pointer<System::Collections::ArrayList<System::String>> programs;

    // The program body: the single-instance check, discovery, then the
    // window until it is closed. The arguments are not used.
    static void Main(Array<System::String> arguments);

    // Builds the window from `programs`.
    LauncherForm();
    ~LauncherForm() override;

    // Starts the program named by the clicked button.
    void button_Click(System::Pointer<System::Object> sender, System::Pointer<System::EventArgs> e);

    static constexpr int BUTTON_WIDTH = 128;
    static constexpr int BUTTON_HEIGHT = 20;
    static constexpr int BUTTONS_PER_COLUMN = System::Vorn::Forms::MAX_EXTENT / BUTTON_HEIGHT;

    Array<System::Pointer<System::Vorn::Forms::Button>> buttons;
};
