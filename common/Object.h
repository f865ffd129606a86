// Root of every reference-counted class, and the plain event argument.
#pragma once

#include "String.h"

namespace System {

class Object {
public:
    Object() : refCount(0) {}
    Object(const Object&) : refCount(0) {}
    Object& operator=(const Object&) { return *this; }

    virtual String get_TypeName() { return String("System.Object"); }
    virtual String ToString() { return get_TypeName(); }
    virtual ~Object() = default;

    // Intrusive count, reached by System::Pointer through its address.
    int refCount;
};

class EventArgs : public Object {
public:
    String get_TypeName() override { return String("System.EventArgs"); }
};

}  // namespace System
