// vorndat-shots: renders the viewer offscreen, with its bundled threads, into
// PNG pictures: every tab, the long thread scrolled to its end, and an open
// reference pop-up over the window. For machines without a display.
//
// usage: vorndat-shots OUTDIR [ROOT]   (ROOT defaults to VORN_ROOT, else
//        the build's root beside this tool's folder)
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Headless.h"
#include "MainForm.h"
#include "Pictures.h"
#include "ThreadFiles.h"
#include "ToolOptions.h"

using System::Pointer;
using System::String;
using System::Drawing::Bitmap;
using System::Drawing::Graphics;
using System::Drawing::Point;
using namespace System::Vorn::Forms;

namespace {

const char USAGE[] =
    "usage: vorndat-shots OUTDIR [ROOT]   the viewer's pictures as PNG files in OUTDIR (made if needed);\n"
    "                                     ROOT: the system's disk (else VORN_ROOT, else the build's root)\n";
const char* const BUNDLE = VIEWER_BUNDLE;
const unsigned int DESKTOP = 0xFF3A6EA5;
const int MARGIN = 16;

std::string DefaultRoot() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return std::string();
    self[n] = '\0';
    std::string folder(self);
    folder = folder.substr(0, folder.find_last_of('/'));
    return folder + "/../root";
}

bool Save(Pointer<Bitmap> picture, const std::string& path) {
    if (!Headless::SavePng(picture, path.c_str())) {
        std::fprintf(stderr, "vorndat-shots: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// The first reference link on screen whose post exists, in view coordinates.
bool FindVisibleReference(ThreadView& view, Point* at) {
    ThreadData& thread = *view.currentThread;
    Point scroll = view.get_ScrollPosition();
    for (int i = thread.firstVisibleLine; i >= 0 && i < thread.endVisibleLine; i++) {
        LayoutLine& row = *thread.lines->get_Item(i);
        int x = row.x;
        for (int k = 0; k < row.elements->count; k++) {
            Pointer<LayoutElement> e = row.elements->get_Item(k);
            int n = ThreadView::ReferenceNumber(e->link);
            if (n > 0 && n <= thread.postHeads->count && row.y - scroll.Y + row.height < 300) {
                *at = Point(x + e->width / 2 - scroll.X, row.y + row.height / 2 - scroll.Y);
                return true;
            }
            x += e->width;
        }
    }
    return false;
}

// The window and the pop-up as they would sit on the desktop, cropped to both.
Pointer<Bitmap> Desktop(Pointer<MainForm> form, Pointer<ReferencePopup> popup) {
    Point w = form->get_Location();
    Point p = popup->get_Location();
    int left = std::min(w.X, p.X) - MARGIN;
    int top = std::min(w.Y, p.Y) - MARGIN;
    int right = std::max(w.X + form->width, p.X + popup->width) + MARGIN;
    int bottom = std::max(w.Y + form->height, p.Y + popup->height) + MARGIN;
    Pointer<Bitmap> desktop(new Bitmap(right - left, bottom - top));
    Pointer<Graphics> g = Graphics::FromImage(desktop);
    g->Clear(DESKTOP);
    g->DrawImage(Headless::Capture(Pointer<Control>(form)), w.X - left, w.Y - top);
    g->DrawImage(Headless::Capture(Pointer<Control>(popup)), p.X - left, p.Y - top);
    g->Dispose();
    return desktop;
}

// The threads' pictures as the program makes them, but with the logo of the
// viewer's folder rather than this tool's.
void MakeViewerPictures() {
    MakePictures();
    logoBitmap = Pointer<Bitmap>(new Bitmap(String((std::string(BUNDLE) + "/VORNLOGO.BM2").c_str())));
}

int Render(const std::string& out) {
    MakeViewerPictures();
    Pointer<MainForm> form(new MainForm());
    form->Show();
    ThreadView& view = *form->view;
    LoadThreads(view, BUNDLE);
    Headless::RunPendingEvents();
    bool ok = true;
    int loaded = 0;
    for (int k = 0; k < view.tabBar->items->count; k++) {
        view.tabBar->set_SelectedIndex(k);
        Headless::RunPendingEvents();
        if (view.currentThread) loaded++;
        char name[40];
        std::snprintf(name, sizeof(name), "/vorndat-tab-%02d.png", k + 2);
        ok = Save(Headless::Capture(Pointer<Control>(form)), out + name) && ok;
    }

    // The long thread, scrolled to its end with the End key.
    view.tabBar->set_SelectedIndex(1);
    Headless::PressKey(Pointer<Form>(form), Keys::End);
    ok = Save(Headless::Capture(Pointer<Control>(form)), out + "/vorndat-tab-03-end.png") && ok;

    // A pointer resting on a reference of the first thread.
    view.tabBar->set_SelectedIndex(0);
    view.set_ScrollPosition(0, 0);
    Headless::RunPendingEvents();
    Point at;
    if (view.currentThread && FindVisibleReference(view, &at)) {
        Headless::MouseMove(Pointer<Form>(form), 2 + at.X, 2 + at.Y);
        Headless::AdvanceClock(view.hoverTimer->interval);
        if (view.popup) {
            ok = Save(Desktop(form, view.popup), out + "/vorndat-popup.png") && ok;
        } else {
            std::fprintf(stderr, "vorndat-shots: the reference pop-up did not open\n");
            ok = false;
        }
    } else {
        std::fprintf(stderr, "vorndat-shots: thread 02 has no reference on its first screen\n");
        ok = false;
    }
    form->Dispose();
    if (loaded < view.tabBar->items->count) {
        std::fprintf(stderr, "vorndat-shots: only %d of %d threads loaded from %s; build the vorndat_data target\n",
                     loaded, view.tabBar->items->count, BUNDLE);
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    ToolOptions::CommandLine line;
    const int ended = ToolOptions::start(argc, argv, "vorndat-shots", USAGE, {}, &line);
    if (ended != ToolOptions::GO_ON) return ended;
    if (line.operands.empty() || line.operands.size() > 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string& folder = line.operands[0];
    if (line.operands.size() == 2) {
        setenv("VORN_ROOT", line.operands[1].c_str(), 1);
    } else if (getenv("VORN_ROOT") == nullptr) {
        setenv("VORN_ROOT", DefaultRoot().c_str(), 1);
    }
    setenv("VORN_GUI", "headless", 1);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    Application::Initialize();
    int result = Render(folder);
    Application::Dispose();
    return result;
}
