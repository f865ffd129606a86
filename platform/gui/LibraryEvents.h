// How the library raises its events and calls into objects it reaches by
// address.
#pragma once

#include "EventHandler.h"

namespace System::Vorn::Forms {

// Keeps an object alive across a call. An object that no pointer holds yet
// (count 0) is only protected from being deleted by the temporary pointers
// made during the call.
class KeepAlive {
public:
    explicit KeepAlive(Object* object) : object(object), bumped(object->refCount == 0) {
        if (bumped) object->refCount++;
    }
    ~KeepAlive() {
        if (bumped) object->refCount--;
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    Object* object;
    bool bumped;
};

// Raises `event` with `sender`; the list is held for the raise, so a handler
// may dispose the sender.
template <typename A>
void RaiseFrom(Object* sender, const Event<A>& event, Pointer<A> e) {
    if (event.IsNull()) return;
    Event<A> list = event;
    KeepAlive guard(sender);
    Pointer<Object> self(sender);
    Raise(list, self, e);
}

}  // namespace System::Vorn::Forms
