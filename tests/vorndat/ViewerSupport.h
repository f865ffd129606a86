// Shared helpers of the viewer's tests: threads built from plain text, a
// main window with threads in its tabs, and element positions.
#pragma once

#include <string>
#include <vector>

#include "Headless.h"
#include "MainForm.h"
#include "ViewerColors.h"
#include "vornapi.h"

namespace viewer_test {

using System::Pointer;
using System::String;

// A reference link to post `target` ("12", "12-15", "") as the boards write it.
inline std::string Ref(const std::string& target) {
    return "<a href=\"../test/read.cgi/t/1/" + target + "\" target=\"_blank\">&gt;&gt;" + target + "</a>";
}

// One post line; the first post of a thread also carries the title.
inline std::string Post(const std::string& body, const std::string& title = "") {
    return "Anon<>sage<>2026/01/01 00:00 ID:test<>" + body + "<>" + title + "\n";
}

// `count` posts; post k's body is `bodies[k - 1]` when given, else "post k".
inline std::string ThreadText(int count, const std::vector<std::string>& bodies = {}) {
    std::string text;
    for (int k = 1; k <= count; k++) {
        std::string body = k <= static_cast<int>(bodies.size()) && !bodies[k - 1].empty()
                               ? bodies[k - 1] : "post " + std::to_string(k);
        text += Post(body, k == 1 ? "Test thread" : "");
    }
    return text;
}

inline Pointer<ThreadData> MakeThread(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    return Pointer<ThreadData>(new ThreadData(Array<unsigned char>(bytes.data(), static_cast<int>(bytes.size()))));
}

// Where an element lies in its thread: row, and left edge in thread coordinates.
struct Place {
    int row = -1;
    int x = 0;
    int y = 0;
    Pointer<LayoutElement> element;
};

// The first element whose link is `link`, searching rows from `fromRow`.
inline Place FindLink(ThreadData& thread, const std::string& link, int fromRow = 0) {
    String wanted(link.c_str());
    for (int i = fromRow; i < thread.lines->count; i++) {
        LayoutLine& row = *thread.lines->get_Item(i);
        int x = row.x;
        for (int k = 0; k < row.elements->count; k++) {
            Pointer<LayoutElement> e = row.elements->get_Item(k);
            if (e->link == wanted) return Place{i, x, row.y, e};
            x += e->width;
        }
    }
    return Place{};
}

// A thread file of the build's root, read as the viewer reads it; empty when
// it is not there.
inline Pointer<ThreadData> BundledThread(const char* file) {
    std::string path = std::string("/APPS/VORNFRMS/VORNDAT.APP/") + file;
    vornapi_cmemoryinfo* record = vornapi_call_file_decompress_bz2_file(path.c_str(), 0);
    if (record == nullptr) return Pointer<ThreadData>();
    Pointer<ThreadData> thread(new ThreadData(
        Array<unsigned char>(static_cast<unsigned char*>(record->Data), static_cast<int>(record->Size))));
    vornapi_cmemoryinfo_dispose(record);
    vornapi_cmemoryinfo_delete(record);
    return thread;
}

inline std::string Target(const std::string& post) { return "../test/read.cgi/t/1/" + post; }

// A shown main window whose tabs hold `threads` (an empty pointer is a file
// that did not load), with tab 0 selected as after start-up.
struct Viewer {
    Pointer<MainForm> form;
    ThreadView* view;

    explicit Viewer(const std::vector<Pointer<ThreadData>>& threads) {
        form = new MainForm();
        form->Show();
        view = form->view.get();
        // Threads first, so that even a single tab's selection shows its thread.
        for (const Pointer<ThreadData>& thread : threads) view->threads->Add(thread);
        for (size_t i = 0; i < threads.size(); i++) view->tabBar->AddItem(String(std::to_string(i + 2).c_str()));
        view->tabBar->set_SelectedIndex(0);
        System::Vorn::Forms::Headless::RunPendingEvents();
    }
    ~Viewer() { form->Dispose(); }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Form client point of a thread point at the current scroll position.
    int FormX(int threadX) const { return 2 + threadX - view->get_ScrollPosition().X; }
    int FormY(int threadY) const { return 2 + threadY - view->get_ScrollPosition().Y; }
    System::Drawing::Color Pixel(int x, int y) const {
        return System::Vorn::Forms::Headless::GetPixel(Pointer<System::Vorn::Forms::Control>(form), x, y);
    }
};

}  // namespace viewer_test
