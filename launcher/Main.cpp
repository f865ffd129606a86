/*
 * Runs the launcher between setting up and shutting down the forms library. The static name list
 * is set to null through the constructor list and released through the destructor list, so both
 * entries must stay in step with that one static.
 */
#include "Forms.h"
#include "LauncherForm.h"
#include "ProgramEntry.h"

namespace {

void ConstructStatics() { LauncherForm::programs = System::Pointer<System::Collections::ArrayList<System::String>>(); }

void DestroyStatics() { LauncherForm::programs.Clear(); }

}  // namespace

const intptr_t ProgramConstructors[] = {-1, ListEntry(ConstructStatics), 0};
const intptr_t ProgramDestructors[] = {-1, ListEntry(DestroyStatics), 0};

int ProgramMain(List<char*>* arguments) {
    Array<System::String> strings(arguments->size());
    for (int i = 0; i < strings.length; i++) strings[i] = System::String(arguments->get(i));
    System::Vorn::Forms::Application::Initialize();
    LauncherForm::Main(strings);
    System::Vorn::Forms::Application::Dispose();
    strings.Clear();
    return 0;
}
