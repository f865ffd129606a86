/*
 * Shows the animated boards in a window and keeps them moving. Open fills the board table and
 * shows the form; Main then calls RunFrame while the form is visible. Each paint of the canvas
 * advances the animation by one step, so its speed follows the paints and not a clock.
 */
#include "BackgroundForm.h"

#include "Boards.h"
#include "Fatal.h"

using System::Pointer;
using System::Vorn::Forms::Application;
using System::Vorn::Forms::MouseEventArgs;

void BoardCanvas::OnPaint() {
    Pointer<System::Drawing::Bitmap> backBuffer = get_Bitmap();
    if (backBuffer.IsNull() || backBuffer->get_Pixels() == nullptr)
        System::FatalError("ERROR: [Pointer] null reference exception\n");
    // Only a buffer of the canvas size can take a frame.
    if (backBuffer->get_Width() != CANVAS_SIZE || backBuffer->get_Height() != CANVAS_SIZE) return;
    // stepFrame takes no size and writes CANVAS_BYTES (262144) bytes, so the size check above is
    // what keeps it inside the buffer.
    stepFrame(reinterpret_cast<uint8_t*>(backBuffer->get_Pixels()));
}

void BoardCanvas::OnNCMouseDown(Pointer<MouseEventArgs>) {}
void BoardCanvas::OnNCMouseUp(Pointer<MouseEventArgs>) {}
void BoardCanvas::OnNCMouseMove(Pointer<MouseEventArgs>) {}

Pointer<BackgroundForm> BackgroundForm::Open() {
    Pointer<BackgroundForm> form(new BackgroundForm());
    Pointer<BoardCanvas> canvas(new BoardCanvas());
    clearBoards();
    // Scene 1 matches the starting value of sceneIndex, so the first change goes to scene 2. The
    // table is filled before Show, as any paint draws from it.
    setupScene(1);
    canvas->set_Size(CANVAS_SIZE, CANVAS_SIZE);
    form->canvas = canvas;
    form->set_Location(128, 128);
    form->set_ClientSize(CANVAS_SIZE, CANVAS_SIZE);
    form->set_Text(System::String("tremobg for GUI"));
    form->get_Controls()->Add(canvas);
    form->Show();
    return form;
}

void BackgroundForm::RunFrame() {
    canvas->Refresh();
    Application::DoEvents();
}

void BackgroundForm::Main(Array<System::String>) {
    Pointer<BackgroundForm> form = Open();
    while (form->get_Visible()) form->RunFrame();
    form.Clear();
}
