/*
 * Paints borrowed layout rows top to bottom; whoever fills the row list must also size the window
 * to fit them.
 */
#include "ReferencePopup.h"

#include "Saturating.h"
#include "ViewerColors.h"

using System::Pointer;
using System::Drawing::Graphics;

ReferencePopup::ReferencePopup() : lines(new System::Collections::ArrayList<Pointer<LayoutLine>>()) {}

int ReferencePopup::NCHitTest(int, int) {
    return 1;
}

void ReferencePopup::OnPaint() {
    Pointer<Graphics> g = Graphics::FromImage(get_Bitmap());
    g->FillRectangle(ViewerColors::POPUP_BACK, 0, 0, width, height);
    g->DrawRectangle(ViewerColors::POPUP_FRAME, 0, 0, width - 1, height - 1);
    // Starts inside the frame, leaving one background line below its top edge.
    int y = 2;
    for (int i = 0; i < lines->count; i++) {
        LayoutLine& row = *lines->get_Item(i);
        int x = row.x - 2;
        for (int k = 0; k < row.elements->count; k++) {
            Pointer<LayoutElement> element = row.elements->get_Item(k);
            // Centres a shorter element: 12 high in a 16-high row, it starts 2 lower.
            element->Draw(g, x, y + (row.height - element->height) / 2);
            x = SaturatingAdd(x, element->width);
        }
        y += row.height;
    }
    g->Dispose();
}
