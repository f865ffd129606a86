/*
 * Shows a label of text art and recolours it on each timer tick. The constructor builds the label
 * and timer and connects the tick handler, but the timer starts only in Create, after the base
 * form's own Create. Dispose takes the timer down before the form. Main calls the handler once by
 * hand, so colour 0 shows without waiting for a tick.
 */
#include "TextArtForm.h"

using System::Pointer;
using System::String;
using namespace System::Vorn::Forms;

const int TextArtForm::paletteRed[9] = {0, 128, 0, 128, 0, 128, 0, 128, 192};
const int TextArtForm::paletteGreen[9] = {0, 0, 128, 128, 0, 0, 128, 128, 192};
const int TextArtForm::paletteBlue[9] = {0, 0, 0, 0, 128, 128, 128, 128, 192};
int TextArtForm::colourIndex = 0;

namespace {

const char ART[] =
    "\u3000\u3000\u3000orz\n"
    "\u3000\u3000orz orz\n"
    "\u3000orz orz orz\n"
    "orz orz orz orz";

}  // namespace

// Packs alpha, red, green and blue from the top byte down, always opaque: entry 8 gives
// 0xFFC0C0C0. The index must be 0 to 8.
System::Drawing::Color TextArtForm::PaletteColour(int index) {
    return (255u << 24) | (static_cast<unsigned>(paletteRed[index]) << 16) |
           (static_cast<unsigned>(paletteGreen[index]) << 8) | static_cast<unsigned>(paletteBlue[index]);
}

TextArtForm::TextArtForm() {
    label = new Label();
    set_BackColor(PaletteColour(8));
    set_Location(200, 64);
    set_ClientSize(112, 64);
    set_Text(String(" H a l v i k 0 "));
    label->set_Bounds(20, 8, 96, 48);
    label->set_Text(String(ART));
    controls->Add(label);
    timer = new Timer();
    timer->set_Interval(500);
    Subscribe(timer->Tick, Pointer<TextArtForm>(this), &TextArtForm::timer_Tick);
}

TextArtForm::~TextArtForm() {
    timer.Clear();
    label.Clear();
}

void TextArtForm::Create() {
    Form::Create();
    timer->Start();
}

void TextArtForm::Dispose() {
    timer->Dispose();
    Form::Dispose();
}

void TextArtForm::timer_Tick(Pointer<System::Object>, Pointer<System::EventArgs>) {
    label->set_ForeColor(PaletteColour(colourIndex));
    colourIndex++;
    // Wrapping after 7 keeps entry 8 out of the cycle; in the back colour the text would vanish.
    if (colourIndex > 7) colourIndex = 0;
}

void TextArtForm::Main() {
    Pointer<TextArtForm> form(new TextArtForm());
    form->timer_Tick(Pointer<System::Object>(), Pointer<System::EventArgs>(new System::EventArgs()));
    Application::Run(form);
    form.Clear();
}
