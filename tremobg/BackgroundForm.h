// The animated background's window: one 256 x 256 canvas that draws a frame
// of boards on every paint, repainted as fast as the loop turns.
#pragma once

#include "Array.h"
#include "Forms.h"
#include "String.h"

class BoardCanvas : public System::Vorn::Forms::Control {
public:
    System::String get_TypeName() override { return System::String("System.Vorn.Forms.Control"); }
    // One frame straight into the back buffer; the base paint is not called.
    void OnPaint() override;
    // The window is never dragged or sized from the canvas.
    void OnNCMouseDown(System::Pointer<System::Vorn::Forms::MouseEventArgs> e) override;
    void OnNCMouseUp(System::Pointer<System::Vorn::Forms::MouseEventArgs> e) override;
    void OnNCMouseMove(System::Pointer<System::Vorn::Forms::MouseEventArgs> e) override;
};

class BackgroundForm : public System::Vorn::Forms::Form {
public:
    // Builds the window and runs the frame loop until it is closed.
    static void Main(Array<System::String> arguments);
    // The window of steps 1-5 of Main: scene 1 set up, the form shown.
    static System::Pointer<BackgroundForm> Open();
    // One loop turn: the canvas repainted, then pending events.
    void RunFrame();

    System::Pointer<BoardCanvas> canvas;
};
