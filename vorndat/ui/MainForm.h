// The viewer's one top-level window: a post view filling the client area
// with a 2-pixel margin, and the window's keys passed on to the view.
#pragma once

#include "Array.h"
#include "Forms.h"
#include "ThreadFiles.h"
#include "ThreadView.h"

class MainForm : public System::Vorn::Forms::Form {
public:
    MainForm();

    // The viewer's main body: opens the window, loads the ten thread files
    // beside the program, selects the first tab and runs the message loop.
    static void Main(Array<System::String> arguments);

    System::Pointer<ThreadView> view;
};

// The loading steps of Main for the thread files of `folder`: one tab per
// file, the loading message painted before each read, then the first tab.
void LoadThreads(ThreadView& view, const char* folder);
