/*
 * Checks the list's growth, lookup, removal, release of elements and range check. Most tests read
 * the elements' reference counts to see whether the list holds or has dropped them; the range
 * check ends the process, so it runs in a child.
 */
#include <gtest/gtest.h>

#include "../support/ChildProcess.h"
#include "ArrayList.h"

using System::Pointer;
using System::String;
using System::Collections::ArrayList;

namespace {

struct Item : System::Object {
    explicit Item(int id) : id(id) {}
    int id;
};

TEST(ArrayList, GrowsByDoublingAndKeepsOrderAndCounts) {
    Pointer<ArrayList<Pointer<Item>>> list(new ArrayList<Pointer<Item>>());
    EXPECT_EQ(list->capacity, 16);
    std::vector<Pointer<Item>> held;
    for (int i = 0; i < 16; i++) {
        held.push_back(Pointer<Item>(new Item(i)));
        list->Add(held.back());
    }
    EXPECT_EQ(list->capacity, 16);
    // The 17th element is the first that does not fit in 16 slots, so the capacity doubles to 32.
    list->Add(Pointer<Item>(new Item(16)));
    EXPECT_EQ(list->capacity, 32);
    EXPECT_EQ(list->count, 17);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(list->get_Item(i)->id, i);
        // One reference is in held and one in the list; a growth that leaked or lost a reference
        // would change the 2.
        EXPECT_EQ(held[static_cast<size_t>(i)]->refCount, 2) << "element " << i;
    }
    EXPECT_TRUE(list->get_TypeName() == String("System.Collections.ArrayList"));
}

TEST(ArrayList, IndexOfAndRemoveCompareTargetsAndRemoveAtShifts) {
    Pointer<ArrayList<Pointer<Item>>> list(new ArrayList<Pointer<Item>>());
    Pointer<Item> a(new Item(1)), b(new Item(2)), c(new Item(3));
    list->Add(a);
    list->Add(b);
    list->Add(c);
    Pointer<Item> otherPointerToB(b);
    EXPECT_EQ(list->IndexOf(otherPointerToB), 1);
    // A new Item with the same id as b is another object, so it is not found.
    EXPECT_EQ(list->IndexOf(Pointer<Item>(new Item(2))), -1);
    list->Remove(Pointer<Item>(new Item(9)));
    EXPECT_EQ(list->count, 3);
    list->RemoveAt(0);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->get_Item(0)->id, 2);
    EXPECT_EQ(list->get_Item(1)->id, 3);
    // The shift vacates slot 2. Were it not cleared, it would keep a reference to c, and the count
    // of 1 expected below would fail.
    EXPECT_TRUE(list->items[2].IsNull());
    EXPECT_EQ(a->refCount, 1);
    list->Remove(c);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(c->refCount, 1);
}

TEST(ArrayList, StringsCompareByValue) {
    Pointer<ArrayList<String>> names(new ArrayList<String>());
    names->Add(String("A.EX2"));
    names->Add(String("B.APP"));
    EXPECT_EQ(names->IndexOf(String("B.APP")), 1);
    EXPECT_EQ(names->IndexOf(String("b.app")), -1);
}

TEST(ArrayList, DestructionReleasesEveryElement) {
    Pointer<Item> kept(new Item(1));
    {
        Pointer<ArrayList<Pointer<Item>>> list(new ArrayList<Pointer<Item>>());
        for (int i = 0; i < 40; i++) list->Add(kept);
        // 40 references from the list plus kept itself, after growing past both 16 and 32 slots.
        EXPECT_EQ(kept->refCount, 41);
    }
    EXPECT_EQ(kept->refCount, 1);
}

TEST(ArrayList, OutOfRangeStopsWithIndexAndCount) {
    // With two elements, 2 is the first index past the end and -1 the first below the start.
    const int indices[] = {2, -1};
    const char* messages[] = {"ERROR: [ArrayList] out of range (2/2)\n", "ERROR: [ArrayList] out of range (-1/2)\n"};
    for (int i = 0; i < 2; i++) {
        ChildResult result = RunInChild([&] {
            Pointer<ArrayList<String>> list(new ArrayList<String>());
            list->Add(String("x"));
            list->Add(String("y"));
            list->get_Item(indices[i]);
        });
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, messages[i]);
    }
}

}  // namespace
