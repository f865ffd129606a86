/*
 * Keeps strings in insertion order in a heap array that grows by GROWTH slots when full. The first
 * count slots are live; a bad index is ignored or yields a default-constructed string.
 */
#include "CStringList.h"

CStringList::CStringList() : items(new VornAPI::CString[GROWTH]), count(0), capacity(GROWTH) {}

CStringList::~CStringList() { delete[] items; }

void CStringList::add(VornAPI::CString value) {
    if (count == capacity) {
        VornAPI::CString* larger = new VornAPI::CString[capacity + GROWTH];
        for (int i = 0; i < count; i++) larger[i] = items[i];
        delete[] items;
        items = larger;
        capacity += GROWTH;
    }
    items[count++] = value;
}

void CStringList::removeAt(int index) {
    if (index < 0 || index >= count) return;
    for (int i = index; i + 1 < count; i++) items[i] = items[i + 1];
    count--;
    // Resets the vacated last slot, so the list does not keep a stale copy of a string there.
    items[count] = VornAPI::CString();
}

void CStringList::remove(VornAPI::CString value) {
    for (int i = 0; i < count; i++) {
        // Only the first match goes; later duplicates stay.
        if (items[i] == value) {
            removeAt(i);
            return;
        }
    }
}

VornAPI::CString CStringList::get(int index) {
    if (index < 0 || index >= count) return VornAPI::CString();
    return items[index];
}

bool CStringList::isEmpty() { return count == 0; }

int CStringList::size() { return count; }

bool CStringList::contains(VornAPI::CString value) {
    for (int i = 0; i < count; i++)
        if (items[i] == value) return true;
    return false;
}
