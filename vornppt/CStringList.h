// The slide show's list of names: an array of 8-bit strings that starts
// with room for 5 and grows by 5 when full.
#pragma once

#include "CString.h"
#include "List.h"

class CStringList : public List<VornAPI::CString> {
public:
    CStringList();
    ~CStringList() override;
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;

    void add(VornAPI::CString value) override;
    void removeAt(int index) override;
    void remove(VornAPI::CString value) override;
    // A copy of element i, or an empty string when i is out of range.
    VornAPI::CString get(int index) override;
    bool isEmpty() override;
    int size() override;
    bool contains(VornAPI::CString value) override;

private:
    static const int GROWTH = 5;
    VornAPI::CString* items;
    int count;
    int capacity;
};
