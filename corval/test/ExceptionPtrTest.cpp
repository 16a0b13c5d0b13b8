/*
 * Checks the two functions that look inside a std::exception_ptr: one returns the type thrown, the
 * other the address of the object, adjusted to a requested type. The helper thrown throws a value
 * and hands back the captured pointer, with the object's address if asked, so the tests can
 * compare addresses as well as contents.
 */
#include "corval/ExceptionPtr.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace corval {
namespace {

struct First {
  virtual ~First() = default;
  long first = 1;
};

struct Second {
  virtual ~Second() = default;
  long second = 2;
};

// Both bases have data and a virtual table, so Second lies at a nonzero offset and a lookup must
// adjust the address.
struct Both : First, Second {};

struct PrivateBase : private Second {};

struct Left : std::exception {};
struct Right : std::exception {};
// Contains two std::exception subobjects, so a conversion to std::exception is ambiguous.
struct Ambiguous : Left, Right {};

// The address put in seenAt stays valid only while the returned pointer or a copy of it keeps the
// exception alive.
template <typename T>
std::exception_ptr thrown(T value, const void** seenAt = nullptr) {
  try {
    throw value;
  } catch (T& caught) {
    if (seenAt != nullptr) {
      *seenAt = &caught;
    }
    return std::current_exception();
  }
}

TEST(ExceptionPtrTest, EmptyPointerHasNoTypeOrObject) {
  const std::exception_ptr empty;
  EXPECT_EQ(exception_ptr_get_type(empty), nullptr);
  EXPECT_EQ(exception_ptr_get_object(empty, nullptr), nullptr);
  EXPECT_EQ(exception_ptr_get_object<std::exception>(empty), nullptr);
}

TEST(ExceptionPtrTest, TypeAndObjectAreTheThrownOnes) {
  const void* seenAt = nullptr;
  const std::exception_ptr ptr = thrown(std::runtime_error("r"), &seenAt);
  EXPECT_EQ(exception_ptr_get_type(ptr), &typeid(std::runtime_error));
  // A null target type asks for the thrown object itself, without any conversion.
  EXPECT_EQ(exception_ptr_get_object(ptr, nullptr), seenAt);
  EXPECT_EQ(exception_ptr_get_object<std::runtime_error>(ptr), seenAt);
  auto* asException = exception_ptr_get_object<std::exception>(ptr);
  ASSERT_NE(asException, nullptr);
  EXPECT_STREQ(asException->what(), "r");

  const std::exception_ptr ofInt = thrown(5);
  EXPECT_EQ(exception_ptr_get_type(ofInt), &typeid(int));
  EXPECT_EQ(*exception_ptr_get_object<int>(ofInt), 5);
  // An int is not converted to long, just as a handler for long would not catch it.
  EXPECT_EQ(exception_ptr_get_object<long>(ofInt), nullptr);
}

TEST(ExceptionPtrTest, BasesAreFoundLikeACatchClauseWould) {
  const void* seenAt = nullptr;
  const std::exception_ptr ptr = thrown(Both(), &seenAt);
  const Both* both = static_cast<const Both*>(seenAt);

  Second* second = exception_ptr_get_object<Second>(ptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, static_cast<const Second*>(both));
  EXPECT_NE(static_cast<const void*>(second), seenAt) << "the address is adjusted to the base";
  EXPECT_EQ(second->second, 2);
  EXPECT_EQ(exception_ptr_get_object<First>(ptr), static_cast<const First*>(both));
  EXPECT_EQ(exception_ptr_get_object<std::exception>(ptr), nullptr);

  // A private or ambiguous base is no match, while Left occurs once and is found. Each temporary
  // pointer dies with its statement, so only nullness is tested.
  EXPECT_EQ(exception_ptr_get_object<Second>(thrown(PrivateBase())), nullptr);
  EXPECT_EQ(exception_ptr_get_object<std::exception>(thrown(Ambiguous())), nullptr);
  EXPECT_NE(exception_ptr_get_object<Left>(thrown(Ambiguous())), nullptr);
}

TEST(ExceptionPtrTest, ThrownPointersMatchOnlyTheirOwnType) {
  static Both target;
  const std::exception_ptr ptr = thrown(&target);
  EXPECT_EQ(exception_ptr_get_type(ptr), &typeid(Both*));
  Both** held = exception_ptr_get_object<Both*>(ptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, &target);
  // A handler for First* would catch a Both*, but this lookup applies no pointer conversions.
  EXPECT_EQ(exception_ptr_get_object<First*>(ptr), nullptr);
}

}  // namespace
}  // namespace corval
