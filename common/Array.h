// Fixed-length array with a shared count cell; an array laid over a caller's
// buffer (counter null) never frees it.
#pragma once

#include <new>

#include "Fatal.h"

// Copies share one buffer, so a write through one is seen through the others, and the last counted
// holder to let go deletes both buffer and count. The count is a plain int, so arrays sharing a
// buffer must stay on one thread.
template <typename T>
class Array {
public:
    Array() : data(nullptr), length(0), counter(nullptr) {}

    // A negative length counts as 0. Elements are default-initialised, so those of a type such as
    // int start with no set value.
    explicit Array(int n) : data(nullptr), length(n < 0 ? 0 : n), counter(nullptr) {
        data = new (std::nothrow) T[static_cast<unsigned>(length)];
        if (data == nullptr && length > 0) System::FatalError("ERROR: [Array] out of memory\n");
        if (data != nullptr) counter = new int(1);
    }

    Array(T* buffer, int n) : data(buffer), length(n), counter(nullptr) {
        if (data == nullptr && length > 0) System::FatalError("ERROR: [Array] out of memory\n");
    }

    // Copying an array without a counter copies just the pointer and length, so the caller's
    // buffer must outlive the copy too.
    Array(const Array& other) : data(other.data), length(other.length), counter(other.counter) {
        if (data == nullptr && length > 0) System::FatalError("ERROR: [Array] out of memory\n");
        if (counter != nullptr) ++*counter;
    }

    Array& operator=(const Array& other) {
        if (this == &other) return *this;
        // Counting the new buffer before Clear keeps it alive when both sides already share it: 2
        // goes to 3, then back to 2.
        if (other.counter != nullptr) ++*other.counter;
        T* newData = other.data;
        int newLength = other.length;
        int* newCounter = other.counter;
        Clear();
        data = newData;
        length = newLength;
        counter = newCounter;
        return *this;
    }

    virtual ~Array() { Clear(); }

    void Clear() {
        // An array laid over a caller's buffer keeps its data and length here.
        if (counter == nullptr) return;
        --*counter;
        if (*counter < 1) {
            delete counter;
            counter = nullptr;
            if (data != nullptr) delete[] data;
        } else {
            counter = nullptr;
        }
        data = nullptr;
        length = 0;
    }

    T& operator[](int i) const {
        if (data == nullptr) System::FatalError("ERROR: [Array] null reference exception\n");
        if (i < 0 || i > length - 1) System::FatalError("ERROR: [Array] out of range (%d/%d)\n", i, length);
        return data[i];
    }

    T* data;
    int length;
    int* counter;
};
