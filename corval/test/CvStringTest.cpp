/*
 * Tests a 24-byte string class that keeps its characters inline, in a private heap block, or in a
 * counted block shared between copies. The helpers at the top read the object's raw bytes to tell
 * which form a string is in, and the tests use them to check when the form changes and when a
 * shared block is copied. Reads of strings that should stay shared go through const access, since
 * non-const access makes the string private first. The remaining tests compare contents with
 * std::string, including a long run of random edits.
 */
#include "corval/CvString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corval {
namespace {

// The three layouts, which the tests expect for sizes up to 23, from 24 to 254, and from 255 on
// when a string is built from text.
enum class Form { kSmall, kMedium, kLarge };

// Reads the last of the object's 24 bytes, which holds the form tag. Access through unsigned char
// is allowed for any object, and the unsigned result prints as a number in failure messages.
unsigned lastByte(const cvstring& s) { return reinterpret_cast<const unsigned char*>(&s)[23]; }

// The top two bits of the last byte name the form. In a small string this byte is 23 minus the
// size, at most 0x17, so both bits are clear. With both bits set the byte matches no form. That
// records a failure, and kSmall is returned only because the function needs a result.
Form formOf(const cvstring& s) {
  switch (lastByte(s) & 0xC0) {
    case 0x00:
      return Form::kSmall;
    case 0x80:
      return Form::kMedium;
    case 0x40:
      return Form::kLarge;
  }
  ADD_FAILURE() << "invalid form tag " << lastByte(s);
  return Form::kSmall;
}

// The count stored in the 8 bytes before a large string's characters.
std::size_t sharedCount(const cvstring& s) {
  // Valid for large strings only, as the other forms have no count in front of their characters.
  // The const parameter selects the const data(), so looking at the count does not change it.
  return reinterpret_cast<const std::atomic<std::size_t>*>(s.data() - 8)->load();
}

// True when the characters lie within the object itself, that is, between its first byte and its
// end.
bool storedInline(const cvstring& s) {
  const auto* self = reinterpret_cast<const char*>(&s);
  return s.data() >= self && s.data() < self + sizeof(s);
}

void expectTerminated(const cvstring& s) { EXPECT_EQ(s.data()[s.size()], '\0'); }

TEST(CvStringTest, ConstructionPicksTheFormBySize) {
  static_assert(sizeof(cvstring) == 24);
  struct Case {
    std::size_t size;
    Form form;
  };
  // The sizes sit on both sides of each threshold: 23 and 24, then 254 and 255.
  const Case cases[] = {
      {0, Form::kSmall},    {1, Form::kSmall},   {22, Form::kSmall},
      {23, Form::kSmall},   {24, Form::kMedium}, {100, Form::kMedium},
      {254, Form::kMedium}, {255, Form::kLarge}, {4096, Form::kLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text(c.size, 'q');
    const cvstring s(text.c_str());
    EXPECT_EQ(formOf(s), c.form);
    EXPECT_EQ(s.size(), c.size);
    EXPECT_EQ(std::string_view(s), text);
    expectTerminated(s);
    switch (c.form) {
      case Form::kSmall:
        // The last byte stores the unused room. At size 23 it is 0 and so serves as the terminator
        // too, which lets 23 characters fit into 24 bytes.
        EXPECT_EQ(lastByte(s), 23 - c.size);
        EXPECT_EQ(s.capacity(), 23u);
        EXPECT_TRUE(storedInline(s));
        break;
      case Form::kMedium:
        EXPECT_GE(s.capacity(), c.size);
        EXPECT_FALSE(storedInline(s));
        break;
      case Form::kLarge:
        EXPECT_GE(s.capacity(), c.size);
        EXPECT_EQ(sharedCount(s), 1u);
        EXPECT_FALSE(s.isShared());
        break;
    }
  }
  const cvstring empty("");
  EXPECT_EQ(lastByte(empty), 23u);
  EXPECT_EQ(empty.data()[0], '\0');
  EXPECT_EQ(formOf(cvstring()), Form::kSmall);
}

TEST(CvStringTest, GrowthChangesFormExactlyAtTheThresholds) {
  // The string starts exactly full, so a single push_back has to leave the inline form. The new
  // capacity is expected to be at least double, 2 * 23 = 46.
  cvstring s(23, 'a');
  EXPECT_EQ(formOf(s), Form::kSmall);
  EXPECT_EQ(lastByte(s), 0u);
  s.push_back('b');
  EXPECT_EQ(formOf(s), Form::kMedium);
  EXPECT_GE(s.capacity(), 46u);
  EXPECT_EQ(s.size(), 24u);

  // Appending one character at a time: medium while the capacity fits 254,
  // large from the first growth past it, and amortised growth throughout.
  std::size_t reallocations = 0;
  const char* lastData = s.data();
  while (s.size() < 2000) {
    s.push_back('c');
    // A changed address marks a move to a new block. With fewer than 20 of them for 1976 appended
    // characters, growth by a small fixed step is ruled out.
    if (s.data() != lastData) {
      ++reallocations;
      lastData = s.data();
    }
    ASSERT_EQ(formOf(s), s.capacity() <= 254 ? Form::kMedium : Form::kLarge) << s.size();
    expectTerminated(s);
  }
  EXPECT_EQ(formOf(s), Form::kLarge);
  EXPECT_LT(reallocations, 20u);
  EXPECT_EQ(s.substr(0, 24), std::string(23, 'a') + "b");
  EXPECT_EQ(std::string_view(s).substr(24), std::string(2000 - 24, 'c'));
}

// The source lies inside the string being extended, so it must still be readable if the append
// moves the characters. The sizes include some that change form on the way: 12 doubles to 24 and
// leaves the inline form, 200 doubles to 400 and becomes large.
TEST(CvStringTest, AppendToItselfInEveryForm) {
  for (const std::size_t size : {3, 12, 20, 23, 24, 100, 200, 254, 300, 5000}) {
    SCOPED_TRACE(size);
    std::string expected;
    for (std::size_t i = 0; i < size; ++i) {
      // The running alphabet makes characters copied from a wrong offset visible, which a single
      // repeated letter would not.
      expected.push_back(static_cast<char>('a' + i % 26));
    }
    cvstring s(expected.data(), expected.size());
    s.append(s.data(), s.size());
    EXPECT_EQ(std::string_view(s), expected + expected);
    expectTerminated(s);

    // A piece from the middle of itself.
    cvstring t(expected.data(), expected.size());
    t.append(t.data() + size / 3, size / 2);
    EXPECT_EQ(std::string_view(t), expected + expected.substr(size / 3, size / 2));

    cvstring u(expected.data(), expected.size());
    u += u;
    EXPECT_EQ(std::string_view(u), expected + expected);
  }
}

TEST(CvStringTest, AppendToASharedLargeBlockMakesItPrivate) {
  const std::string text(300, 'x');
  cvstring a(text.c_str());
  // Copying a large string adds an owner to its block, so the count becomes 2 and both strings
  // have the same address.
  cvstring b(a);
  // Through const references: the writable data() would make them private.
  EXPECT_EQ(std::as_const(a).data(), std::as_const(b).data());
  EXPECT_EQ(sharedCount(a), 2u);
  EXPECT_TRUE(a.isShared());
  EXPECT_EQ(b.capacity(), b.size()) << "a shared string reports its size as capacity";

  b.append("yz");
  EXPECT_EQ(std::string_view(a), text);
  EXPECT_EQ(std::string_view(b), text + "yz");
  EXPECT_NE(std::as_const(a).data(), std::as_const(b).data());
  // The append moved b to a block of its own and gave up its part in the old one, so a is the sole
  // owner again.
  EXPECT_EQ(sharedCount(a), 1u);
  EXPECT_EQ(sharedCount(b), 1u);
  EXPECT_FALSE(a.isShared());
  EXPECT_EQ(formOf(b), Form::kLarge);

  // Appending a shared string to itself reads from the block it leaves.
  cvstring c(a);
  c.append(std::as_const(c).data(), c.size());
  EXPECT_EQ(std::string_view(c), text + text);
  EXPECT_EQ(std::string_view(a), text);
}

// Each copy starts out sharing the block of original and is then changed in a different way.
// Dropping characters counts as a write as well, since resize and pop_back must place a new
// terminator. The final count of 1 shows that all five copies have let go of the block.
TEST(CvStringTest, EveryWriteToASharedBlockLeavesTheOtherStringAlone) {
  const std::string text(400, 'm');
  const cvstring original(text.c_str());

  cvstring viaIndex(original);
  viaIndex[0] = 'A';
  cvstring viaPushBack(original);
  viaPushBack.push_back('B');
  cvstring viaShrink(original);
  viaShrink.resize(10);
  cvstring viaPopBack(original);
  viaPopBack.pop_back();
  cvstring viaBegin(original);
  *viaBegin.begin() = 'C';

  EXPECT_EQ(std::string_view(original), text);
  EXPECT_EQ(sharedCount(original), 1u);
  EXPECT_EQ(viaIndex[0], 'A');
  EXPECT_EQ(viaPushBack.size(), 401u);
  EXPECT_EQ(std::string_view(viaShrink), std::string(10, 'm'));
  EXPECT_EQ(viaPopBack.size(), 399u);
  EXPECT_EQ(viaBegin[0], 'C');
}

TEST(CvStringTest, SharersMayCopyWriteAndDieOnOtherThreads) {
  const std::string text(1000, 's');
  auto source = std::make_unique<cvstring>(text.c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The init capture copies the string on the main thread before the new thread starts, so
    // source is still alive at that point. The copy is const inside the lambda and stays shared
    // while it is read. text is captured by reference and outlives the threads, which are joined
    // below.
    threads.emplace_back([copy = *source, &text] {
      for (int i = 0; i < 500; ++i) {
        cvstring mine(copy);
        // Even rounds write and so detach from the shared block, odd rounds only take and drop an
        // ownership, which mixes both kinds of count changes across the threads.
        if (i % 2 == 0) {
          mine.push_back('!');
          ASSERT_EQ(mine.size(), text.size() + 1);
        }
        ASSERT_EQ(std::string_view(copy), text);
      }
    });
  }
  // The first owner goes away while the threads may still be running, so the last release can
  // happen on any of them.
  source.reset();
  for (std::thread& t : threads) {
    t.join();
  }
}

TEST(CvStringTest, ReserveNeverShrinks) {
  cvstring medium(std::string(100, 'a'));
  const std::size_t mediumCapacity = medium.capacity();
  const char* mediumData = medium.data();
  medium.reserve(10);
  EXPECT_EQ(medium.capacity(), mediumCapacity);
  EXPECT_EQ(medium.data(), mediumData);

  cvstring large(std::string(300, 'b'));
  large.reserve(1000);
  const std::size_t largeCapacity = large.capacity();
  EXPECT_GE(largeCapacity, 1000u);
  const char* largeData = large.data();
  large.reserve(500);
  EXPECT_EQ(large.capacity(), largeCapacity);
  EXPECT_EQ(large.data(), largeData);

  // Made private by the reserve, the copy keeps the full capacity.
  cvstring copy(large);
  EXPECT_TRUE(copy.isShared());
  // 10 is far below the current size, yet the call still detaches the copy, because reserve also
  // promises a block that can be written to.
  copy.reserve(10);
  EXPECT_NE(std::as_const(copy).data(), std::as_const(large).data());
  EXPECT_GE(copy.capacity(), largeCapacity);
  EXPECT_EQ(std::string_view(copy), std::string(300, 'b'));

  // The form follows the capacity and not the size: three characters move from inline to medium
  // and then to large by reserving alone, with the text unchanged.
  cvstring small("abc");
  small.reserve(5);
  EXPECT_EQ(formOf(small), Form::kSmall);
  small.reserve(100);
  EXPECT_EQ(formOf(small), Form::kMedium);
  EXPECT_EQ(small, "abc");
  small.reserve(1000);
  EXPECT_EQ(formOf(small), Form::kLarge);
  EXPECT_EQ(small, "abc");
}

TEST(CvStringTest, NullInitializerIsALogicError) {
  const char* null = nullptr;
  try {
    cvstring s(null);
    FAIL() << "constructed from a null pointer";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "basic_cvstring: null pointer initializer not valid");
  }
}

TEST(CvStringTest, CopiesAndMovesOfEachForm) {
  // One size for each form: 5 is small, 50 is medium and 500 is large.
  for (const std::size_t size : {5, 50, 500}) {
    SCOPED_TRACE(size);
    const std::string text(size, 'k');
    cvstring source(text);
    cvstring copy(source);
    EXPECT_EQ(copy, source);
    // Small and medium strings are copied character by character. Large ones are left out here
    // because their copies share one block.
    if (size < 255) {
      EXPECT_NE(copy.data(), source.data());
    }
    cvstring moved(std::move(source));
    EXPECT_EQ(std::string_view(moved), text);
    EXPECT_TRUE(source.empty());  // NOLINT: a moved-from string is empty by contract
    EXPECT_EQ(formOf(source), Form::kSmall);

    cvstring assigned("short");
    assigned = copy;
    EXPECT_EQ(assigned, copy);
    assigned = std::move(moved);
    EXPECT_EQ(std::string_view(assigned), text);
    const cvstring& self = assigned;
    assigned = self;
    EXPECT_EQ(std::string_view(assigned), text);
    // The source is the string's own tail, so it overlaps the place it is written to.
    assigned.assign(assigned.data() + 1, size - 1);
    EXPECT_EQ(std::string_view(assigned), text.substr(1));
  }
}

// Applies the same random edit to a cvstring and to a std::string that serves as its model. With
// four pairs the strings can share blocks, and i and j may be equal, so self-assignment and
// self-append occur as well. The seed is fixed, which makes a failing step repeatable.
TEST(CvStringTest, BehavesLikeStdStringUnderRandomEdits) {
  std::mt19937 rng(12345);
  std::vector<cvstring> strings(4);
  std::vector<std::string> models(4);
  for (int step = 0; step < 4000; ++step) {
    const std::size_t i = rng() % strings.size();
    const std::size_t j = rng() % strings.size();
    cvstring& s = strings[i];
    std::string& m = models[i];
    switch (rng() % 8) {
      case 0: {
        const std::string piece(rng() % 120, static_cast<char>('a' + rng() % 26));
        s.append(piece.data(), piece.size());
        m += piece;
        break;
      }
      case 1:
        // An empty model would make the modulo below divide by zero. The count may be 0 and
        // reaches at most the end of the string.
        if (!m.empty()) {
          const std::size_t from = rng() % m.size();
          const std::size_t count = rng() % (m.size() - from + 1);
          s.append(std::as_const(s).data() + from, count);
          m.append(m, from, count);
        }
        break;
      case 2:
        s.push_back('z');
        m.push_back('z');
        break;
      case 3: {
        const std::size_t n = rng() % 600;
        s.resize(n, 'r');
        m.resize(n, 'r');
        break;
      }
      case 4:
        strings[j] = s;
        models[j] = m;
        break;
      case 5:
        // The model has no matching call, since reserving must not change the contents.
        s.reserve(rng() % 700);
        break;
      case 6:
        // Appending a string to itself doubles it, so long strings are cleared from time to time
        // to keep sizes bounded.
        if (m.size() > 2000) {
          s.clear();
          m.clear();
        }
        break;
      case 7:
        s += strings[j];
        m += models[j];
        break;
    }
    // All four strings are checked after each step, not just the edited one, because a write into
    // a block that is still shared would show up in another string.
    for (std::size_t k = 0; k < strings.size(); ++k) {
      ASSERT_EQ(std::string_view(strings[k]), models[k]) << "step " << step;
      ASSERT_EQ(strings[k].c_str()[models[k].size()], '\0');
      ASSERT_EQ(formOf(strings[k]) == Form::kSmall, lastByte(strings[k]) <= 23);
    }
  }
}

// The string takes over the block, so the test does not free it. The last argument is the
// allocated size, and one byte of it is kept for the terminator: size + 10 bytes give a capacity
// of size + 9. The form is medium for both sizes, even though 5 would fit inline and 300 would
// otherwise be large.
TEST(CvStringTest, AdoptsAMallocatedBlockWithoutCopying) {
  for (const std::size_t size : {5, 300}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<char*>(std::malloc(size + 10));
    std::memset(block, 'w', size);
    block[size] = '\0';
    cvstring adopted(AcquireMallocatedString(), block, size, size + 10);
    EXPECT_EQ(std::as_const(adopted).data(), block);
    EXPECT_EQ(formOf(adopted), Form::kMedium);
    EXPECT_EQ(adopted.capacity(), size + 9);
    // Twenty more characters exceed the spare room of nine, so the adopted block has to grow.
    adopted.append(std::string(20, 'v'));
    EXPECT_EQ(std::string_view(adopted), std::string(size, 'w') + std::string(20, 'v'));
  }
  // With no characters to keep, the result is an ordinary small string and not a medium one.
  cvstring empty(AcquireMallocatedString(), static_cast<char*>(std::malloc(8)), 0, 8);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(formOf(empty), Form::kSmall);
}

TEST(CvStringTest, OrdinaryStringOperations) {
  const cvstring s("hello world");
  EXPECT_EQ(s.find("world"), 6u);
  EXPECT_EQ(s.find('z'), cvstring::npos);
  EXPECT_EQ(s.rfind('o'), 7u);
  EXPECT_EQ(s.substr(6), "world");
  // The text has 11 characters, so 11 is the first index at() refuses, and 12 lies beyond the end
  // for substr.
  EXPECT_THROW((void)s.substr(12), std::out_of_range);
  EXPECT_THROW((void)s.at(11), std::out_of_range);
  EXPECT_EQ(s.at(4), 'o');
  EXPECT_EQ(s.front(), 'h');
  EXPECT_EQ(s.back(), 'd');
  EXPECT_TRUE(s == "hello world");
  EXPECT_TRUE("hello world" == s);
  EXPECT_TRUE(s < cvstring("hello x"));
  EXPECT_TRUE(s == std::string("hello world"));
  EXPECT_GT(s.compare("hello"), 0);
  EXPECT_EQ(cvstring("a") + "b" + cvstring("c"), "abc");
  EXPECT_EQ("x" + cvstring("y"), "xy");
  EXPECT_EQ(s.toStdString(), "hello world");
  std::ostringstream out;
  out << s;
  EXPECT_EQ(out.str(), "hello world");
  // Using the string as a set key needs a std::hash for it, and equal texts in separate objects
  // must hash alike for the lookup to succeed.
  std::unordered_set<cvstring> set{cvstring("a"), cvstring("b")};
  EXPECT_EQ(set.count(cvstring("a")), 1u);
  EXPECT_EQ(cvstring(3, 'z'), "zzz");
}

}  // namespace
}  // namespace corval
