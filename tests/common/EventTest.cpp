/*
 * Checks how an Event runs its handlers: in what order, what happens when one is added in
 * mid-raise, and what keeps a handler's target alive. Recorder methods are subscribed as handlers
 * and append to a log, whose text then gives the calls in order.
 */
#include <gtest/gtest.h>

#include <string>

#include "EventHandler.h"

using System::EventArgs;
using System::Object;
using System::Pointer;

namespace {

struct Recorder : Object {
    std::string log;
    // Not owned, and has to be set before Grow runs.
    Event<EventArgs>* event = nullptr;
    // A counted pointer to the object itself, for Grow to pass to Subscribe. While set it keeps
    // the object alive, so the test has to clear it.
    Pointer<Recorder> self;

    void First(Pointer<Object>, Pointer<EventArgs>) { log += "1"; }
    void Second(Pointer<Object>, Pointer<EventArgs>) { log += "2"; }
    // Subscribes another handler while the event is being raised.
    void Grow(Pointer<Object>, Pointer<EventArgs>) {
        log += "g";
        // On the first call the log is "g", so Second is added; the limit stops further
        // subscriptions once the log holds three characters.
        if (log.size() < 3) Subscribe(*event, self, &Recorder::Second);
    }
    virtual void Virtual(Pointer<Object>, Pointer<EventArgs>) { log += "base"; }
};

struct DerivedRecorder : Recorder {
    void Virtual(Pointer<Object>, Pointer<EventArgs>) override { log += "derived"; }
};

TEST(Events, HandlersRunInSubscriptionOrderOncePerRaise) {
    Event<EventArgs> event;
    Pointer<Recorder> recorder(new Recorder());
    Raise(event, Pointer<Object>(), Pointer<EventArgs>(new EventArgs()));
    EXPECT_TRUE(event.IsNull());  // raising an empty event does nothing
    Subscribe(event, recorder, &Recorder::First);
    EXPECT_FALSE(event.IsNull());
    EXPECT_EQ(event->capacity, 16);
    Subscribe(event, recorder, &Recorder::Second);
    Raise(event, Pointer<Object>(recorder), Pointer<EventArgs>(new EventArgs()));
    Raise(event, Pointer<Object>(recorder), Pointer<EventArgs>(new EventArgs()));
    EXPECT_EQ(recorder->log, "1212");
}

TEST(Events, AHandlerAddedDuringARaiseRunsInTheSameRaise) {
    Event<EventArgs> event;
    Pointer<Recorder> recorder(new Recorder());
    recorder->event = &event;
    recorder->self = recorder;
    Subscribe(event, recorder, &Recorder::Grow);
    Raise(event, Pointer<Object>(), Pointer<EventArgs>(new EventArgs()));
    EXPECT_EQ(recorder->log, "g2");
    event.Clear();
    recorder->self.Clear();
}

TEST(Events, HandlersKeepTheirTargetAliveAndDispatchVirtually) {
    Event<EventArgs> event;
    Recorder* raw;
    {
        Pointer<Recorder> recorder(new DerivedRecorder());
        raw = recorder.get();
        Subscribe(event, recorder, &Recorder::Virtual);
    }
    // The local pointer is gone, so the one reference left is the handler's; without it raw would
    // dangle.
    EXPECT_EQ(raw->refCount, 1);
    Raise(event, Pointer<Object>(), Pointer<EventArgs>());
    EXPECT_EQ(raw->log, "derived");
}

}  // namespace
