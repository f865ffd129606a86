/*
 * Checks the reference counting of Pointer and Array, the type names that objects report, and how
 * misuse ends the process. Tests create Tracked objects, whose destructor appends their id to one
 * global list, so the list shows which objects died, how often and in what order. The fixture
 * empties that list before each test, which keeps one test's destructions out of the next one's
 * expectations. Misuse runs in a child process, since it ends the process it happens in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../support/ChildProcess.h"

#include "Array.h"
#include "Object.h"
#include "Pointer.h"

using System::Pointer;

// Under ASan a refused allocation returns null as it does without it.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

std::vector<int> destroyed;

// 2^20 of these ask for 2^60 bytes, which no allocator grants.
struct Huge {
    char bytes[1ull << 40];
};

// Lets the compiler assume that anything may read the object, so that it
// makes an allocation it could otherwise drop as unused (clang drops one).
template <typename T>
void KeepObservable(T& object) {
    asm volatile("" : : "r"(&object) : "memory");
}

// Inherits refCount from System::Object, so pointers to it count in the object itself unless they
// are made with WithOwnCounter.
struct Tracked : System::Object {
    explicit Tracked(int id) : id(id) {}
    ~Tracked() override { destroyed.push_back(id); }
    int id;
};

struct Derived : Tracked {
    Derived() : Tracked(7) {}
};

class CountedTypes : public testing::Test {
protected:
    void SetUp() override { destroyed.clear(); }
};

TEST_F(CountedTypes, CopiesShareOneCountAndTheLastReleaseDestroysOnce) {
    Pointer<Tracked> first(new Tracked(1));
    {
        Pointer<Tracked> second(first);
        EXPECT_EQ(first->refCount, 2);
        // Clear gives up only this pointer's share: the count falls from 2 to 1, so nothing is
        // destroyed. The pointer drops its target and its counter, and the end of the scope has
        // nothing left to release.
        second.Clear();
        EXPECT_TRUE(destroyed.empty());
        EXPECT_TRUE(second.IsNull());
        EXPECT_EQ(second.counter, nullptr);
    }
    first.Clear();
    EXPECT_EQ(destroyed, std::vector<int>{1});
    first.Clear();  // releasing an empty pointer does nothing
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST_F(CountedTypes, AssignmentReleasesTheOldTargetBeforeTakingTheNew) {
    Pointer<Tracked> a(new Tracked(1));
    Pointer<Tracked> b(new Tracked(2));
    // Object 1 had no other owner, so it dies here, while object 2 goes from one reference to two.
    a = b;
    EXPECT_EQ(destroyed, std::vector<int>{1});
    EXPECT_EQ(b->refCount, 2);
    Pointer<Tracked>& same = a;
    // The reference names the same pointer, so this is a self-assignment, which must leave the
    // count at 2.
    a = same;
    EXPECT_EQ(a->refCount, 2);
}

TEST_F(CountedTypes, AssignmentFromAPointerOwnedByTheOldTargetKeepsTheNewAlive) {
    struct Node : Tracked {
        explicit Node(int id) : Tracked(id) {}
        Pointer<Node> next;
    };
    Pointer<Node> walker(new Node(1));
    walker->next = new Node(2);
    // `walker` holds the only reference to node 1, which owns the pointer
    // being assigned from.
    walker = walker->next;
    // Destroying node 1 also destroys its next pointer, which held node 2. Node 2 survives only if
    // its new reference is secured before that; its count ends at 1 because next is gone.
    EXPECT_EQ(destroyed, std::vector<int>{1});
    EXPECT_EQ(walker->id, 2);
    EXPECT_EQ(walker->refCount, 1);
}

TEST_F(CountedTypes, OwnCounterCellIsFreedWithItsTarget) {
    Pointer<Tracked> p = Pointer<Tracked>::WithOwnCounter(new Tracked(5));
    EXPECT_TRUE(p.ownsCounter);
    // The count lives in a cell apart from the object's refCount, so it has to be read through the
    // pointer's counter.
    EXPECT_NE(p.counter, &p->refCount);
    Pointer<Tracked> copy = p;
    EXPECT_EQ(*p.counter, 2);
    p.Clear();
    copy.Clear();
    EXPECT_EQ(destroyed, std::vector<int>{5});
}

TEST_F(CountedTypes, UpAndDownCastsShareTheCount) {
    Pointer<Derived> derived(new Derived());
    Pointer<Tracked> base(derived);
    EXPECT_EQ(derived->refCount, 2);
    Pointer<Derived> back = base.As<Derived>();
    EXPECT_EQ(back.get(), derived.get());
    EXPECT_EQ(derived->refCount, 3);
    EXPECT_TRUE((base == back));
    Pointer<Tracked> plain(new Tracked(8));
    // The object is a plain Tracked, so the cast to Derived yields an empty pointer.
    EXPECT_TRUE(plain.As<Derived>().IsNull());
}

TEST_F(CountedTypes, TypeNames) {
    Pointer<System::Object> object(new System::Object());
    EXPECT_TRUE(object->get_TypeName() == System::String("System.Object"));
    EXPECT_TRUE(object->ToString() == System::String("System.Object"));
    Pointer<System::EventArgs> args(new System::EventArgs());
    EXPECT_TRUE(args->ToString() == System::String("System.EventArgs"));
}

TEST_F(CountedTypes, ArraysOverACallersBufferNeverFreeIt) {
    int buffer[3] = {1, 2, 3};
    // No counter is kept for a caller's buffer. Both arrays see the same memory, so the buffer has
    // to outlive them.
    Array<int> view(buffer, 3);
    Array<int> copy(view);
    EXPECT_EQ(copy.counter, nullptr);
    copy[1] = 20;
    view.Clear();
    EXPECT_EQ(view.length, 3);  // nothing changes for an uncounted array
    EXPECT_EQ(buffer[1], 20);
}

TEST_F(CountedTypes, OwningArraysCountTheirStorage) {
    Array<int> a(4);
    Array<int> b(a);
    EXPECT_EQ(*a.counter, 2);
    b[3] = 9;
    EXPECT_EQ(a[3], 9);
    a.Clear();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(*b.counter, 1);
    Array<Pointer<Tracked>> pointers(2);
    // The element takes the only reference to the new object, so releasing the array's storage
    // destroys it.
    pointers[0] = new Tracked(1);
    pointers[1] = new Tracked(2);
    pointers.Clear();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));  // last element first
}

TEST_F(CountedTypes, MisuseStopsWithItsMessageAndExitCode1) {
    struct Case {
        const char* what;
        std::function<void()> misuse;
        const char* message;
    };
    // A range message gives the index, then the length: with length 3, only 0 to 2 are valid. An
    // array without storage and one of length 0 stop with different messages.
    const Case cases[] = {
        {"empty pointer", [] { Pointer<Tracked> empty; empty->id++; }, "ERROR: [Pointer] null reference exception\n"},
        {"empty array", [] { Array<int> none; none[0]++; }, "ERROR: [Array] null reference exception\n"},
        {"index 0 of length 0", [] { Array<int> a(0); a[0]++; }, "ERROR: [Array] out of range (0/0)\n"},
        {"index -1", [] { Array<int> a(3); a[-1]++; }, "ERROR: [Array] out of range (-1/3)\n"},
        {"index = length", [] { Array<int> a(3); a[3]++; }, "ERROR: [Array] out of range (3/3)\n"},
        {"allocation refused", [] { Array<Huge> a(1 << 20); KeepObservable(a); }, "ERROR: [Array] out of memory\n"},
        {"null buffer", [] { Array<int> a(static_cast<int*>(nullptr), 2); }, "ERROR: [Array] out of memory\n"},
    };
    for (const Case& c : cases) {
        ChildResult result = RunInChild(c.misuse);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.output, c.message) << c.what;
    }
}

}  // namespace
