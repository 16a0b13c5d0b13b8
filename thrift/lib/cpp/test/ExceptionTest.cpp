/*
 * Pins the texts, type codes and errno values of the Thrift exception classes, and the formatting
 * done by the global output object. Small helpers build exceptions from plain integers, so
 * table-driven tests can also use codes that have no enumerator. Further tests check copying,
 * catching through base classes and rethrowing from a wrapper. The output tests redirect the
 * process-wide output function into a string for the length of one test, so their fixture must
 * restore the old function afterwards.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "corval/ExceptionWrapper.h"
#include "thrift/lib/cpp/BadFieldAccess.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/TOutput.h"
#include "thrift/lib/cpp/Thrift.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift {
namespace {

using protocol::TProtocolException;
using transport::TTransportException;

// Takes an int so that tables can hold codes outside the enum, such as 16 or -1. The empty default
// message makes `what()` fall back on the text of the type.
TApplicationException appException(int type, const std::string& message = "") {
  return TApplicationException(static_cast<TApplicationException::TApplicationExceptionType>(type),
                               message);
}

TTransportException transportException(int type, const std::string& message = "") {
  return TTransportException(static_cast<TTransportException::TTransportExceptionType>(type),
                             message);
}

// Uses the constructor without a message, so `what()` has to supply the fixed text of the code.
TProtocolException protocolException(int type) {
  return TProtocolException(static_cast<TProtocolException::TProtocolExceptionType>(type));
}

TEST(ExceptionTest, BaseTexts) {
  EXPECT_STREQ("Unknown exception", TException().what());
  EXPECT_STREQ("Default TLibraryException.", TLibraryException().what());
  EXPECT_STREQ("boom", TLibraryException("boom").what());
  // The system text comes from `strerror` because its wording depends on the platform; the
  // separator is a colon and a space.
  EXPECT_EQ(std::string("open: ") + std::strerror(ENOENT),
            TLibraryException("open", ENOENT).what());
  EXPECT_STREQ("accessing unset optional value", bad_field_access().what());
  EXPECT_THROW(throw_bad_field_access(), bad_field_access);
}

TEST(ExceptionTest, ApplicationExceptionTypeTexts) {
  // The last two rows lie just outside the valid range 0 to 15, one on each side, and share one
  // text without the number.
  const struct {
    int type;
    const char* text;
  } cases[] = {
      {0, "TApplicationException: Unknown application exception"},
      {1, "TApplicationException: Unknown method"},
      {2, "TApplicationException: Invalid message type"},
      {3, "TApplicationException: Wrong method name"},
      {4, "TApplicationException: Bad sequence identifier"},
      {5, "TApplicationException: Missing result"},
      {6, "TApplicationException: Internal error"},
      {7, "TApplicationException: Protocol error"},
      {8, "TApplicationException: Invalid transform"},
      {9, "TApplicationException: Invalid protocol"},
      {10, "TApplicationException: Unsupported client type"},
      {11, "TApplicationException: Loadshedding"},
      {12, "TApplicationException: Timeout"},
      {13, "TApplicationException: Injected failure"},
      {14, "TApplicationException: Checksum mismatch"},
      {15, "TApplicationException: interruption"},
      {16, "TApplicationException: (Invalid exception type)"},
      {-1, "TApplicationException: (Invalid exception type)"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.text, appException(c.type).what()) << c.type;
    // A message of its own replaces the type text completely, prefix included, even when the code
    // is invalid.
    EXPECT_STREQ("own text", appException(c.type, "own text").what()) << c.type;
  }
  TApplicationException fromMessage("just a message");
  // Without an explicit code the type is `UNKNOWN`.
  EXPECT_EQ(TApplicationException::UNKNOWN, fromMessage.getType());
  EXPECT_STREQ("just a message", fromMessage.what());
}

TEST(ExceptionTest, TransportExceptionTypeTexts) {
  // The index is the type code, so the order of the entries matters. Code 14 lies inside the range
  // but has no text of its own, and its text does not include the number, unlike codes beyond the
  // range.
  const char* texts[] = {
      "TTransportException: Unknown transport exception",
      "TTransportException: Transport not open",
      "TTransportException: Transport already open",
      "TTransportException: Timed out",
      "TTransportException: End of file",
      "TTransportException: Interrupted",
      "TTransportException: Invalid arguments",
      "TTransportException: Corrupted Data",
      "TTransportException: Internal error",
      "TTransportException: Not supported",
      "TTransportException: Invalid state",
      "TTransportException: Invalid frame size",
      "TTransportException: SSL error",
      "TTransportException: Could not bind",
      "TTransportException: (Invalid exception type)",
      "TTransportException: Network Error",
      "TTransportException: Early data rejected",
      "TTransportException: Streaming contract violation",
  };
  // The bound must equal the number of texts above, since `texts[type]` is not checked.
  for (int type = 0; type < 18; ++type) {
    TTransportException e = transportException(type);
    EXPECT_STREQ(texts[type], e.what()) << type;
    EXPECT_EQ(type, e.getType());
    EXPECT_EQ(0, e.getErrno());
    EXPECT_EQ(0u, e.getOptions());
  }
}

TEST(ExceptionTest, TransportExceptionOutOfRangeTypeStoresItsNumber) {
  // 18 is the first code past the table. From there on, and below zero, the text includes the
  // number, so it differs for each code.
  EXPECT_STREQ("TTransportException: (Invalid exception type '18')", transportException(18).what());
  EXPECT_STREQ("TTransportException: (Invalid exception type '42')", transportException(42).what());
  EXPECT_STREQ("TTransportException: (Invalid exception type '-3')", transportException(-3).what());
  // A given message takes precedence, and the invalid number then does not appear.
  EXPECT_STREQ("given", transportException(18, "given").what());
  EXPECT_STREQ("given", transportException(-3, "given").what());
}

TEST(ExceptionTest, TransportExceptionErrno) {
  // An errno of 0 means there is no system error, so nothing is appended to the message.
  TTransportException noErrno(TTransportException::END_OF_FILE, "read", 0);
  EXPECT_STREQ("read", noErrno.what());
  EXPECT_EQ(0, noErrno.getErrno());

  TTransportException withErrno(TTransportException::END_OF_FILE, "read", ECONNRESET);
  EXPECT_EQ(std::string("read: ") + std::strerror(ECONNRESET), withErrno.what());
  EXPECT_EQ(ECONNRESET, withErrno.getErrno());

  // Combines all three cases: the empty message is first replaced by the numbered type text, and
  // the errno text is then appended to that.
  TTransportException invalidType(static_cast<TTransportException::TTransportExceptionType>(20), "",
                                  EPIPE);
  EXPECT_EQ(
      std::string("TTransportException: (Invalid exception type '20'): ") + std::strerror(EPIPE),
      invalidType.what());
}

TEST(ExceptionTest, ProtocolExceptionTypeTexts) {
  const char* texts[] = {
      "TProtocolException: Unknown protocol exception",
      "TProtocolException: Invalid data",
      "TProtocolException: Negative size",
      "TProtocolException: Exceeded size limit",
      "TProtocolException: Invalid version",
      "TProtocolException: Not implemented",
      "TProtocolException: Missing required field",
      "TProtocolException: Checksum mismatch",
  };
  for (int type = 0; type < 8; ++type) {
    EXPECT_STREQ(texts[type], protocolException(type).what()) << type;
  }
  // 8 and -1 border the valid range 0 to 7, and here the number is not part of the text.
  EXPECT_STREQ("TProtocolException: (Invalid exception type)", protocolException(8).what());
  EXPECT_STREQ("TProtocolException: (Invalid exception type)", protocolException(-1).what());
}

TEST(ExceptionTest, CopiesKeepEveryField) {
  // Type, errno and message all differ from their defaults, so a field lost in copying would show.
  TTransportException original(TTransportException::TIMED_OUT, "slow", ETIMEDOUT);
  TTransportException copy = original;
  EXPECT_STREQ(original.what(), copy.what());
  EXPECT_EQ(original.getType(), copy.getType());
  EXPECT_EQ(original.getErrno(), copy.getErrno());
  EXPECT_EQ(original.getOptions(), copy.getOptions());

  // Has no message, so the copy must arrive at the text through its type code.
  TApplicationException app = appException(12);
  TApplicationException appCopy = app;
  EXPECT_EQ(12, appCopy.getType());
  EXPECT_STREQ("TApplicationException: Timeout", appCopy.what());

  TProtocolException protocolCopy = TProtocolException(TProtocolException::BAD_VERSION, "v");
  EXPECT_EQ(TProtocolException::BAD_VERSION, protocolCopy.getType());
  EXPECT_STREQ("v", protocolCopy.what());
}

TEST(ExceptionTest, CaughtThroughEveryBase) {
  auto thrower = [] { throw TTransportException(TTransportException::NOT_OPEN, "x"); };
  EXPECT_THROW(thrower(), TTransportException);
  EXPECT_THROW(thrower(), TLibraryException);
  EXPECT_THROW(thrower(), TException);
  EXPECT_THROW(thrower(), std::exception);
  try {
    thrower();
  } catch (const std::exception& e) {
    // The call through the standard base must reach the overriding `what()` and return the
    // message.
    EXPECT_STREQ("x", e.what());
  }
}

TEST(ExceptionTest, WrappedExceptionRethrowsWithItsOwnType) {
  // Builds the exception from its constructor arguments. The wrapper keeps it after each throw, so
  // it can be thrown repeatedly below and still be inspected afterwards.
  corval::exception_wrapper wrapped = corval::make_exception_wrapper<TTransportException>(
      TTransportException::END_OF_FILE, "closed", EPIPE);
  auto rethrow = [&] { wrapped.throw_exception(); };
  EXPECT_THROW(rethrow(), TTransportException);
  EXPECT_THROW(rethrow(), TLibraryException);
  EXPECT_THROW(rethrow(), TException);
  EXPECT_THROW(rethrow(), std::exception);
  try {
    rethrow();
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::END_OF_FILE, e.getType());
    EXPECT_EQ(EPIPE, e.getErrno());
  }
  // Lookup by a base class finds the derived exception, and `what()` still gives the derived text
  // with the errno part.
  const auto* held = wrapped.get_exception<TLibraryException>();
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(std::string("closed: ") + std::strerror(EPIPE), held->what());

  corval::exception_wrapper app =
      corval::make_exception_wrapper<TApplicationException>(TApplicationException::TIMEOUT, "");
  EXPECT_NE(nullptr, app.get_exception<TException>());
  // An application exception derives from `TException` but not from `TLibraryException`, so asking
  // for the latter gives null.
  EXPECT_EQ(nullptr, app.get_exception<TLibraryException>());
  EXPECT_THROW(app.throw_exception(), TApplicationException);
}

TEST(ExceptionTest, ProtocolThrowHelpers) {
  // Lambdas without captures convert to plain function pointers, which lets the helper that takes
  // an argument share a table with those that take none. Its value 200 must appear in the text as
  // a number, not as a character.
  const struct {
    void (*thrower)();
    TProtocolException::TProtocolExceptionType type;
    const char* text;
  } cases[] = {
      {[] { TProtocolException::throwExceededSizeLimit(); }, TProtocolException::SIZE_LIMIT,
       "TProtocolException: Exceeded size limit"},
      {[] { TProtocolException::throwNegativeSize(); }, TProtocolException::NEGATIVE_SIZE,
       "TProtocolException: Negative size"},
      {[] { TProtocolException::throwUnionMissingStop(); }, TProtocolException::INVALID_DATA,
       "missing stop marker to terminate a union"},
      {[] { TProtocolException::throwReportedTypeMismatch(); }, TProtocolException::INVALID_DATA,
       "The reported type of thrift element does not match the serialized type"},
      {[] { TProtocolException::throwCorruptedFieldStream(); }, TProtocolException::INVALID_DATA,
       "The field stream contains corrupted data"},
      {[] { TProtocolException::throwBoolValueOutOfRange(200); }, TProtocolException::INVALID_DATA,
       "Attempt to interpret value 200 as bool, probably the data is corrupted"},
  };
  for (const auto& c : cases) {
    try {
      c.thrower();
      // Reports a helper that returned without ending the loop, so the remaining cases still run.
      ADD_FAILURE() << "did not throw: " << c.text;
    } catch (const TProtocolException& e) {
      EXPECT_EQ(c.type, e.getType());
      EXPECT_STREQ(c.text, e.what());
    }
  }
}

// The output function is a plain function pointer and cannot carry state, so it finds the target
// string through this global. It is non-null only between `SetUp` and `TearDown`.
std::string* capturedOutput = nullptr;

// Overwrites the previous text, so a test must check each message before printing the next.
void captureOutput(const char* message) { *capturedOutput = message; }

class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    capturedOutput = &captured_;
    // Must be saved before the replacement below, or `TearDown` would reinstall `captureOutput`,
    // which would then write through a null pointer.
    saved_ = GlobalOutput.outputFunction();
    GlobalOutput.setOutputFunction(&captureOutput);
  }
  void TearDown() override {
    GlobalOutput.setOutputFunction(saved_);
    capturedOutput = nullptr;
  }

  std::string captured_;
  TOutput::OutputFunction saved_ = nullptr;
};

TEST_F(OutputTest, PrintfPassesWholeTextOnBothSidesOfTheStackBuffer) {
  // The lengths cluster around 256: with its terminating null, a text of 255 characters takes
  // exactly 256 bytes and one of 256 takes 257. The length 5000 is far beyond that, and no text
  // may be cut short.
  for (std::size_t length : {0u, 1u, 254u, 255u, 256u, 257u, 5000u}) {
    std::string text(length, 'a');
    GlobalOutput.printf("%s", text.c_str());
    EXPECT_EQ(text, captured_) << length;
  }
  GlobalOutput.printf("%d-%s", 7, "x");
  EXPECT_EQ("7-x", captured_);
}

TEST_F(OutputTest, PerrorAppendsErrnoTextWithoutSeparator) {
  GlobalOutput.perror("open failed", ENOENT);
  // There is no colon between the parts, unlike in the exception texts, so a caller has to put any
  // separator into the message.
  EXPECT_EQ(std::string("open failed") + std::strerror(ENOENT), captured_);
}

TEST(OutputErrnoTest, StrerrorKeepsErrnoAndNamesUnknownErrors) {
  // Set to a value other than the one looked up, so that a change made by `strerror_s` would be
  // noticed.
  errno = EAGAIN;
  EXPECT_EQ(std::strerror(EINVAL), TOutput::strerror_s(EINVAL));
  EXPECT_EQ(EAGAIN, errno);
  EXPECT_EQ("Unknown error 99999", TOutput::strerror_s(99999));
}

}  // namespace
}  // namespace apache::thrift
