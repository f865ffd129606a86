// The row of slanted thread tabs along the bottom of the post view. It holds
// texts and one selected index, selects a tab on a primary click and raises
// SelectedIndexChanged whenever the selection moves.
#pragma once

#include "ArrayList.h"
#include "EventHandler.h"
#include "Forms.h"

class TabBar : public System::Vorn::Forms::Control {
public:
    TabBar();

    void OnPaint() override;
    void OnMouseDown(System::Pointer<System::Vorn::Forms::MouseEventArgs> e) override;
    // Lets go of SelectedIndexChanged too, so that a subscriber holding this
    // bar does not keep itself alive after the window is gone.
    void Dispose() override;
    virtual void OnSelectedIndexChanged(System::Pointer<System::EventArgs> e);

    void AddItem(System::String text);
    void set_SelectedIndex(int index);
    int get_SelectedIndex() const { return selectedIndex; }
    int GetItemLeft(int index);
    int GetItemAt(int x);
    void DrawItem(System::Pointer<System::Drawing::Graphics> g, int index);

    // Declared in this order so that destruction releases the event list
    // first, then the texts.
    System::Pointer<System::Collections::ArrayList<System::String>> items;
    int selectedIndex;
    Event<System::EventArgs> SelectedIndexChanged;

private:
    int TextWidth(int index);
};
