/*
 * Tests exception_wrapper in its two forms: an object made in place by make_exception_wrapper, and
 * a std::exception_ptr obtained from a real throw. has_exception_ptr tells them apart, but type
 * lookup, what, copying and throwing must look the same to a caller, so several tests run the same
 * checks on both. The helper captured produces the pointer form. Sharing, emptiness after a move
 * and use from several threads are covered as well.
 */
#include "corval/ExceptionWrapper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "corval/ExceptionString.h"

namespace corval {
namespace test_errors {

// An exception class with a second base before std::exception, so that the
// std::exception subobject does not start at the object's address.
struct Tag {
  virtual ~Tag() = default;
  int tag = 7;
};

struct TaggedError : Tag, std::runtime_error {
  explicit TaggedError(const std::string& message) : std::runtime_error(message) {}
};

struct NotAnException {
  int code;
};

}  // namespace test_errors

namespace {

using test_errors::NotAnException;
using test_errors::TaggedError;

// Returns a wrapper in pointer form around whatever thrower throws, or an empty wrapper if it
// throws nothing.
exception_wrapper captured(auto thrower) {
  try {
    thrower();
  } catch (...) {
    return exception_wrapper::fromExceptionPtr(std::current_exception());
  }
  return exception_wrapper();
}

TEST(ExceptionWrapperTest, EmptyWrapper) {
  const exception_wrapper fromNothing;
  // Wrapping a null pointer must give the same state as default construction, so both go through
  // the same checks.
  const exception_wrapper fromEmptyPointer = exception_wrapper::fromExceptionPtr(nullptr);
  for (const exception_wrapper* ew : {&fromNothing, &fromEmptyPointer}) {
    EXPECT_FALSE(*ew);
    EXPECT_FALSE(ew->has_exception_ptr());
    // An empty wrapper reports void as its type, which no exception object can have.
    EXPECT_EQ(ew->type(), typeid(void));
    EXPECT_EQ(ew->get_exception(), nullptr);
    EXPECT_EQ(ew->get_exception<std::exception>(), nullptr);
    EXPECT_EQ(ew->what(), "");
    EXPECT_EQ(exceptionStr(*ew), "");
    EXPECT_EQ(ew->to_exception_ptr(), nullptr);
  }
}

TEST(ExceptionWrapperTest, WhatGivesDemangledClassNameAndMessage) {
  struct Case {
    exception_wrapper ew;
    const char* expected;
  };
  // TaggedError occurs once in each form to show that the text is the same. An empty message still
  // leaves the colon and the blank, while types without what() give the bare type name.
  const Case cases[] = {
      {make_exception_wrapper<std::logic_error>("x"), "std::logic_error: x"},
      {captured([] { throw std::runtime_error("disk on fire"); }),
       "std::runtime_error: disk on fire"},
      {make_exception_wrapper<TaggedError>("tagged"), "corval::test_errors::TaggedError: tagged"},
      {captured([] { throw TaggedError("thrown"); }), "corval::test_errors::TaggedError: thrown"},
      {captured([] { throw std::runtime_error(""); }), "std::runtime_error: "},
      {make_exception_wrapper<NotAnException>(NotAnException{3}),
       "corval::test_errors::NotAnException"},
      {captured([] { throw 42; }), "int"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ew.what(), c.expected);
    EXPECT_EQ(exceptionStr(c.ew), c.expected);
  }
}

TEST(ExceptionWrapperTest, MadeWrapperHoldsTheObjectWithoutThrowing) {
  exception_wrapper ew = make_exception_wrapper<std::logic_error>("x");
  EXPECT_TRUE(ew);
  // No exception_ptr exists yet, because the object was constructed in place and never thrown.
  EXPECT_FALSE(ew.has_exception_ptr());
  EXPECT_EQ(ew.type(), typeid(std::logic_error));
  ASSERT_NE(ew.get_exception(), nullptr);
  EXPECT_STREQ(ew.get_exception()->what(), "x");
  EXPECT_NE(ew.get_exception<std::logic_error>(), nullptr);
  EXPECT_EQ(ew.get_exception<std::runtime_error>(), nullptr);
  EXPECT_TRUE(ew.is_compatible_with<std::exception>());

  try {
    ew.throw_exception();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "x");
  } catch (...) {
    ADD_FAILURE() << "wrong type thrown";
  }
  // Throwing does not use up the wrapper, so it can be thrown a second time.
  EXPECT_THROW(ew.throw_exception(), std::exception);
}

TEST(ExceptionWrapperTest, TypeTestAdjustsToTheBaseInBothForms) {
  const exception_wrapper forms[] = {
      make_exception_wrapper<TaggedError>("both"),
      captured([] { throw TaggedError("both"); }),
  };
  for (const exception_wrapper& ew : forms) {
    // error gives the address of the whole object. The static_casts below compute where each base
    // lies in it, which exposes a lookup that returns the address unadjusted.
    const auto* error = ew.get_exception<TaggedError>();
    ASSERT_NE(error, nullptr);
    const auto* asRuntime = ew.get_exception<std::runtime_error>();
    const auto* asTag = ew.get_exception<test_errors::Tag>();
    ASSERT_NE(asRuntime, nullptr);
    ASSERT_NE(asTag, nullptr);
    EXPECT_EQ(asRuntime, static_cast<const std::runtime_error*>(error));
    EXPECT_EQ(asTag, static_cast<const test_errors::Tag*>(error));
    // Reading the member shows that the pointer really reaches the Tag part.
    EXPECT_EQ(asTag->tag, 7);
    EXPECT_EQ(ew.get_exception(), static_cast<const std::exception*>(error));
    EXPECT_EQ(ew.get_exception<std::logic_error>(), nullptr);
    EXPECT_EQ(ew.get_exception<int>(), nullptr);

    bool called = false;
    // with_exception calls the function and returns true only on a type match, and the reference
    // it passes is already adjusted to the base.
    EXPECT_TRUE(ew.with_exception<std::runtime_error>([&](const std::runtime_error& e) {
      called = true;
      EXPECT_STREQ(e.what(), "both");
    }));
    EXPECT_TRUE(called);
    EXPECT_FALSE(ew.with_exception<std::logic_error>([](const std::logic_error&) {}));
  }
}

TEST(ExceptionWrapperTest, OtherClassesAreHeldThroughAnExceptionPointer) {
  const exception_wrapper ew = make_exception_wrapper<NotAnException>(NotAnException{3});
  // A class not derived from std::exception takes the pointer form even when made directly, so the
  // plain get_exception has nothing to return but the typed one finds the object.
  EXPECT_TRUE(ew.has_exception_ptr());
  EXPECT_EQ(ew.type(), typeid(NotAnException));
  EXPECT_EQ(ew.get_exception(), nullptr);
  ASSERT_NE(ew.get_exception<NotAnException>(), nullptr);
  EXPECT_EQ(ew.get_exception<NotAnException>()->code, 3);
  try {
    ew.throw_exception();
  } catch (const NotAnException& e) {
    EXPECT_EQ(e.code, 3);
  }
}

TEST(ExceptionWrapperTest, CopiesShareAndMovesEmpty) {
  exception_wrapper original = make_exception_wrapper<std::runtime_error>("shared");
  exception_wrapper copy = original;
  // Equal addresses show that a copy shares the exception object rather than cloning it.
  EXPECT_EQ(copy.get_exception(), original.get_exception());

  exception_wrapper moved = std::move(original);
  EXPECT_FALSE(original);  // NOLINT: a moved-from wrapper is empty by contract
  EXPECT_EQ(moved.get_exception(), copy.get_exception());

  exception_wrapper viaPointer = captured([] { throw std::out_of_range("range"); });
  exception_wrapper pointerCopy(viaPointer);
  EXPECT_EQ(pointerCopy.get_exception(), viaPointer.get_exception());
  exception_wrapper pointerMoved(std::move(viaPointer));
  EXPECT_FALSE(viaPointer);  // NOLINT: empty by contract
  EXPECT_TRUE(pointerMoved.has_exception_ptr());

  // This assignment changes the form: copy gives up its share of the made object and takes the
  // pointer instead.
  copy = pointerMoved;
  EXPECT_TRUE(copy.has_exception_ptr());
  EXPECT_EQ(copy.what(), "std::out_of_range: range");
  copy = exception_wrapper();
  EXPECT_FALSE(copy);

  // The two wrappers are in different forms here, so swap has to exchange the form along with the
  // contents.
  swap(moved, pointerMoved);
  EXPECT_EQ(moved.what(), "std::out_of_range: range");
  EXPECT_EQ(pointerMoved.what(), "std::runtime_error: shared");
}

TEST(ExceptionWrapperTest, ToExceptionPtrRethrowsTheSameException) {
  const exception_wrapper made = make_exception_wrapper<std::invalid_argument>("arg");
  const std::exception_ptr fromMade = made.to_exception_ptr();
  // The pointer made on request keeps the concrete class, so a handler for std::invalid_argument
  // still matches after the rethrow.
  EXPECT_EQ(exception_ptr_get_type(fromMade), &typeid(std::invalid_argument));
  EXPECT_THROW(std::rethrow_exception(fromMade), std::invalid_argument);

  const exception_wrapper viaPointer = captured([] { throw std::invalid_argument("p"); });
  // Both calls must return the same exception object, since exception pointers are equal only
  // then.
  EXPECT_EQ(viaPointer.to_exception_ptr(), viaPointer.to_exception_ptr());
}

TEST(ExceptionWrapperTest, CopiesMayLiveOnOtherThreads) {
  exception_wrapper ew = make_exception_wrapper<std::runtime_error>("across");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread owns a copy, so only the exception underneath is shared. The inner copies take
    // and drop ownership at the same time in four threads, which the ownership count must
    // withstand.
    threads.emplace_back([copy = ew] {
      for (int j = 0; j < 1000; ++j) {
        exception_wrapper again = copy;
        EXPECT_EQ(again.what(), "std::runtime_error: across");
      }
    });
  }
  // A thread must be joined before the vector is destroyed, as destroying a joinable std::thread
  // terminates the program.
  for (std::thread& t : threads) {
    t.join();
  }
}

TEST(ExceptionWrapperDeathTest, ThrowingAnEmptyWrapperTerminates) {
  // The threadsafe style starts the test binary anew for the dying child, instead of going on
  // after a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(exception_wrapper().throw_exception(),
               "Cannot use `throw_exception` with an empty corval::exception_wrapper");
}

}  // namespace
}  // namespace corval
