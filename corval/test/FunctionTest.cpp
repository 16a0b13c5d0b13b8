/*
 * Checks a wrapper for callables: where it keeps the callable, what moving, swapping and assigning
 * do to it, and how an empty one behaves. SizedCallable returns its own address, which tells
 * storage inside the wrapper from storage on the heap and shows whether a move relocated the
 * object. Captured shared_ptr copies show through their use count when a callable is destroyed.
 */
#include "corval/Function.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corval {
namespace {

// A callable of a chosen size that reports its own address when called.
template <std::size_t Bytes>
struct SizedCallable {
  // Fills whatever value leaves of the wanted size: with an 8-byte std::uintptr_t, 48 bytes need
  // 40 of padding.
  std::array<unsigned char, Bytes - sizeof(std::uintptr_t)> padding{};
  std::uintptr_t value;
  explicit SizedCallable(std::uintptr_t v) : value(v) {}
  std::uintptr_t operator()() const { return reinterpret_cast<std::uintptr_t>(this); }
};

// The storage test depends on these exact sizes, so padding added by the compiler must stop the
// build.
static_assert(sizeof(SizedCallable<16>) == 16);
static_assert(sizeof(SizedCallable<48>) == 48);
static_assert(sizeof(SizedCallable<56>) == 56);

// Small enough for inline storage, so only the move constructor that may throw can force it onto
// the heap. The constructor never actually throws.
struct ThrowingMove {
  ThrowingMove() = default;
  ThrowingMove(ThrowingMove&&) noexcept(false) {}
  int operator()() const { return 7; }
};

// Its size fits inline, so only the alignment of 16 can force it onto the heap.
struct alignas(16) OverAligned {
  int operator()() const { return 16; }
};

// The range is half open: the address just past the object counts as outside.
bool isInside(std::uintptr_t address, const void* object, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(object);
  return address >= begin && address < begin + size;
}

TEST(FunctionTest, StorageChoiceFollowsSizeAlignmentAndNothrowMove) {
  Function<std::uintptr_t()> small{SizedCallable<16>(1)};
  EXPECT_EQ(small.heapAllocatedMemory(), 0u);
  EXPECT_TRUE(isInside(small(), &small, sizeof(small)));

  // 48 bytes is the largest size tried that stays inline; the 56 bytes below go to the heap.
  Function<std::uintptr_t()> full{SizedCallable<48>(2)};
  EXPECT_EQ(full.heapAllocatedMemory(), 0u);
  EXPECT_TRUE(isInside(full(), &full, sizeof(full)));

  Function<std::uintptr_t()> big{SizedCallable<56>(3)};
  EXPECT_EQ(big.heapAllocatedMemory(), 56u);
  EXPECT_FALSE(isInside(big(), &big, sizeof(big)));

  Function<int()> throwingMove{ThrowingMove()};
  EXPECT_EQ(throwingMove.heapAllocatedMemory(), sizeof(ThrowingMove));
  EXPECT_EQ(throwingMove(), 7);

  Function<int()> overAligned{OverAligned()};
  EXPECT_EQ(overAligned.heapAllocatedMemory(), sizeof(OverAligned));
  EXPECT_EQ(overAligned(), 16);
}

// A heap callable is handed over without being moved itself, so its address stays the same and the
// source ends up empty.
TEST(FunctionTest, MovingAHeapCallableKeepsItsAddress) {
  Function<std::uintptr_t()> big{SizedCallable<56>(3)};
  const std::uintptr_t before = big();
  Function<std::uintptr_t()> moved(std::move(big));
  EXPECT_EQ(moved(), before);
  EXPECT_EQ(moved.heapAllocatedMemory(), 56u);
  EXPECT_FALSE(big);
  EXPECT_THROW(big(), std::bad_function_call);
}

TEST(FunctionTest, MovingAnInlineCallableMovesItIntoTheTarget) {
  auto owned = std::make_unique<int>(42);
  // The lambda holds a unique_ptr, so it can be moved but not copied and the wrapper has to accept
  // that.
  Function<int()> fn{[p = std::move(owned)] { return *p; }};
  Function<int()> moved(std::move(fn));
  EXPECT_FALSE(fn);
  EXPECT_TRUE(moved);
  EXPECT_EQ(moved(), 42);
  EXPECT_THROW(fn(), std::bad_function_call);
}

TEST(FunctionTest, EmptyFunctionsThrowBadFunctionCall) {
  Function<void()> empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty == nullptr);
  EXPECT_THROW(empty(), std::bad_function_call);

  // A null function pointer or an empty std::function makes the wrapper itself empty, so the bool
  // test reveals it before any call.
  int (*nullPointer)() = nullptr;
  Function<int()> fromNullPointer{nullPointer};
  EXPECT_FALSE(fromNullPointer);

  Function<int()> fromEmptyStdFunction{std::function<int()>()};
  EXPECT_FALSE(fromEmptyStdFunction);
}

TEST(FunctionTest, ArgumentsAndResultsPassThrough) {
  // Covers a value, a const reference and a mutable reference; the increment must reach the
  // caller's counter.
  Function<std::string(std::string, const std::string&, int&)> fn =
      [](std::string a, const std::string& b, int& counter) {
        ++counter;
        return a + b;
      };
  int counter = 0;
  EXPECT_EQ(fn("ab", "cd", counter), "abcd");
  EXPECT_EQ(counter, 1);

  // A move-only type has to pass in and out without a copy.
  Function<std::unique_ptr<int>(std::unique_ptr<int>)> passOn = [](std::unique_ptr<int> p) {
    return p;
  };
  EXPECT_EQ(*passOn(std::make_unique<int>(5)), 5);
}

TEST(FunctionTest, SwapExchangesCallables) {
  Function<int()> a = [] { return 1; };
  Function<int()> b = [] { return 2; };
  a.swap(b);
  EXPECT_EQ(a(), 2);
  EXPECT_EQ(b(), 1);

  Function<std::uintptr_t()> heap{SizedCallable<56>(0)};
  // Read before the swap, so that the same address afterwards proves the heap object was not
  // relocated.
  const std::uintptr_t heapAddress = heap();
  Function<std::uintptr_t()> empty;
  swap(heap, empty);
  EXPECT_FALSE(heap);
  EXPECT_EQ(empty(), heapAddress);

  // Swapping with itself must not lose the callable.
  empty.swap(empty);
  EXPECT_TRUE(empty);
  EXPECT_EQ(empty(), heapAddress);
}

TEST(FunctionTest, AssignmentDestroysTheOldCallableOnce) {
  auto tracker = std::make_shared<int>(0);
  Function<long()> fn = [t = tracker] { return t.use_count(); };
  // One count for tracker and one for the copy inside the lambda; a drop to 1 means the old
  // callable is gone.
  EXPECT_EQ(tracker.use_count(), 2);
  fn = [] { return 0L; };
  EXPECT_EQ(tracker.use_count(), 1);

  // The 64-byte array pushes the capture past inline storage, so the same check covers heap
  // destruction.
  Function<long()> heapHeld = [t = tracker, pad = std::array<char, 64>{}] {
    return t.use_count() + pad[0];
  };
  EXPECT_EQ(tracker.use_count(), 2);
  heapHeld = nullptr;
  EXPECT_EQ(tracker.use_count(), 1);
  EXPECT_FALSE(heapHeld);
}

TEST(FunctionTest, SelfMoveAssignmentLeavesItEmpty) {
  auto tracker = std::make_shared<int>(0);
  Function<void()> fn = [t = tracker] {};
  Function<void()>& alias = fn;
  // Source and target are one object. The callable must be destroyed, not leaked, which the count
  // of 1 confirms.
  fn = std::move(alias);
  EXPECT_FALSE(fn);
  EXPECT_EQ(tracker.use_count(), 1);
}

}  // namespace
}  // namespace corval
