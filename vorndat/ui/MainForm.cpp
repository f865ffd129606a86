#include "MainForm.h"

#include <cstdio>
#include <cstring>

#include "ThreadFiles.h"
#include "vornapi.h"

using System::Pointer;
using System::String;
using namespace System::Vorn::Forms;

namespace {
// Room for a program folder of up to 248 bytes, "/NN.DT2" and the NUL.
const int PATH_SIZE = 256;
const char LOADING[] = " を読み込み中です。。。";
}  // namespace

MainForm::MainForm() {
    set_Location(48, 16);
    set_ClientSize(512, 400);
    set_Text(String("VornDat"));
    view = new ThreadView();
    view->set_Bounds(2, 2, 508, 396);
    controls->Add(Pointer<Control>(view));
    Subscribe(KeyDown, view, &ThreadView::form_KeyDown);
}

namespace {

// One thread file: its tab, the loading message, then the thread (or the
// empty pointer when the file is missing, damaged, too large to build or
// its path too long).
void LoadThread(ThreadView& view, const char* folder, int number) {
    char numberText[12];
    char path[PATH_SIZE];
    std::snprintf(numberText, sizeof(numberText), "%d", number);
    view.tabBar->AddItem(String(numberText));

    Pointer<ThreadData> thread;
    if (FormatThreadPath(path, PATH_SIZE, folder, number)) {
        view.statusText = String(path) + String(LOADING);
        view.Refresh();
        vornapi_cmemoryinfo* record = vornapi_call_file_decompress_bz2_file(path, 0);
        if (record != nullptr) {
            Array<unsigned char> bytes(static_cast<unsigned char*>(record->Data), static_cast<int>(record->Size));
            char why[128];
            if (ThreadFits(MeasureThread(bytes.data, static_cast<size_t>(bytes.length)), why, sizeof why)) {
                thread = new ThreadData(bytes);
            } else {
                std::fprintf(stderr, "VornDat: %s holds %s; its tab stays empty\n", path, why);
            }
            vornapi_cmemoryinfo_dispose(record);
            vornapi_cmemoryinfo_delete(record);
        }
    }
    view.threads->Add(thread);
    view.statusText = String();
}

// The threads are plain memory, handed back whole when the process ends:
// freeing their many small blocks one by one at exit took a fifth of the
// time a big thread takes to open. Held from a static, they are still
// reachable then, not lost.
void KeepUntilExit(const Pointer<System::Collections::ArrayList<Pointer<ThreadData>>>& threads) {
    static auto* kept = new Pointer<System::Collections::ArrayList<Pointer<ThreadData>>>();
    *kept = threads;
}

}  // namespace

void LoadThreads(ThreadView& view, const char* folder) {
    for (int number = FIRST_THREAD_FILE; number <= LAST_THREAD_FILE; number++) LoadThread(view, folder, number);
    view.tabBar->set_SelectedIndex(0);
}

void MainForm::Main(Array<String>) {
    Pointer<MainForm> form(new MainForm());
    form->Show();
    LoadThreads(*form->view, VornAPI::System::getBundlePath());
    Application::Run(Pointer<Form>(form));
    KeepUntilExit(form->view->threads);
}
