/*
 * Opens a window with one button per program and starts the program whose button is clicked. Main
 * fills the static name list before it builds the form, because the constructor reads that list
 * without a null check. A button's text is the file name itself, and the click handler turns it
 * back into a path and a command.
 */
#include "LauncherForm.h"

#include <algorithm>
#include <cstdio>

#include "CString.h"
#include "EventHandler.h"
#include "Programs.h"
#include "vornapi.h"

using System::Pointer;
using System::String;
using System::Vorn::Forms::Application;
using System::Vorn::Forms::Button;

Pointer<System::Collections::ArrayList<String>> LauncherForm::programs;

void LauncherForm::Main(Array<String>) {
    VornAPI::CString name("LAUNCHER.EX2");
    syscall_set_ps_dump();
    uint32_t ownTid = syscall_get_tid();
    // The program is in the snapshot too, so its own thread id is passed to keep it from finding
    // itself.
    if (SeesOtherProcess(name, ownTid, syscall_read_ps_dump)) {
        std::printf("%s: already has executed!\n", name.c_str());
        std::fflush(stdout);
        return;
    }
    programs = ReadProgramNames(APPLICATIONS_DIRECTORY);
    // Null means the directory could not be read; a readable one with no programs still opens a
    // window.
    if (programs.IsNull()) return;
    Pointer<LauncherForm> form(new LauncherForm());
    Application::Run(form);
}

LauncherForm::LauncherForm() {
    set_Text(String("Vorn Launcher"));
    set_Opacity(0.8);
    int n = programs->count;
    buttons = Array<Pointer<Button>>(n);
    // Rounds up, so one button more than a full column makes a second column.
    int columns = (n + BUTTONS_PER_COLUMN - 1) / BUTTONS_PER_COLUMN;
    set_ClientSize(BUTTON_WIDTH * std::max(columns, 1), BUTTON_HEIGHT * std::min(n, BUTTONS_PER_COLUMN));
    // Needs the size set just above: the form's outer width is taken off the screen width to put
    // its right edge at the screen's.
    set_Location(System::Drawing::GetDefaultScreen()->get_Width() - get_Size().Width, 0);
    for (int i = 0; i < n; i++) {
        Pointer<Button> button(new Button());
        buttons[i] = button;
        // Buttons fill a column downwards before the next begins: the quotient picks the column,
        // the remainder the row.
        button->set_Bounds(BUTTON_WIDTH * (i / BUTTONS_PER_COLUMN), BUTTON_HEIGHT * (i % BUTTONS_PER_COLUMN),
                           BUTTON_WIDTH, BUTTON_HEIGHT);
        button->set_Text(programs->get_Item(i));
        // The handler holds the form, as every subscriber's handler does;
        // closing the window lets go of the buttons' event lists.
        Subscribe(button->Click, Pointer<LauncherForm>(this), &LauncherForm::button_Click);
        get_Controls()->Add(button);
    }
}

LauncherForm::~LauncherForm() { buttons.Clear(); }

void LauncherForm::button_Click(Pointer<System::Object> sender, Pointer<System::EventArgs>) {
    String name = sender.As<Button>()->get_Text();
    Array<char> command = ToCommandText(ProgramPath(name));
    vornapi_call_process_execute_file(command.data, 0);
}
