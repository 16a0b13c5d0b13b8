#pragma once

// Decimal text of unsigned 64-bit integers, written without a terminating
// zero and without allocating. Thread-safe: pure functions over constant
// tables.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corval {

namespace detail {

inline constexpr std::uint64_t kPowersOf10[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// The hundred two-digit pairs "00", "01", ... "99", back to back.
inline constexpr char kDigitPairs[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// Writes the `digits` decimal digits of `value` so that the last one lands
// just before `end`; `digits` must be digits10(value).
inline void writeDecimalBackwards(std::uint64_t value, char* end) noexcept {
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + pair, 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, kDigitPairs + value * 2, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

}  // namespace detail

// Number of decimal digits of `value`: 1 for 0..9, k for
// 10^(k-1) <= value < 10^k, and 20 at most.
constexpr std::size_t digits10(std::uint64_t value) noexcept {
  // Estimate floor(log10) from the bit length (1233 / 4096 ~ log10(2)), then
  // correct the estimate by one comparison. Zero counts as one (`| 1` keeps
  // every comparison the same, as the powers of ten above 1 are even).
  const std::uint64_t v = value | 1;
  const auto bits = static_cast<std::uint32_t>(std::bit_width(v));
  const std::uint32_t estimate = (bits * 1233) >> 12;
  return estimate + 1 - (v < detail::kPowersOf10[estimate] ? 1 : 0);
}

// Writes the decimal digits of `value` at the start of `buffer`, most
// significant first, without a terminating zero; returns the digit count.
// Requires room for digits10(value) bytes (20 always suffice).
inline std::size_t uint64ToBufferUnsafe(std::uint64_t value, char* buffer) noexcept {
  const std::size_t length = digits10(value);
  detail::writeDecimalBackwards(value, buffer + length);
  return length;
}

// Writes the decimal digits of `value` into [begin, end) and returns their
// number; writes nothing and returns 0 when the range is too short (or `end`
// lies before `begin`).
inline std::size_t to_ascii_decimal(char* begin, char* end, std::uint64_t value) noexcept {
  const std::size_t length = digits10(value);
  if (end < begin || static_cast<std::size_t>(end - begin) < length) {
    return 0;
  }
  detail::writeDecimalBackwards(value, begin + length);
  return length;
}

}  // namespace corval
