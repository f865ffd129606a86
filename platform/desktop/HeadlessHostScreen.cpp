/*
 * Queues injected events in memory and keeps an eventfd readable until takeEvents() collects them.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include "HostScreen.h"

namespace Desktop {

HeadlessHostScreen::HeadlessHostScreen(int refreshHz)
    : wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), refresh(refreshHz > 0 ? refreshHz : DEFAULT_REFRESH_HZ) {}

HeadlessHostScreen::~HeadlessHostScreen() {
    if (wakeUp >= 0) close(wakeUp);
}

void HeadlessHostScreen::inject(const HostEvent& event) {
    waiting.push_back(event);
    uint64_t one = 1;
    ssize_t ignored = write(wakeUp, &one, sizeof(one));
    (void)ignored;
}

void HeadlessHostScreen::takeEvents(std::vector<HostEvent>* events) {
    uint64_t count;
    // One read sets the counter back to zero however many events were injected, so the whole queue
    // is handed over below. With nothing injected it returns at once, being non-blocking.
    ssize_t ignored = read(wakeUp, &count, sizeof(count));
    (void)ignored;
    events->insert(events->end(), waiting.begin(), waiting.end());
    waiting.clear();
}

void HeadlessHostScreen::show(const System::Drawing::Bitmap&, const Region& changed) { shown += changed.area(); }

}  // namespace Desktop
