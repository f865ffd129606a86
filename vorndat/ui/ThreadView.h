// The scrolling post view: shows one thread at a time, switches threads by
// tab, opens a reference pop-up when the pointer rests on a reference link,
// jumps back to a referenced post on a click and scrolls on the window's keys.
#pragma once

#include "ArrayList.h"
#include "Forms.h"
#include "ReferencePopup.h"
#include "TabBar.h"
#include "ThreadData.h"

class ThreadView : public System::Vorn::Forms::ScrollableControl {
public:
    ThreadView();

    void Create() override;
    void Dispose() override;
    void OnPaint() override;
    void OnMouseMove(System::Pointer<System::Vorn::Forms::MouseEventArgs> e) override;
    void OnMouseDown(System::Pointer<System::Vorn::Forms::MouseEventArgs> e) override;
    void LayoutScrollBars() override;
    void OnScroll(System::Pointer<System::EventArgs> e) override;

    // The element at a client point among the rows of the last paint's
    // visible range; empty when nothing is there.
    System::Pointer<LayoutElement> HitTest(int x, int y);
    // The post number a link target ends in ("/12", "/12-15"), 0 for none.
    static int ReferenceNumber(const System::String& link);

    void tabBar_SelectedIndexChanged(System::Pointer<System::Object> sender, System::Pointer<System::EventArgs> e);
    void hoverTimer_Tick(System::Pointer<System::Object> sender, System::Pointer<System::EventArgs> e);
    void form_KeyDown(System::Pointer<System::Object> sender, System::Pointer<System::Vorn::Forms::KeyEventArgs> e);

    // Declared in this order; destruction releases them in reverse.
    System::Pointer<System::Collections::ArrayList<System::Pointer<ThreadData>>> threads;
    System::Pointer<ThreadData> currentThread;
    System::Pointer<TabBar> tabBar;
    System::String statusText;
    System::Pointer<System::Vorn::Forms::Timer> hoverTimer;
    System::Pointer<LayoutElement> hoveredElement;
    System::Pointer<ReferencePopup> popup;
    System::Drawing::Point popupLocation;

private:
    void ClosePopup();
    void PaintThread(System::Pointer<System::Drawing::Graphics> g, ThreadData& thread, int vw, int vh);
    // The header row of post n, or empty when the thread has no such post.
    System::Pointer<LayoutLine> PostHead(ThreadData& thread, int n);
    void OpenPopup(ThreadData& thread, int n, System::Drawing::Point location);
};
