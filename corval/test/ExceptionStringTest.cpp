/*
 * Checks the text exceptionStr makes from an exception reference or a std::exception_ptr, and the
 * readable type names demangle supplies.
 */
#include "corval/ExceptionString.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "corval/Demangle.h"

namespace corval {
namespace {

struct PlainValue {};

// Runs thrower and returns whatever it threw, of any type, or a null pointer if it returned
// normally.
std::exception_ptr captured(auto thrower) {
  try {
    thrower();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(ExceptionStringTest, DescribesExceptionsByDynamicType) {
  const std::out_of_range error("past the end");
  const std::exception& asBase = error;
  // The name comes from the dynamic type, although the argument is a reference to std::exception.
  EXPECT_EQ(exceptionStr(asBase), "std::out_of_range: past the end");
  EXPECT_EQ(exceptionStr(std::runtime_error("")), "std::runtime_error: ");
}

TEST(ExceptionStringTest, DescribesCapturedExceptions) {
  EXPECT_EQ(exceptionStr(captured([] { throw std::logic_error("bad"); })), "std::logic_error: bad");
  // A type not derived from std::exception has no message, so the text is the type name alone,
  // without a colon.
  EXPECT_EQ(exceptionStr(captured([] { throw PlainValue(); })),
            "corval::(anonymous namespace)::PlainValue");
  EXPECT_EQ(exceptionStr(captured([] { throw 3.5; })), "double");
  EXPECT_EQ(exceptionStr(std::exception_ptr()), "<unknown exception>");
}

TEST(ExceptionStringTest, DemangleGivesReadableTypeNames) {
  EXPECT_EQ(demangle(typeid(int)), "int");
  EXPECT_EQ(demangle(typeid(std::map<int, PlainValue>)),
            "std::map<int, corval::(anonymous namespace)::PlainValue, std::less<int>, "
            "std::allocator<std::pair<int const, corval::(anonymous namespace)::PlainValue> > >");
  // Text that is not a mangled name comes back unchanged, and a null pointer gives an empty
  // string.
  EXPECT_EQ(demangle("not a mangled name"), "not a mangled name");
  EXPECT_EQ(demangle(static_cast<const char*>(nullptr)), "");
}

}  // namespace
}  // namespace corval
