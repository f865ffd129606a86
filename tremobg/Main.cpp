#include "BackgroundForm.h"
#include "Forms.h"
#include "ProgramEntry.h"

// The board table and scene state are plain static data: nothing to build
// or tear down.
const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

int ProgramMain(List<char*>* arguments) {
    Array<System::String> strings(arguments->size());
    for (int i = 0; i < strings.length; i++) strings[i] = System::String(arguments->get(i));
    System::Vorn::Forms::Application::Initialize();
    BackgroundForm::Main(strings);
    System::Vorn::Forms::Application::Dispose();
    return 0;
}
