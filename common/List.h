// The platform's list interface: the argument list handed to every
// ProgramMain, and the slide show's name list.
#pragma once

template <typename T>
class List {
public:
    virtual ~List() = default;
    virtual void add(T value) = 0;
    virtual void removeAt(int index) = 0;
    virtual void remove(T value) = 0;
    // A copy of element i, or the empty value when i is out of range.
    virtual T get(int index) = 0;
    virtual bool isEmpty() = 0;
    virtual int size() = 0;
    virtual bool contains(T value) = 0;
};
