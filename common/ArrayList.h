// The growable list: capacity 16, doubled when full, never shrunk.
#pragma once

#include "Object.h"
#include "Pointer.h"

namespace System::Collections {

// Keeps its elements contiguous in slots 0 to count - 1, in the order they were added. Remove goes
// through the virtual IndexOf and RemoveAt, so a derived list that overrides RemoveAt, as
// ControlCollection does, handles both kinds of removal.
template <typename T>
class ArrayList : public Object {
public:
    ArrayList() : items(new T[16]), count(0), capacity(16) {}
    ArrayList(const ArrayList&) = delete;
    ArrayList& operator=(const ArrayList&) = delete;

    String get_TypeName() override { return String("System.Collections.ArrayList"); }
    // delete[] destroys the slots from the last to the first.
    ~ArrayList() override { delete[] items; }

    virtual void Add(T value) {
        if (count == capacity) {
            // Growth goes 16, 32, 64 and moves the elements, so a reference from get_Item does not
            // survive it.
            int grown = count * 2;
            T* larger = new T[grown];
            for (int i = 0; i < count; i++) larger[i] = items[i];
            delete[] items;
            items = larger;
            capacity = grown;
        }
        items[count] = value;
        count++;
    }

    // The caller passes 0 <= index < count.
    virtual void RemoveAt(int index) {
        // With count 5 and index 1, count becomes 4 and slots 2 to 4 move down to 1 to 3.
        count--;
        for (int j = index; j < count; j++) items[j] = items[j + 1];
        // Overwriting the vacated slot drops the leftover copy of the last element, which would
        // otherwise keep a counted pointer's target alive.
        items[count] = T();
    }

    // Takes out the first equal element; an absent value changes nothing.
    virtual void Remove(T value) {
        int i = IndexOf(value);
        if (i >= 0) RemoveAt(i);
    }

    virtual int IndexOf(T value) {
        for (int i = 0; i < count; i++) {
            if (items[i] == value) return i;
        }
        return -1;
    }

    T& get_Item(int index) {
        if (index < 0 || index > count - 1) FatalError("ERROR: [ArrayList] out of range (%d/%d)\n", index, count);
        return items[index];
    }

    T* items;
    int count;
    int capacity;
};

}  // namespace System::Collections
