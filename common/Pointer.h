// Counted pointer. Objects derived from System::Object carry their own count;
// a pointer made by the library may own a separate count cell (ownsCounter).
#pragma once

#include <type_traits>

#include "Fatal.h"

namespace System {

template <typename T>
class Pointer {
public:
    Pointer() : target(nullptr), counter(nullptr), ownsCounter(false) {}

    // Takes a new (or already counted) object; null gives the empty pointer.
    Pointer(T* object) : target(object), counter(nullptr), ownsCounter(false) {
        if (object != nullptr) {
            counter = &object->refCount;
            ++*counter;
        }
    }

    // A pointer with a count cell of its own, freed with the target.
    static Pointer WithOwnCounter(T* object) {
        Pointer p;
        if (object != nullptr) {
            p.target = object;
            p.counter = new int(1);
            p.ownsCounter = true;
        }
        return p;
    }

    Pointer(const Pointer& other)
        : target(other.target), counter(other.counter), ownsCounter(other.ownsCounter) {
        if (counter != nullptr) ++*counter;
    }

    // Up-cast from a pointer to a derived class; shares the same count.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Pointer(const Pointer<U>& other)
        : target(other.target), counter(other.counter), ownsCounter(other.ownsCounter) {
        if (counter != nullptr) ++*counter;
    }

    Pointer& operator=(const Pointer& other) {
        if (this == &other) return *this;
        // Hold the new target first: releasing ours may destroy the object
        // that owns `other`.
        T* newTarget = other.target;
        int* newCounter = other.counter;
        bool newOwns = other.ownsCounter;
        if (newCounter != nullptr) ++*newCounter;
        Clear();
        target = newTarget;
        counter = newCounter;
        ownsCounter = newOwns;
        return *this;
    }

    ~Pointer() { Clear(); }

    void Clear() {
        if (counter == nullptr) return;
        int* cell = counter;
        T* dying = target;
        bool freeCell = ownsCounter;
        counter = nullptr;
        target = nullptr;
        if (--*cell < 1) {
            if (freeCell) delete cell;
            if (dying != nullptr) delete dying;
        }
    }

    T* operator->() const { return &Dereference(); }
    T& operator*() const { return Dereference(); }

    // The plain test used before optional work; never prints.
    bool IsNull() const { return target == nullptr; }
    explicit operator bool() const { return target != nullptr; }
    T* get() const { return target; }

    // Same object, whatever the count cells.
    template <typename U>
    bool operator==(const Pointer<U>& other) const {
        return static_cast<const void*>(target) == static_cast<const void*>(other.target);
    }

    // Down-cast that shares the count; empty when the object is not a U.
    template <typename U>
    Pointer<U> As() const {
        Pointer<U> result;
        U* cast = dynamic_cast<U*>(target);
        if (cast != nullptr) {
            result.target = cast;
            result.counter = counter;
            result.ownsCounter = ownsCounter;
            if (counter != nullptr) ++*counter;
        }
        return result;
    }

    T* target;
    int* counter;
    bool ownsCounter;

private:
    T& Dereference() const {
        if (target == nullptr) FatalError("ERROR: [Pointer] null reference exception\n");
        return *target;
    }
};

}  // namespace System
