/*
 * Runs the text art window between setting up and shutting down the forms library; both function
 * lists are empty, holding just their -1 and 0 frame.
 */
#include "Forms.h"
#include "ProgramEntry.h"
#include "TextArtForm.h"

const intptr_t ProgramConstructors[] = {-1, 0};
const intptr_t ProgramDestructors[] = {-1, 0};

int ProgramMain(List<char*>* arguments) {
    Array<System::String> args(arguments->size());
    for (int i = 0; i < args.length; i++) args[i] = System::String(arguments->get(i));
    System::Vorn::Forms::Application::Initialize();
    TextArtForm::Main();
    System::Vorn::Forms::Application::Dispose();
    return 0;
}
