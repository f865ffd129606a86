// Event handlers: a counted target and one of its member functions. An event
// is a counted list of handlers, empty until the first subscription.
#pragma once

#include "ArrayList.h"

template <typename A>
class EventHandler : public System::Object {
public:
    virtual void Invoke(System::Pointer<System::Object> sender, System::Pointer<A> e) = 0;
};

template <typename T, typename A>
class MemberHandler : public EventHandler<A> {
public:
    using Method = void (T::*)(System::Pointer<System::Object> sender, System::Pointer<A> e);

    MemberHandler(System::Pointer<T> target, Method method) : target(target), method(method) {}

    void Invoke(System::Pointer<System::Object> sender, System::Pointer<A> e) override {
        ((*target).*method)(sender, e);
    }

    System::Pointer<T> target;
    Method method;
};

template <typename A>
using Event = System::Pointer<System::Collections::ArrayList<System::Pointer<EventHandler<A>>>>;

template <typename A>
void Subscribe(Event<A>& event, System::Pointer<EventHandler<A>> handler) {
    if (event.IsNull()) event = new System::Collections::ArrayList<System::Pointer<EventHandler<A>>>();
    event->Add(handler);
}

template <typename T, typename A>
void Subscribe(Event<A>& event, System::Pointer<T> target,
               typename MemberHandler<T, A>::Method method) {
    Subscribe(event, System::Pointer<EventHandler<A>>(new MemberHandler<T, A>(target, method)));
}

// The count is read again before every handler, so one added during the
// raise runs in the same raise.
template <typename A>
void Raise(const Event<A>& event, System::Pointer<System::Object> sender, System::Pointer<A> e) {
    if (event.IsNull()) return;
    for (int i = 0; i < event->count; i++) {
        System::Pointer<EventHandler<A>> handler = event->get_Item(i);
        handler->Invoke(sender, e);
    }
}
