#pragma once

// Reading numbers and booleans out of text, and writing integers as text.
//
// Every reader has a non-throwing form that takes a text view by pointer and
// returns the value or a ConversionCode: on success it advances the view past
// the characters it consumed (what follows is left for the caller), on
// failure it leaves the view alone. The whole-text forms `tryTo` and `to`
// also require that only white space follows the value; `to` throws
// ConversionError with the text of makeConversionError.
//
// The readers never allocate and never read outside the view. All functions
// are safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "corval/ConversionError.h"
#include "corval/Expected.h"
#include "corval/Range.h"
#include "corval/ToAscii.h"

namespace corval {

namespace detail {

// C `isspace` in the "C" locale, without the locale lookup.
constexpr bool isAsciiSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool isAsciiDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// Digits beyond which an unsigned type may overflow, and its maximum as text.
template <class U>
struct DigitLimits;
template <>
struct DigitLimits<std::uint8_t> {
  static constexpr std::size_t kSafe = 2;
  static constexpr StringPiece kMax{"255"};
};
template <>
struct DigitLimits<std::uint16_t> {
  static constexpr std::size_t kSafe = 4;
  static constexpr StringPiece kMax{"65535"};
};
template <>
struct DigitLimits<std::uint32_t> {
  static constexpr std::size_t kSafe = 9;
  static constexpr StringPiece kMax{"4294967295"};
};
template <>
struct DigitLimits<std::uint64_t> {
  static constexpr std::size_t kSafe = 19;
  static constexpr StringPiece kMax{"18446744073709551615"};
};

template <class U>
using DigitsUnsigned = std::conditional_t<
    sizeof(U) == 1, std::uint8_t,
    std::conditional_t<sizeof(U) == 2, std::uint16_t,
                       std::conditional_t<sizeof(U) == 4, std::uint32_t, std::uint64_t>>>;

// Whether the digit run [b, e), longer than the safe count, fits U: after
// its leading zeros it has at most one digit more than the safe count and,
// with exactly one more, is not greater than the maximum as text.
template <class U>
bool longDigitRunFits(const char* b, const char* e) noexcept {
  using Limits = DigitLimits<U>;
  while (b != e && *b == '0') {
    ++b;
  }
  const auto length = static_cast<std::size_t>(e - b);
  return length <= Limits::kSafe ||
         (length == Limits::kSafe + 1 && std::memcmp(b, Limits::kMax.data(), length) <= 0);
}

// Reads the run of digits that starts at `p` onto the digits already read
// into `value`, leaving `p` just after the run. The value is accumulated
// modulo 2^w; it is exact whenever the run fits U, which the caller decides
// by the digit count (see longDigitRunFits), so no wide arithmetic is needed.
template <class U>
U accumulateDigits(const char*& p, const char* e, U value = 0) noexcept {
  for (; p != e; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit > 9) {
      break;
    }
    value = static_cast<U>(value * 10 + digit);
  }
  return value;
}

}  // namespace detail

// Converts [begin, end), which must consist of decimal digits only, to an
// unsigned integer. POSITIVE_OVERFLOW when the value does not fit,
// NO_DIGITS for an empty run, NON_DIGIT_CHAR when a character is no digit.
template <class U>
Expected<U, ConversionCode> digits_to(const char* begin, const char* end) noexcept {
  static_assert(std::is_unsigned_v<U> && !std::is_same_v<U, bool>,
                "digits_to reads unsigned types");
  if (begin == end) {
    return makeUnexpected(ConversionCode::NO_DIGITS);
  }
  using D = detail::DigitsUnsigned<U>;
  const char* p = begin;
  const D value = detail::accumulateDigits<D>(p, end);
  if (p != end) {
    return makeUnexpected(ConversionCode::NON_DIGIT_CHAR);
  }
  if (static_cast<std::size_t>(end - begin) > detail::DigitLimits<D>::kSafe &&
      !detail::longDigitRunFits<D>(begin, end)) {
    return makeUnexpected(ConversionCode::POSITIVE_OVERFLOW);
  }
  return static_cast<U>(value);
}

// Reads an integer: leading white space, then (signed targets only) one `+`
// or `-`, then a run of digits. The minimum of a signed type is accepted.
template <class T>
// Inlined: the call itself would cost as much as reading a short number.
[[gnu::always_inline]] inline Expected<T, ConversionCode> str_to_integral(
    StringPiece* src) noexcept {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>,
                "str_to_integral reads integers");
  using U = detail::DigitsUnsigned<std::make_unsigned_t<T>>;
  const char* b = src->begin();
  const char* const e = src->end();
  if (b == e) {
    return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
  }
  [[maybe_unused]] bool negative = false;
  // Most texts start with a digit or a minus sign; white space and '+' take
  // the long way.
  if (std::is_signed_v<T> && *b == '-') {
    negative = true;
    if (++b == e) {
      return makeUnexpected(ConversionCode::NO_DIGITS);
    }
    if (!detail::isAsciiDigit(*b)) {
      return makeUnexpected(ConversionCode::NON_DIGIT_CHAR);
    }
  } else if (!detail::isAsciiDigit(*b)) {
    while (detail::isAsciiSpace(*b)) {
      if (++b == e) {
        return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
      }
    }
    if constexpr (std::is_signed_v<T>) {
      if (!detail::isAsciiDigit(*b)) {
        if (*b == '-') {
          negative = true;
        } else if (*b != '+') {
          return makeUnexpected(ConversionCode::INVALID_LEADING_CHAR);
        }
        if (++b == e) {
          return makeUnexpected(ConversionCode::NO_DIGITS);
        }
      }
    }
    if (!detail::isAsciiDigit(*b)) {
      return makeUnexpected(ConversionCode::NON_DIGIT_CHAR);
    }
  }
  // The first digit is known to be one.
  const char* digitsEnd = b + 1;
  const U magnitude = detail::accumulateDigits<U>(digitsEnd, e, static_cast<U>(*b - '0'));
  if (static_cast<std::size_t>(digitsEnd - b) > detail::DigitLimits<U>::kSafe) [[unlikely]] {
    if (!detail::longDigitRunFits<U>(b, digitsEnd)) {
      return makeUnexpected(negative ? ConversionCode::NEGATIVE_OVERFLOW
                                     : ConversionCode::POSITIVE_OVERFLOW);
    }
  }
  T value;
  if constexpr (std::is_signed_v<T>) {
    // The magnitude may reach 2^(w-1) when negative, 2^(w-1) - 1 otherwise.
    constexpr auto kMaxPositive = static_cast<U>(std::numeric_limits<T>::max());
    if (magnitude > static_cast<U>(kMaxPositive + (negative ? 1 : 0))) [[unlikely]] {
      return makeUnexpected(negative ? ConversionCode::NEGATIVE_OVERFLOW
                                     : ConversionCode::POSITIVE_OVERFLOW);
    }
    value = static_cast<T>(negative ? static_cast<U>(U(0) - magnitude) : magnitude);
  } else {
    value = static_cast<T>(magnitude);
  }
  src->assign(digitsEnd, e);
  return value;
}

// Reads a double with leading white space allowed: a decimal or exponent
// form, or (any case, optionally after `-`) "nan", "infinity" or "inf".
Expected<double, ConversionCode> str_to_floating(StringPiece* src) noexcept;

// Reads a boolean after leading white space: a run of 0/1 digits (true when
// the last is 1; a digit after a 1 is BOOL_OVERFLOW), or any case of "y",
// "yes", "n", "no", "t", "true", "f", "false", "on", "off".
Expected<bool, ConversionCode> str_to_bool(StringPiece* src) noexcept;

namespace detail {

template <class Tgt>
[[gnu::always_inline]] inline Expected<Tgt, ConversionCode> readValue(StringPiece* src) noexcept {
  if constexpr (std::is_same_v<Tgt, bool>) {
    return str_to_bool(src);
  } else if constexpr (std::is_integral_v<Tgt>) {
    return str_to_integral<Tgt>(src);
  } else {
    static_assert(std::is_same_v<Tgt, double>, "text converts to bool, integers and double");
    return str_to_floating(src);
  }
}

constexpr bool onlySpaces(StringPiece text) noexcept {
  for (char c : text) {
    if (!isAsciiSpace(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

// Reads the whole of `src` as a `Tgt` (bool, an integer type or double);
// only white space may follow the value, else NON_WHITESPACE_AFTER_END.
template <class Tgt>
[[gnu::always_inline]] inline std::enable_if_t<std::is_arithmetic_v<Tgt>,
                                               Expected<Tgt, ConversionCode>>
tryTo(StringPiece src) noexcept {
  auto result = detail::readValue<Tgt>(&src);
  if (result && !detail::onlySpaces(src)) {
    return makeUnexpected(ConversionCode::NON_WHITESPACE_AFTER_END);
  }
  return result;
}

// As tryTo, but throws ConversionError: for a failed read its text quotes
// the whole input; for trailing characters it quotes the text after the
// value.
template <class Tgt>
std::enable_if_t<std::is_arithmetic_v<Tgt>, Tgt> to(StringPiece src) {
  StringPiece rest = src;
  auto result = detail::readValue<Tgt>(&rest);
  if (!result) {
    throwConversionError(makeConversionError(result.error(), src));
  }
  if (!detail::onlySpaces(rest)) {
    throwConversionError(makeConversionError(ConversionCode::NON_WHITESPACE_AFTER_END, rest));
  }
  return *result;
}

// Appends the decimal text of an integer, with a leading '-' when negative.
template <class Int>
std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>> toAppend(Int value,
                                                                                 std::string* out) {
  char buffer[21];
  char* p = buffer;
  std::uint64_t magnitude;
  if constexpr (std::is_signed_v<Int>) {
    if (value < 0) {
      *p++ = '-';
      magnitude = std::uint64_t(0) - static_cast<std::uint64_t>(value);
    } else {
      magnitude = static_cast<std::uint64_t>(value);
    }
  } else {
    magnitude = value;
  }
  p += uint64ToBufferUnsafe(magnitude, p);
  out->append(buffer, static_cast<std::size_t>(p - buffer));
}

// The decimal text of an integer, with a leading '-' when negative; the
// most negative value of a type is exact.
template <class Tgt, class Int>
std::enable_if_t<std::is_same_v<Tgt, std::string> && std::is_integral_v<Int> &&
                     !std::is_same_v<Int, bool>,
                 std::string>
to(Int value) {
  std::string out;
  toAppend(value, &out);
  return out;
}

}  // namespace corval
