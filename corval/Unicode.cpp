/*
 * Converts single code points to UTF-8 and back. Encoding chooses the sequence length from the
 * range the value falls in. Decoding gathers payload bits until the first byte announces no
 * further byte, then validates the value and moves the caller's pointer; rejected input leaves
 * through one shared lambda.
 */
#include "corval/Unicode.h"

#include <cstdint>
#include <stdexcept>

namespace corval {

std::string codePointToUtf8(char32_t codePoint) {
  std::string result;
  if (codePoint <= 0x7F) {
    result.push_back(static_cast<char>(codePoint));
  } else if (codePoint <= 0x7FF) {
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    result.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint <= 0xFFFF) {
    result.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    result.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint <= 0x10FFFF) {
    result.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    result.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    result.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    result.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
  return result;
}

char32_t utf8ToCodePoint(const unsigned char*& p, const unsigned char* e, bool skipOnError) {
  // Payload bits of sequences with 0 to 3 continuation bytes.
  static constexpr std::uint32_t kMasks[] = {0x7F, 0x7FF, 0xFFFF, 0x1FFFFF};

  const auto fail = [&](const std::string& message) -> char32_t {
    if (skipOnError) {
      ++p;
      return U'\uFFFD';
    }
    throw std::runtime_error(message);
  };

  if (p >= e) {
    return fail("corval::utf8ToCodePoint empty/invalid string");
  }
  const unsigned char first = *p;
  if (first < 0x80) {
    ++p;
    return first;
  }
  if (first < 0xC0) {
    return fail("corval::utf8ToCodePoint i=0 d=" + std::to_string(first));
  }

  // The length bits of the first byte stay in d while continuation bytes shift in, and the final
  // mask drops them: E2 82 AC builds 0x3882, then 0xE20AC, which 0xFFFF cuts to 0x20AC.
  std::uint32_t d = first;
  // The bit of the first byte that says whether more bytes follow, by the
  // number of continuation bytes read so far.
  static constexpr unsigned char kMoreBit[] = {0, 0x20, 0x10, 0x08};
  for (std::size_t n = 1; n <= 3 && n < static_cast<std::size_t>(e - p); ++n) {
    const unsigned char next = p[n];
    if ((next & 0xC0) != 0x80) {
      return fail("corval::utf8ToCodePoint i=" + std::to_string(n) +
                  " tmp=" + std::to_string(next));
    }
    d = (d << 6) | (next & 0x3F);
    if ((first & kMoreBit[n]) == 0) {
      d &= kMasks[n];
      // A value that fits the next shorter form is overlong: C0 80 yields 0, with no bit above
      // 0x7F.
      if ((d & ~kMasks[n - 1]) == 0 || (n == 2 && d >= 0xD800 && d <= 0xDFFF)) {
        return fail("corval::utf8ToCodePoint i=" + std::to_string(n) + " d=" + std::to_string(d));
      }
      if (d >= 0x110000) {
        return fail("corval::utf8ToCodePoint encoding exceeds max unicode code point");
      }
      p += n + 1;
      return d;
    }
  }
  // Reached when the input ends inside a sequence, or when a first byte of 0xF8 or more still asks
  // for bytes after three continuations.
  return fail("corval::utf8ToCodePoint encoding length maxed out");
}

}  // namespace corval
