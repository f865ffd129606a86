#include <cstdint>
#include <vector>

#include "vornapi.h"
#include "Host.h"
#include "Services.h"

namespace {

int savedArgc = 0;
char** savedArgv = nullptr;
uint32_t heapSize = 0;
const intptr_t* constructorList = nullptr;

// The argument list handed to ProgramMain: the host's argv strings.
class ArgumentList : public List<char*> {
public:
    void add(char* value) override { items.push_back(value); }
    void removeAt(int index) override {
        if (index >= 0 && index < size()) items.erase(items.begin() + index);
    }
    void remove(char* value) override {
        for (int i = 0; i < size(); i++) {
            if (items[static_cast<size_t>(i)] == value) {
                removeAt(i);
                return;
            }
        }
    }
    char* get(int index) override {
        return index >= 0 && index < size() ? items[static_cast<size_t>(index)] : nullptr;
    }
    bool isEmpty() override { return items.empty(); }
    int size() override { return static_cast<int>(items.size()); }
    bool contains(char* value) override {
        for (char* item : items)
            if (item == value) return true;
        return false;
    }

private:
    std::vector<char*> items;
};

}  // namespace

namespace VornHost {

void start(int argc, char** argv) {
    savedArgc = argc;
    savedArgv = argv;
    // Every program is in the process list and can receive messages from
    // its first instruction on; without a session it still runs.
    joinSession(programFileName());
}

int argumentCount() { return savedArgc; }
char* argument(int index) { return index >= 0 && index < savedArgc ? savedArgv[index] : nullptr; }

}  // namespace VornHost

// The host's allocator grows on demand; the size is kept for the record only.
void vornapi_initialize_memory(uint32_t size) { heapSize = size; }

void setConstructorList(const intptr_t* list) { constructorList = list; }

void invokeFuncList(const intptr_t* list) {
    if (list == nullptr || list[0] != -1) return;
    for (const intptr_t* entry = list + 1; *entry != 0; entry++) {
        reinterpret_cast<VornListFunction>(*entry)();
    }
}

int user_start_impl(VornMainFunction main) {
    ArgumentList arguments;
    for (int i = 1; i < VornHost::argumentCount(); i++) arguments.add(VornHost::argument(i));
    return main(&arguments);
}
