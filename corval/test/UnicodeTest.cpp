#include "corval/Unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corval {
namespace {

std::string bytes(std::initializer_list<unsigned> values) {
  std::string result;
  for (unsigned v : values) {
    result.push_back(static_cast<char>(v));
  }
  return result;
}

TEST(UnicodeTest, CodePointToUtf8) {
  struct Case {
    char32_t codePoint;
    std::string expected;
  };
  const Case cases[] = {
      {0x00, bytes({0x00})},
      {0x24, bytes({0x24})},
      {0x7F, bytes({0x7F})},
      {0x80, bytes({0xC2, 0x80})},
      {0xA2, bytes({0xC2, 0xA2})},
      {0x7FF, bytes({0xDF, 0xBF})},
      {0x800, bytes({0xE0, 0xA0, 0x80})},
      {0x20AC, bytes({0xE2, 0x82, 0xAC})},
      {0xD800, bytes({0xED, 0xA0, 0x80})},
      {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
      {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
      {0x10348, bytes({0xF0, 0x90, 0x8D, 0x88})},
      {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {0x110000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codePointToUtf8(c.codePoint), c.expected)
        << std::hex << static_cast<std::uint32_t>(c.codePoint);
  }
}

TEST(UnicodeTest, DecodesValidSequences) {
  struct Case {
    std::string input;
    char32_t expected;
    std::size_t consumed;
  };
  const Case cases[] = {
      {bytes({0x41}), 0x41, 1},
      {bytes({0x41, 0x42}), 0x41, 1},
      {bytes({0xC2, 0xA2}), 0xA2, 2},
      {bytes({0xE2, 0x82, 0xAC}), 0x20AC, 3},
      {bytes({0xE2, 0x82, 0xAC, 0x41}), 0x20AC, 3},
      {bytes({0xEF, 0xBF, 0xBF}), 0xFFFF, 3},
      {bytes({0xF0, 0x90, 0x8D, 0x88}), 0x10348, 4},
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0x10FFFF, 4},
  };
  for (const Case& c : cases) {
    for (const bool skip : {false, true}) {
      const auto* begin = reinterpret_cast<const unsigned char*>(c.input.data());
      const unsigned char* p = begin;
      EXPECT_EQ(utf8ToCodePoint(p, begin + c.input.size(), skip), c.expected);
      EXPECT_EQ(static_cast<std::size_t>(p - begin), c.consumed);
    }
  }
}

TEST(UnicodeTest, DecodeErrorsThrowOrSkipOneByte) {
  struct Case {
    std::string input;
    const char* message;
  };
  const Case cases[] = {
      {"", "corval::utf8ToCodePoint empty/invalid string"},
      {bytes({0x80}), "corval::utf8ToCodePoint i=0 d=128"},
      {bytes({0xBF, 0x41}), "corval::utf8ToCodePoint i=0 d=191"},
      {bytes({0xC3, 0x28}), "corval::utf8ToCodePoint i=1 tmp=40"},
      {bytes({0xE2, 0x82, 0x41}), "corval::utf8ToCodePoint i=2 tmp=65"},
      {bytes({0xC0, 0x80}), "corval::utf8ToCodePoint i=1 d=0"},
      {bytes({0xC1, 0xBF}), "corval::utf8ToCodePoint i=1 d=127"},
      {bytes({0xE0, 0x80, 0x80}), "corval::utf8ToCodePoint i=2 d=0"},
      {bytes({0xE0, 0x9F, 0xBF}), "corval::utf8ToCodePoint i=2 d=2047"},
      {bytes({0xF0, 0x80, 0x80, 0x80}), "corval::utf8ToCodePoint i=3 d=0"},
      {bytes({0xED, 0xA0, 0x80}), "corval::utf8ToCodePoint i=2 d=55296"},
      {bytes({0xED, 0xBF, 0xBF}), "corval::utf8ToCodePoint i=2 d=57343"},
      {bytes({0xF4, 0x90, 0x80, 0x80}),
       "corval::utf8ToCodePoint encoding exceeds max unicode code point"},
      {bytes({0xF7, 0xBF, 0xBF, 0xBF}),
       "corval::utf8ToCodePoint encoding exceeds max unicode code point"},
      {bytes({0xC2}), "corval::utf8ToCodePoint encoding length maxed out"},
      {bytes({0xE2, 0x82}), "corval::utf8ToCodePoint encoding length maxed out"},
      {bytes({0xF0, 0x90, 0x8D}), "corval::utf8ToCodePoint encoding length maxed out"},
      {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), "corval::utf8ToCodePoint encoding length maxed out"},
      {bytes({0xFF, 0xBF, 0xBF, 0xBF}), "corval::utf8ToCodePoint encoding length maxed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto* begin = reinterpret_cast<const unsigned char*>(c.input.data());
    const unsigned char* end = begin + c.input.size();

    const unsigned char* p = begin;
    try {
      utf8ToCodePoint(p, end, false);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(p, begin);

    p = begin;
    EXPECT_EQ(utf8ToCodePoint(p, end, true), U'\uFFFD');
    EXPECT_EQ(p, begin + 1);
  }
}

TEST(UnicodeTest, SkippingDecodesABrokenTextByteByByte) {
  // "A", a truncated euro sign, "B", a surrogate, then "C".
  const std::string text = bytes({0x41, 0xE2, 0x82, 0x42, 0xED, 0xA0, 0x80, 0x43});
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  std::vector<char32_t> decoded;
  while (p < end) {
    decoded.push_back(utf8ToCodePoint(p, end, true));
  }
  const std::vector<char32_t> expected = {U'A', 0xFFFD, 0xFFFD, U'B', 0xFFFD, 0xFFFD, 0xFFFD, U'C'};
  EXPECT_EQ(decoded, expected);
}

TEST(UnicodeTest, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    const std::string encoded = codePointToUtf8(cp);
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
    const unsigned char* end = p + encoded.size();
    ASSERT_EQ(utf8ToCodePoint(p, end, false), cp);
    ASSERT_EQ(p, end);
  }
}

}  // namespace
}  // namespace corval
