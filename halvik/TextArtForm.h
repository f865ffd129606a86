// A small window with four lines of text art whose colour steps through
// eight colours, one step per timer tick.
#pragma once

#include "Forms.h"

class TextArtForm : public System::Vorn::Forms::Form {
public:
    TextArtForm();
    ~TextArtForm() override;
    System::String get_TypeName() override { return System::String("System.Vorn.Forms.Form"); }

    void Create() override;
    void Dispose() override;

    void timer_Tick(System::Pointer<System::Object> sender, System::Pointer<System::EventArgs> e);

    // The program body: build the form, show colour 0, run until closed.
    static void Main();

    // Entries 0 … 7 are the cycle; entry 8 is the form's back colour.
    static const int paletteRed[9];
    static const int paletteGreen[9];
    static const int paletteBlue[9];
    // The next colour to show, always 0 … 7.
    static int colourIndex;

    static System::Drawing::Color PaletteColour(int index);

    System::Pointer<System::Vorn::Forms::Label> label;
    System::Pointer<System::Vorn::Forms::Timer> timer;
};
