/*
 * Exercises the conversions between text and integers, floating-point numbers and bools, along
 * with the result and error types they return. The readers take a pointer to a view, move it past
 * what they consumed and give back either a value or a ConversionCode, so the reader tables state
 * value, code and leftover text for each input. Integer reading is also compared with
 * std::from_chars, over a run of consecutive values and over random texts. On top of the readers
 * sit to and tryTo, which accept nothing but whitespace after the value and report the same
 * failure as an exception or as a returned code.
 */
#include "corval/Conv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "corval/lang/ThrowHelpers.h"

namespace corval {
namespace {

// The text in a heap block of exactly its size, with no terminator, so that
// AddressSanitizer reports any read past its end.
class ExactText {
 public:
  // A text of size zero skips the copy, because its data pointer may be null and memcpy does not
  // allow a null source even for zero bytes.
  explicit ExactText(std::string_view text) : size_(text.size()), data_(new char[text.size()]) {
    if (size_ != 0) {
      std::memcpy(data_.get(), text.data(), size_);
    }
  }
  // The piece points into this object's block, so the ExactText has to outlive each view taken
  // from it.
  StringPiece piece() const { return StringPiece(data_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// One row of an integer reader table. On a failure row value and rest are placeholders that no
// check looks at, since a failed read yields no value and leaves the view as it was.
template <class T>
struct ReadCase {
  const char* input;
  ConversionCode code;  // SUCCESS when a value is expected
  T value;
  const char* rest;  // what the reader leaves in the view on success
};

// Runs each row through str_to_integral<T> and checks the outcome together with the state of the
// view. The ASSERT macros return from this function, so the first wrong outcome ends the whole
// table, while a wrong value or leftover only records a failure and lets the next row run.
template <class T>
void checkIntegerCases(std::initializer_list<ReadCase<T>> cases) {
  for (const auto& c : cases) {
    // The trace names the input in each failure message, as the checks below are shared by all
    // rows and their own location does not tell the rows apart.
    SCOPED_TRACE(std::string("input \"") + c.input + "\"");
    ExactText text(c.input);
    StringPiece view = text.piece();
    auto result = str_to_integral<T>(&view);
    if (c.code == ConversionCode::SUCCESS) {
      ASSERT_TRUE(result.hasValue()) << static_cast<int>(result.error());
      EXPECT_EQ(c.value, *result);
      EXPECT_EQ(std::string(c.rest), view.str());
    } else {
      ASSERT_TRUE(result.hasError());
      EXPECT_EQ(c.code, result.error());
      // A fresh piece spans the whole block, so a reader that had already stepped over leading
      // spaces or a sign before failing would show up as a difference here.
      EXPECT_EQ(text.piece(), view) << "a failed read leaves the view alone";
    }
  }
}

using C = ConversionCode;

// Zero counts as one digit. For each k the loop checks both sides of the step: with k = 3, 999 has
// 3 digits and 1000 has 4. It stops at 19 because 10^19 still fits in 64 bits and 10^20 does not.
TEST(Digits10, CountsAtEveryPowerOfTen) {
  EXPECT_EQ(1u, digits10(0));
  std::uint64_t power = 1;
  for (std::size_t k = 1; k <= 19; ++k) {
    power *= 10;
    EXPECT_EQ(k, digits10(power - 1)) << power - 1;
    EXPECT_EQ(k + 1, digits10(power)) << power;
  }
  EXPECT_EQ(19u, digits10(9999999999999999999ULL));
  EXPECT_EQ(20u, digits10(10000000000000000000ULL));
  EXPECT_EQ(20u, digits10(std::numeric_limits<std::uint64_t>::max()));
  // Neighbours of the powers of two are where a digit count derived from the bit length would
  // change. Bit 0 gives 0, 1 and 2, and for bit 63 the largest value is 2^63 + 1, so nothing
  // wraps.
  for (int bit = 0; bit < 64; ++bit) {
    for (std::uint64_t v : {(1ULL << bit) - 1, 1ULL << bit, (1ULL << bit) + 1}) {
      EXPECT_EQ(std::to_string(v).size(), digits10(v)) << v;
    }
  }
}

TEST(Uint64ToBufferUnsafe, WritesExactlyTheDigits) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> values = {0,  7,  100,
                                       99, 10, std::numeric_limits<std::uint64_t>::max()};
  for (int i = 0; i < 2000; ++i) {
    // The random right shift spreads the values over all digit counts. Without it almost all of
    // them would have 19 or 20 digits and short numbers would hardly be tried.
    values.push_back(rng() >> (rng() % 64));
  }
  for (std::uint64_t v : values) {
    // The longest value has 20 digits, so buffer[n] is at most buffer[20] and stays inside the 24
    // bytes. The '#' fill makes a write just past the digits visible.
    char buffer[24];
    std::memset(buffer, '#', sizeof(buffer));
    const std::size_t n = uint64ToBufferUnsafe(v, buffer);
    EXPECT_EQ(std::to_string(v), std::string(buffer, n));
    EXPECT_EQ('#', buffer[n]) << "no terminator, nothing past the digits";
  }
}

// The two pointers bound a half-open range and the result is the number of characters written.
// Zero can stand for "does not fit" because even the value 0 takes one character.
TEST(ToAsciiDecimal, ReportsShortBuffers) {
  char buffer[20];
  EXPECT_EQ(1u, to_ascii_decimal(buffer, buffer + 20, 0));
  EXPECT_EQ('0', buffer[0]);
  EXPECT_EQ(20u, to_ascii_decimal(buffer, buffer + 20, std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ("18446744073709551615", std::string(buffer, 20));

  // The successful calls above left digits in the buffer, so it is filled again before checking
  // that failures write nothing. The three failures are a 20-digit value in 19 bytes, a range
  // whose end lies before its start, and an empty range.
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(0u, to_ascii_decimal(buffer, buffer + 19, 10000000000000000000ULL));
  EXPECT_EQ(0u, to_ascii_decimal(buffer + 5, buffer + 4, 1));
  EXPECT_EQ(0u, to_ascii_decimal(buffer, buffer, 1));
  EXPECT_EQ(std::string(20, '#'), std::string(buffer, 20)) << "nothing written on failure";
}

// Covers both limits and their outer neighbours, then zeros, whitespace and signs. Leading zeros
// do not count towards overflow, however many there are. The failure code depends on how far the
// text got: nothing but whitespace is EMPTY_INPUT_STRING, a sign with nothing after it is
// NO_DIGITS, a wrong first character is INVALID_LEADING_CHAR, and a wrong character after a sign
// is NON_DIGIT_CHAR.
TEST(StrToIntegral, SignedThirtyTwoBit) {
  checkIntegerCases<std::int32_t>({
      {"-2147483648", C::SUCCESS, std::numeric_limits<std::int32_t>::min(), ""},
      {"2147483647", C::SUCCESS, 2147483647, ""},
      {"-2147483649", C::NEGATIVE_OVERFLOW, 0, ""},
      {"2147483648", C::POSITIVE_OVERFLOW, 0, ""},
      {"-99999999999", C::NEGATIVE_OVERFLOW, 0, ""},
      {"99999999999", C::POSITIVE_OVERFLOW, 0, ""},
      {"00000000000000000042", C::SUCCESS, 42, ""},
      {"-0000000000000002147483648", C::SUCCESS, std::numeric_limits<std::int32_t>::min(), ""},
      {"0000000000", C::SUCCESS, 0, ""},
      {"-0", C::SUCCESS, 0, ""},
      {"+17", C::SUCCESS, 17, ""},
      {" \t\n\v\f\r12 x", C::SUCCESS, 12, " x"},
      {"12.5", C::SUCCESS, 12, ".5"},
      {"", C::EMPTY_INPUT_STRING, 0, ""},
      {"   ", C::EMPTY_INPUT_STRING, 0, ""},
      {"-", C::NO_DIGITS, 0, ""},
      {"  +", C::NO_DIGITS, 0, ""},
      {"a1", C::INVALID_LEADING_CHAR, 0, ""},
      {".5", C::INVALID_LEADING_CHAR, 0, ""},
      {"-a", C::NON_DIGIT_CHAR, 0, ""},
      {"+-1", C::NON_DIGIT_CHAR, 0, ""},
      {"- 1", C::NON_DIGIT_CHAR, 0, ""},
  });
}

// Unsigned types take no sign at all, not even '+', and a wrong first character gives
// NON_DIGIT_CHAR where signed types give INVALID_LEADING_CHAR. The overflow rows have as many
// digits as the maximum, 20, or one more, so both the value and the length have to be judged.
TEST(StrToIntegral, UnsignedSixtyFourBit) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  checkIntegerCases<std::uint64_t>({
      {"18446744073709551615", C::SUCCESS, kMax, ""},
      {"0000018446744073709551615", C::SUCCESS, kMax, ""},
      {"18446744073709551616", C::POSITIVE_OVERFLOW, 0, ""},
      {"99999999999999999999", C::POSITIVE_OVERFLOW, 0, ""},
      {"100000000000000000000", C::POSITIVE_OVERFLOW, 0, ""},
      {"9999999999999999999", C::SUCCESS, 9999999999999999999ULL, ""},
      {"+5", C::NON_DIGIT_CHAR, 0, ""},
      {"-5", C::NON_DIGIT_CHAR, 0, ""},
      {"x", C::NON_DIGIT_CHAR, 0, ""},
      {"", C::EMPTY_INPUT_STRING, 0, ""},
  });
}

TEST(StrToIntegral, OtherWidths) {
  // 256 has as many digits as the maximum and 1000 has one more, while the extra zero in 0255 must
  // not be taken for a fourth significant digit.
  checkIntegerCases<std::uint8_t>({
      {"255", C::SUCCESS, 255, ""},
      {"0255", C::SUCCESS, 255, ""},
      {"256", C::POSITIVE_OVERFLOW, 0, ""},
      {"1000", C::POSITIVE_OVERFLOW, 0, ""},
  });
  // The last row is -2^64. Its magnitude wraps to 0 in 64 unsigned bits, so an unchecked sum would
  // read it as a valid zero.
  checkIntegerCases<std::int64_t>({
      {"-9223372036854775808", C::SUCCESS, std::numeric_limits<std::int64_t>::min(), ""},
      {"9223372036854775807", C::SUCCESS, std::numeric_limits<std::int64_t>::max(), ""},
      {"-9223372036854775809", C::NEGATIVE_OVERFLOW, 0, ""},
      {"9223372036854775808", C::POSITIVE_OVERFLOW, 0, ""},
      {"-18446744073709551616", C::NEGATIVE_OVERFLOW, 0, ""},
  });
  checkIntegerCases<std::uint32_t>({
      {"4294967295", C::SUCCESS, 4294967295u, ""},
      {"4294967296", C::POSITIVE_OVERFLOW, 0, ""},
  });
}

// Every 16-bit value and its neighbours outside the range read as from_chars
// reads them.
TEST(StrToIntegral, AgreesWithFromCharsOnEveryShortValue) {
  // The range passes both ends of int16_t, -32768 and 32767, and also goes beyond 65535, where
  // truncation to 16 bits would turn 65536 into 0.
  for (int v = -40000; v <= 70000; ++v) {
    const std::string text = std::to_string(v);
    StringPiece view(text);
    auto ours = str_to_integral<std::int16_t>(&view);
    std::int16_t theirs = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), theirs);
    ASSERT_EQ(ec == std::errc(), ours.hasValue()) << text;
    if (ours.hasValue()) {
      ASSERT_EQ(theirs, *ours) << text;
    } else {
      // from_chars has a single out-of-range error for both directions, so the expected code is
      // taken from the sign of v.
      ASSERT_EQ(v < 0 ? C::NEGATIVE_OVERFLOW : C::POSITIVE_OVERFLOW, ours.error()) << text;
    }
  }
}

// Random texts of digits, signs, spaces and letters: the reader agrees with
// a reference built on from_chars (value, consumed length and outcome).
template <class T>
void checkAgainstFromChars(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Zeros and nines are repeated to make leading zeros and large values more frequent. The draw
  // below uses sizeof minus one so that the terminator is never picked.
  const char alphabet[] = "00000123456789999+- x";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 25, which includes empty texts and digit runs longer than the 20
    // digits of the largest 64-bit value.
    const std::size_t length = rng() % 26;
    for (std::size_t i = 0; i < length; ++i) {
      text += alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    SCOPED_TRACE(text);
    ExactText exact(text);
    StringPiece view = exact.piece();
    auto ours = str_to_integral<T>(&view);

    // The reference skips whitespace and takes the sign itself, because from_chars does neither
    // for a leading space or a '+'. Testing for ' ' alone is enough, as it is the only whitespace
    // in the alphabet.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
      ++i;
    }
    bool negative = false;
    // For unsigned T a sign is left in place. from_chars into an unsigned magnitude then matches
    // nothing, which is the expected failure for a text such as "+5".
    if (std::is_signed_v<T> && i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    // An unmoved ptr means there was no digit at this position. Several codes are possible here,
    // so only the failure itself is compared.
    if (ptr == text.data() + i) {
      ASSERT_FALSE(ours.hasValue());
      continue;
    }
    // An error at this point means that the digits exceed 64 bits. Otherwise the magnitude is
    // checked against T, where a negative number may go one further than max: for int32_t,
    // 2147483648 fits with a minus sign and not without. For unsigned T negative stays false, so
    // max + 1, which would wrap to 0 for uint64_t, is not evaluated.
    bool fits = ec == std::errc();
    if (fits) {
      const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      fits = negative ? magnitude <= max + 1 : magnitude <= max;
    }
    if (!fits) {
      ASSERT_TRUE(ours.hasError());
      ASSERT_EQ(negative ? C::NEGATIVE_OVERFLOW : C::POSITIVE_OVERFLOW, ours.error());
      continue;
    }
    ASSERT_TRUE(ours.hasValue()) << static_cast<int>(ours.error());
    // Negating in unsigned arithmetic keeps the lowest value well defined. For int64_t the
    // magnitude 2^63 has no positive signed counterpart, yet 0 - 2^63 wraps to the bit pattern of
    // the minimum.
    const T expected = negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
    ASSERT_EQ(expected, *ours);
    // The two readers worked on different copies of the text, so offsets from each start are
    // compared and not the pointers.
    ASSERT_EQ(static_cast<std::size_t>(ptr - text.data()), view.begin() - exact.piece().begin());
  }
}

TEST(StrToIntegral, AgreesWithFromCharsOnRandomTexts) {
  checkAgainstFromChars<std::int64_t>(1);
  checkAgainstFromChars<std::uint64_t>(2);
  checkAgainstFromChars<std::int32_t>(3);
  checkAgainstFromChars<std::uint8_t>(4);
}

// digits_to takes a half-open character range and judges it as a whole. Forty zeros are still 0
// although no 64-bit value has that many digits, "12a4" is reported for its letter even though it
// is longer than any uint8_t, and an empty range gives NO_DIGITS, not EMPTY_INPUT_STRING.
TEST(DigitsTo, ReadsOnlyDigitRuns) {
  const std::string max32 = "4294967295";
  auto ok = digits_to<std::uint32_t>(max32.data(), max32.data() + max32.size());
  ASSERT_TRUE(ok.hasValue());
  EXPECT_EQ(4294967295u, *ok);
  const std::string over = "4294967296";
  EXPECT_EQ(C::POSITIVE_OVERFLOW,
            digits_to<std::uint32_t>(over.data(), over.data() + over.size()).error());
  const std::string zeros(40, '0');
  EXPECT_EQ(0u, *digits_to<std::uint64_t>(zeros.data(), zeros.data() + zeros.size()));
  const std::string bad = "12a4";
  EXPECT_EQ(C::NON_DIGIT_CHAR,
            digits_to<std::uint8_t>(bad.data(), bad.data() + bad.size()).error());
  EXPECT_EQ(C::NO_DIGITS, digits_to<std::uint64_t>(bad.data(), bad.data()).error());
}

// Most messages end with the input in quotes. The three ARITH codes show it without quotes, and an
// empty input drops the colon and quotes altogether, whereas an input of two spaces is still
// shown.
TEST(ConversionError, MessagesAndQuoting) {
  struct Case {
    ConversionCode code;
    const char* input;
    const char* text;
  };
  const Case cases[] = {
      {C::SUCCESS, "x", "Success: \"x\""},
      {C::EMPTY_INPUT_STRING, "", "Empty input string"},
      {C::EMPTY_INPUT_STRING, "  ", "Empty input string: \"  \""},
      {C::NO_DIGITS, "-", "No digits found in input string: \"-\""},
      {C::BOOL_OVERFLOW, "2", "Integer overflow when parsing bool (must be 0 or 1): \"2\""},
      {C::BOOL_INVALID_VALUE, "x", "Invalid value for bool: \"x\""},
      {C::NON_DIGIT_CHAR, "-a", "Non-digit character found: \"-a\""},
      {C::INVALID_LEADING_CHAR, "a", "Invalid leading character: \"a\""},
      {C::POSITIVE_OVERFLOW, "9", "Overflow during conversion: \"9\""},
      {C::NEGATIVE_OVERFLOW, "-9", "Negative overflow during conversion: \"-9\""},
      {C::STRING_TO_FLOAT_ERROR, "q", "Unable to convert string to floating point value: \"q\""},
      {C::NON_WHITESPACE_AFTER_END, "a",
       "Non-whitespace character found after end of conversion: \"a\""},
      {C::ARITH_POSITIVE_OVERFLOW, "1e400", "Overflow during arithmetic conversion: 1e400"},
      {C::ARITH_NEGATIVE_OVERFLOW, "-1e400",
       "Negative overflow during arithmetic conversion: -1e400"},
      {C::ARITH_LOSS_OF_PRECISION, "0.5", "Loss of precision during arithmetic conversion: 0.5"},
  };
  for (const auto& c : cases) {
    ConversionError error = makeConversionError(c.code, c.input);
    EXPECT_STREQ(c.text, error.what());
    EXPECT_EQ(c.code, error.errorCode());
  }
  try {
    throwConversionError(makeConversionError(C::NO_DIGITS, "+"));
    // Reached only if throwConversionError returns, which it must not do.
    FAIL();
  } catch (const ConversionErrorBase& e) {
    // The handler catches by the base type, and the cast to a reference throws std::bad_cast if
    // the object is not a full ConversionError, so this line also proves the dynamic type.
    const auto& error = dynamic_cast<const ConversionError&>(e);
    EXPECT_EQ(C::NO_DIGITS, error.errorCode());
    EXPECT_STREQ("No digits found in input string: \"+\"", error.what());
  }
  static_assert(std::is_base_of_v<std::range_error, ConversionError>);
}

// Checks that both ways of converting agree on a failure: to<T> has to throw a ConversionError
// with this code and message, and tryTo<T> has to return the same code. A missing exception is
// recorded without returning, so the tryTo half still runs.
template <class T>
void expectConversionError(StringPiece input, ConversionCode code, const char* text) {
  SCOPED_TRACE(input.str());
  ExactText exact(input);
  try {
    to<T>(exact.piece());
    ADD_FAILURE() << "no exception";
  } catch (const ConversionError& e) {
    EXPECT_EQ(code, e.errorCode());
    EXPECT_STREQ(text, e.what());
  }
  auto tried = tryTo<T>(exact.piece());
  ASSERT_TRUE(tried.hasError());
  EXPECT_EQ(code, tried.error());
}

// Whitespace around the value is accepted, anything else after it is an error whose message quotes
// the leftover and not the whole input. For "12 a" that is " a" with its space, and for "yup" it
// is "up", since the 'y' alone already reads as true.
TEST(To, WholeTextReads) {
  EXPECT_EQ(12, to<int>("12 "));
  EXPECT_EQ(12, to<int>(" 12\t\n"));
  EXPECT_EQ(-2147483648LL, to<std::int32_t>("-2147483648"));
  expectConversionError<std::int32_t>("-2147483649", C::NEGATIVE_OVERFLOW,
                                      "Negative overflow during conversion: \"-2147483649\"");
  expectConversionError<std::int32_t>("2147483648", C::POSITIVE_OVERFLOW,
                                      "Overflow during conversion: \"2147483648\"");
  expectConversionError<int>("12a", C::NON_WHITESPACE_AFTER_END,
                             "Non-whitespace character found after end of conversion: \"a\"");
  expectConversionError<int>("12 a", C::NON_WHITESPACE_AFTER_END,
                             "Non-whitespace character found after end of conversion: \" a\"");
  expectConversionError<int>("", C::EMPTY_INPUT_STRING, "Empty input string");
  expectConversionError<int>(" ", C::EMPTY_INPUT_STRING, "Empty input string: \" \"");
  expectConversionError<unsigned>("+5", C::NON_DIGIT_CHAR, "Non-digit character found: \"+5\"");
  expectConversionError<int>("x1", C::INVALID_LEADING_CHAR, "Invalid leading character: \"x1\"");
  expectConversionError<double>("1.5x", C::NON_WHITESPACE_AFTER_END,
                                "Non-whitespace character found after end of conversion: \"x\"");
  expectConversionError<double>("pi", C::STRING_TO_FLOAT_ERROR,
                                "Unable to convert string to floating point value: \"pi\"");
  expectConversionError<bool>("yup", C::NON_WHITESPACE_AFTER_END,
                              "Non-whitespace character found after end of conversion: \"up\"");
  expectConversionError<bool>("2", C::BOOL_INVALID_VALUE, "Invalid value for bool: \"2\"");
  EXPECT_EQ(1.5, to<double>("1.5  "));
  EXPECT_TRUE(to<bool>(" on "));
}

// Calling value() on a failed result throws an exception that carries the error code, and the
// result stays usable afterwards, as value_or shows at the end. A default-constructed Expected has
// no value either and throws BadExpectedAccess.
TEST(Expected, ValueOfAFailedResult) {
  auto failed = tryTo<int>("x");
  try {
    (void)failed.value();
    FAIL();
  } catch (const Unexpected<ConversionCode>::BadExpectedAccess& e) {
    EXPECT_EQ(C::INVALID_LEADING_CHAR, e.error());
    EXPECT_STREQ("bad Expected access", e.what());
  }
  Expected<int, ConversionCode> empty;
  EXPECT_THROW((void)empty.value(), BadExpectedAccess);
  try {
    throwBadExpectedAccess();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("bad Expected access", e.what());
  }
  // With trivial value and error types the Expected can be copied as plain bytes. The std::string
  // case below cannot, so it tests the copy that has to run the string's own constructor.
  static_assert(std::is_trivially_copyable_v<Expected<int, ConversionCode>>);
  Expected<std::string, ConversionCode> text = std::string("held");
  Expected<std::string, ConversionCode> copy = text;
  EXPECT_EQ("held", copy.value());
  auto fine = tryTo<int>("5");
  EXPECT_EQ(5, fine.value());
  EXPECT_EQ(7, failed.value_or(7));
}

TEST(ThrowHelpers, OutOfRange) {
  try {
    throwOutOfRange("underflow");
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("underflow", e.what());
  }
}

// The reader takes the longest valid number and leaves the rest. An exponent without digits is not
// part of it, so "12e-" gives 12 and leaves "e-", and "infin" gives infinity and leaves "in". A
// leading '+' before inf is refused.
TEST(StrToFloating, Forms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* input;
    ConversionCode code;
    double value;
    const char* rest;
  };
  const Case cases[] = {
      {"1.5", C::SUCCESS, 1.5, ""},
      {"   -2.25e1x", C::SUCCESS, -22.5, "x"},
      {"1e5", C::SUCCESS, 1e5, ""},
      {"12e", C::SUCCESS, 12, "e"},
      {"12e-", C::SUCCESS, 12, "e-"},
      {"12E+", C::SUCCESS, 12, "E+"},
      {"0", C::SUCCESS, 0, ""},
      {" 0 ", C::SUCCESS, 0, " "},
      {"-inf", C::SUCCESS, -inf, ""},
      {"Infinity", C::SUCCESS, inf, ""},
      {"INFINITYx", C::SUCCESS, inf, "x"},
      {"infin", C::SUCCESS, inf, "in"},
      {"  inf", C::SUCCESS, inf, ""},
      {"", C::EMPTY_INPUT_STRING, 0, ""},
      {"   ", C::EMPTY_INPUT_STRING, 0, ""},
      {"-", C::STRING_TO_FLOAT_ERROR, 0, ""},
      {"  -", C::STRING_TO_FLOAT_ERROR, 0, ""},
      {"abc", C::STRING_TO_FLOAT_ERROR, 0, ""},
      {"in", C::STRING_TO_FLOAT_ERROR, 0, ""},
      {"na", C::STRING_TO_FLOAT_ERROR, 0, ""},
      {"+inf", C::STRING_TO_FLOAT_ERROR, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\"");
    ExactText text(c.input);
    StringPiece view = text.piece();
    auto result = str_to_floating(&view);
    if (c.code == C::SUCCESS) {
      ASSERT_TRUE(result.hasValue()) << static_cast<int>(result.error());
      // Exact comparison is fine for these values, because each finite one is representable in
      // binary without rounding and infinity equals itself.
      EXPECT_EQ(c.value, *result);
      EXPECT_EQ(std::string(c.rest), view.str());
    } else {
      ASSERT_TRUE(result.hasError());
      EXPECT_EQ(c.code, result.error());
      EXPECT_EQ(text.piece(), view);
    }
  }
  // NaN differs from itself, so it cannot go through the equality check of the table and is tested
  // with isnan.
  for (const char* nan : {"nan", "NaN", "nAn", "-NAN", " nanx"}) {
    ExactText text(nan);
    StringPiece view = text.piece();
    auto result = str_to_floating(&view);
    ASSERT_TRUE(result.hasValue()) << nan;
    EXPECT_TRUE(std::isnan(*result)) << nan;
  }
  // -0.0 == 0.0 is true, so only the sign bit can show that the minus sign was kept.
  EXPECT_TRUE(std::signbit(to<double>("-0")));
}

// Digits and words follow different rules. A digit run may have leading zeros and must amount to 0
// or 1: "02" and "10" are BOOL_OVERFLOW, but a lone "2" is BOOL_INVALID_VALUE. Words ignore case
// and fall back to their first letter, so "tru" reads 't' as true and leaves "ru". There is no
// such fallback for 'o', which makes "of" invalid.
TEST(StrToBool, Forms) {
  struct Case {
    const char* input;
    ConversionCode code;
    bool value;
    const char* rest;
  };
  const Case cases[] = {
      {"1", C::SUCCESS, true, ""},
      {"0", C::SUCCESS, false, ""},
      {"0001", C::SUCCESS, true, ""},
      {"0000 x", C::SUCCESS, false, " x"},
      {"1x", C::SUCCESS, true, "x"},
      {"10", C::BOOL_OVERFLOW, false, ""},
      {"11", C::BOOL_OVERFLOW, false, ""},
      {"12", C::BOOL_OVERFLOW, false, ""},
      {"02", C::BOOL_OVERFLOW, false, ""},
      {"y", C::SUCCESS, true, ""},
      {"YeS", C::SUCCESS, true, ""},
      {"yup", C::SUCCESS, true, "up"},
      {"ye", C::SUCCESS, true, "e"},
      {"n", C::SUCCESS, false, ""},
      {"NO", C::SUCCESS, false, ""},
      {"nope", C::SUCCESS, false, "pe"},
      {"t", C::SUCCESS, true, ""},
      {"True", C::SUCCESS, true, ""},
      {"tru", C::SUCCESS, true, "ru"},
      {"F", C::SUCCESS, false, ""},
      {"false", C::SUCCESS, false, ""},
      {" \ton", C::SUCCESS, true, ""},
      {"OFF", C::SUCCESS, false, ""},
      {"onward", C::SUCCESS, true, "ward"},
      {"of", C::BOOL_INVALID_VALUE, false, ""},
      {"o", C::BOOL_INVALID_VALUE, false, ""},
      {"x", C::BOOL_INVALID_VALUE, false, ""},
      {"2", C::BOOL_INVALID_VALUE, false, ""},
      {"", C::EMPTY_INPUT_STRING, false, ""},
      {"  ", C::EMPTY_INPUT_STRING, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\"");
    ExactText text(c.input);
    StringPiece view = text.piece();
    auto result = str_to_bool(&view);
    if (c.code == C::SUCCESS) {
      ASSERT_TRUE(result.hasValue()) << static_cast<int>(result.error());
      EXPECT_EQ(c.value, *result);
      EXPECT_EQ(std::string(c.rest), view.str());
    } else {
      ASSERT_TRUE(result.hasError());
      EXPECT_EQ(c.code, result.error());
      EXPECT_EQ(text.piece(), view);
    }
  }
}

// The lowest values matter because their magnitude does not fit the signed type, so a plain
// negation before printing would overflow.
TEST(ToString, Integers) {
  EXPECT_EQ("-5", to<std::string>(-5));
  EXPECT_EQ("0", to<std::string>(0));
  EXPECT_EQ("-2147483648", to<std::string>(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ("-9223372036854775808", to<std::string>(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ("18446744073709551615", to<std::string>(std::numeric_limits<std::uint64_t>::max()));
  std::string out = "x=";
  // Shows that toAppend keeps what the string already holds and that int8_t is written as a
  // number, not as a character.
  toAppend(static_cast<std::int8_t>(-128), &out);
  EXPECT_EQ("x=-128", out);
}

}  // namespace
}  // namespace corval
