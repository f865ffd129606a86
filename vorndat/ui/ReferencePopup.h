// The small borderless window that shows one referenced post: its header
// and body rows as the view lays them out, on pale yellow inside a black frame.
// It has no mouse handling, so no pop-up ever opens from a pop-up.
#pragma once

#include "ArrayList.h"
#include "Forms.h"
#include "ThreadData.h"

class ReferencePopup : public System::Vorn::Forms::Form {
public:
    ReferencePopup();

    int NCHitTest(int x, int y) override;
    // Draws the whole window; the base form's painting is not used.
    void OnPaint() override;

    // The thread's own rows, shared and never changed here.
    System::Pointer<System::Collections::ArrayList<System::Pointer<LayoutLine>>> lines;
};
