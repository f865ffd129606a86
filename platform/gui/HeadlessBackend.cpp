// No windows: forms keep their pictures in their bitmaps, input comes from
// Headless.h and time from its virtual clock.
#include "Backend.h"

namespace System::Vorn::Forms {

namespace {

// Stands for a window; forms only compare it with null.
char headlessWindow;

class HeadlessBackend : public Backend {
public:
    bool IsHeadless() const override { return true; }
    void CreateWindow(Form& form) override { form.window = &headlessWindow; }
    void DestroyWindow(Form& form) override { form.window = nullptr; }
    void ShowWindow(Form&, bool) override {}
    void SetTitle(Form&) override {}
    void SetOpacity(Form&) override {}
    void MoveWindow(Form&) override {}
    void Present(Form&) override {}
    Drawing::Point WindowPosition(const Form& form) override { return form.get_Location(); }
    void Pump(std::deque<QueuedMessage>&, bool, unsigned long long) override {}
    unsigned long long Now() override { return Headless::VirtualNow(); }
    Drawing::Size ScreenSize() override { return Headless::VirtualScreenSize(); }
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend() {
    Headless::CheckRunSettings();
    return std::make_unique<HeadlessBackend>();
}

}  // namespace System::Vorn::Forms
