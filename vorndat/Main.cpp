// VornDat's start-up: the static pictures of the thread rows, and the
// program's main function around the viewer's main body.
#include "MainForm.h"
#include "Pictures.h"
#include "ProgramEntry.h"

using System::String;
using System::Vorn::Forms::Application;

const intptr_t ProgramConstructors[] = {-1, ListEntry(ConstructPictures), 0};
const intptr_t ProgramDestructors[] = {-1, ListEntry(DestructPictures), 0};

int ProgramMain(List<char*>* arguments) {
    int count = arguments != nullptr ? arguments->size() : 0;
    Array<String> strings(count);
    for (int i = 0; i < count; i++) {
        char* text = arguments->get(i);
        if (text != nullptr) strings[i] = String(text);
    }
    Application::Initialize();
    MainForm::Main(strings);
    Application::Dispose();
    return 0;
}
