#include "corval/String.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

#include "corval/ConversionError.h"

namespace corval {
namespace {

TEST(StringTrim, FourKindsOnly) {
  EXPECT_EQ(ltrimWhitespace(" \t\r\nx y \n"), StringPiece("x y \n"));
  EXPECT_EQ(rtrimWhitespace(" x y \t\r\n"), StringPiece(" x y"));
  EXPECT_EQ(trimWhitespace("  x  "), StringPiece("x"));
  EXPECT_EQ(ltrimWhitespace("\v\fx"), StringPiece("\v\fx"));
  EXPECT_EQ(rtrimWhitespace("x\v\f"), StringPiece("x\v\f"));
  EXPECT_TRUE(ltrimWhitespace(" \n ").empty());
  EXPECT_TRUE(rtrimWhitespace("").empty());
}

TEST(StringPrintf, Forms) {
  EXPECT_EQ(stringPrintf("%u-%zu-%08x-%s", 7U, std::size_t(42), 0xBEEFU, "text"),
            "7-42-0000beef-text");
  std::string s = "keep:";
  EXPECT_EQ(&stringAppendf(&s, "%d", 5), &s);
  EXPECT_EQ(s, "keep:5");
  stringPrintf(&s, "%s", "new");
  EXPECT_EQ(s, "new");
  // Outputs around and far beyond the inline buffer.
  for (std::size_t n : {126, 127, 128, 129, 1000, 100000}) {
    const std::string long_text(n, 'z');
    std::string out = "p";
    stringAppendf(&out, "%s!", long_text.c_str());
    EXPECT_EQ(out, "p" + long_text + "!");
  }
  EXPECT_EQ(stringPrintf("%s", ""), "");
}

TEST(StringPrintf, NegativeResultThrowsAndLeavesOutput) {
  // A width beyond INT_MAX makes vsnprintf fail with EOVERFLOW.
  std::string out = "unchanged";
  const std::string format = "%" + std::to_string(2147483648LL) + "d";
  try {
    stringAppendf(&out, format.c_str(), 1);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(
        std::string(e.what()),
        std::string("Invalid format string; snprintf returned negative with format string: ") +
            format);
  }
  EXPECT_EQ(out, "unchanged");
}

TEST(StringPretty, Print) {
  EXPECT_EQ(prettyPrint(1500, PrettyKind::BYTES_DECIMAL, false), "1.5kB");
  EXPECT_EQ(prettyPrint(1500, PrettyKind::BYTES_DECIMAL, true), "1.5 kB");
  EXPECT_EQ(prettyPrint(0, PrettyKind::TIME_SECONDS, false), "0s ");
  EXPECT_EQ(prettyPrint(0.5, PrettyKind::TIME_SECONDS, false), "500ms");
  EXPECT_EQ(prettyPrint(-2048, PrettyKind::BYTES_POWER2, false), "-2kB");
  EXPECT_EQ(prettyPrint(3 * 3600, PrettyKind::TIME_HMS, false), "3h ");
  EXPECT_EQ(prettyPrint(1 << 20, PrettyKind::BYTES_IEC, false), "1MiB");
  EXPECT_EQ(prettyPrint(12, PrettyKind::BYTES_IEC, true), "12 B  ");
  EXPECT_EQ(prettyPrint(2e9, PrettyKind::UNITS_DECIMAL, false), "2bil");
  EXPECT_EQ(prettyPrint(3e-9, PrettyKind::SI_PREFIX, false), "3n");
  EXPECT_EQ(prettyPrint(1e-30, PrettyKind::SI_PREFIX, false), "1e-30 ");
  EXPECT_EQ(prettyPrint(NAN, PrettyKind::UNITS_POWER2, false), "nan");
}

TEST(StringPretty, ToDouble) {
  EXPECT_EQ(prettyToDouble("1.5 kB", PrettyKind::BYTES_DECIMAL), 1500);
  EXPECT_EQ(prettyToDouble("100", PrettyKind::UNITS_DECIMAL), 100);
  EXPECT_EQ(prettyToDouble("5da", PrettyKind::SI_PREFIX), 50);
  EXPECT_DOUBLE_EQ(prettyToDouble("5d", PrettyKind::SI_PREFIX), 0.5);
  EXPECT_EQ(prettyToDouble("10Ki", PrettyKind::UNITS_IEC), 10240);
  EXPECT_EQ(prettyToDouble("2MiB", PrettyKind::BYTES_IEC), 2097152);
  EXPECT_DOUBLE_EQ(prettyToDouble("7ms  ", PrettyKind::TIME_SECONDS), 7e-3);
  try {
    prettyToDouble("100", PrettyKind::TIME_SECONDS);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unable to parse suffix \"\"");
  }
  try {
    prettyToDouble("3 parsecs", PrettyKind::TIME_SECONDS);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unable to parse suffix \"parsecs\"");
  }
  EXPECT_THROW(prettyToDouble("kB", PrettyKind::BYTES_DECIMAL), ConversionError);
  try {
    prettyToDouble("1kBx", PrettyKind::BYTES_DECIMAL);
    ADD_FAILURE();
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.errorCode(), ConversionCode::NON_WHITESPACE_AFTER_END);
  }
  StringPiece view("3MB rest");
  EXPECT_EQ(prettyToDouble(&view, PrettyKind::BYTES_DECIMAL), 3e6);
  EXPECT_EQ(view, StringPiece(" rest"));
}

TEST(StringHexDump, Lines) {
  unsigned char data[19] = {};
  for (int i = 0; i < 16; ++i) {
    data[i] = static_cast<unsigned char>(i + 0x30);
  }
  data[16] = 0x41;
  data[17] = 0x42;
  data[18] = 0x00;
  std::string line;
  EXPECT_EQ(hexDumpLine(data, 16, sizeof data, line), 3U);
  EXPECT_EQ(line,
            "00000010  41 42 00" + std::string(40, ' ') + "  |AB." + std::string(13, ' ') + "|");
  EXPECT_EQ(line.size(), 78U);
  EXPECT_EQ(hexDumpLine(data, 0, sizeof data, line), 16U);
  EXPECT_EQ(line, "00000000  30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |0123456789:;<=>?|");
  // Exactly eight bytes: no middle space, so one more padding space.
  EXPECT_EQ(hexDumpLine(data, 0, 8, line), 8U);
  EXPECT_EQ(line, "00000000  30 31 32 33 34 35 36 37" + std::string(25, ' ') + "  |01234567" +
                      std::string(8, ' ') + "|");
  EXPECT_EQ(line.size(), 78U);
  const std::string dump = hexDump(data, sizeof data);
  EXPECT_EQ(dump.size(), 2U * 79);
  EXPECT_EQ(dump.back(), '\n');
  std::ostringstream stream;
  hexDump(data, sizeof data, stream);
  EXPECT_EQ(stream.str(), dump);
  EXPECT_EQ(hexDump(data, 0), "");
}

TEST(StringErrno, TextAndErrnoUnchanged) {
  errno = EAGAIN;
  EXPECT_EQ(errnoStr(ENOENT), std::string(std::strerror(ENOENT)));
  EXPECT_EQ(errno, EAGAIN);
  errno = 1234;
  const std::string unknown = errnoStr(99999);
  EXPECT_EQ(errno, 1234);
  EXPECT_EQ(unknown,
            "Unknown error 99999 (strerror_r failed with error " + std::to_string(EINVAL) + ")");
  errno = 0;
  errnoStr(-1);
  EXPECT_EQ(errno, 0);
}

TEST(StringLowercase, MatchesByteStepAtEveryAlignment) {
  std::mt19937 random(7);
  alignas(16) char buffer[80];
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; length + offset <= sizeof buffer; length += 3) {
      std::string text(length, '\0');
      for (auto& c : text) {
        c = static_cast<char>(random());
      }
      std::memcpy(buffer + offset, text.data(), length);
      lowercaseAscii(buffer + offset, length);
      for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const char expected = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        ASSERT_EQ(buffer[offset + i], expected) << offset << " " << length << " " << i;
      }
    }
  }
  char all[256];
  for (int i = 0; i < 256; ++i) {
    all[i] = static_cast<char>(i);
  }
  lowercaseAscii(all, sizeof all);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(all[i]), (i >= 'A' && i <= 'Z') ? i + 32 : i);
  }
}

TEST(StringMargin, Strip) {
  EXPECT_EQ(stripLeftMargin("\n    x\n    y\n  "), "x\ny\n");
  EXPECT_EQ(stripLeftMargin("  a\n    b\n\tc"), " a\n   b\nc");  // a tab is one character
  EXPECT_EQ(stripLeftMargin("    first\n  second"), "  first\nsecond");
  // Blank middle lines do not count for the margin.
  EXPECT_EQ(stripLeftMargin("\n   a\n\n   b\n"), "a\n\nb\n");
  EXPECT_EQ(stripLeftMargin(""), "");
  EXPECT_EQ(stripLeftMargin("\n  \n    \n"), "\n\n");
}

TEST(StringSplit, Pieces) {
  std::vector<StringPiece> pieces;
  split(',', "a,,b", pieces);
  EXPECT_EQ(pieces, (std::vector<StringPiece>{"a", "", "b"}));
  pieces.clear();
  split(',', "a,,b", pieces, true);
  EXPECT_EQ(pieces, (std::vector<StringPiece>{"a", "b"}));
  pieces.clear();
  split(',', "", pieces);
  EXPECT_EQ(pieces, std::vector<StringPiece>{""});
  pieces.clear();
  split(',', "", pieces, true);
  EXPECT_TRUE(pieces.empty());
  std::vector<std::string> owned;
  split("::", "a::b:::c::", owned);
  EXPECT_EQ(owned, (std::vector<std::string>{"a", "b", ":c", ""}));
  owned.clear();
  split("aa", "aaa", owned);  // occurrences do not overlap
  EXPECT_EQ(owned, (std::vector<std::string>{"", "a"}));
  owned.clear();
  split("", "abc", owned);
  EXPECT_EQ(owned, std::vector<std::string>{"abc"});
  owned.clear();
  split("long delimiter", "abc", owned);
  EXPECT_EQ(owned, std::vector<std::string>{"abc"});
  owned.clear();
  split(",", ",x,", owned);  // a one-character text delimiter
  EXPECT_EQ(owned, (std::vector<std::string>{"", "x", ""}));
}

TEST(StringJoin, Pieces) {
  std::string out = "old";
  join(", ", std::vector<std::string>{"a", "b", "c"}, out);
  EXPECT_EQ(out, "a, b, c");
  join("/", std::vector<StringPiece>{"x"}, out);
  EXPECT_EQ(out, "x");
  join("-", std::vector<std::string>{}, out);
  EXPECT_EQ(out, "");
  const std::vector<StringPiece> parts = {"", "", ""};
  join(",", parts.begin(), parts.end(), out);
  EXPECT_EQ(out, ",,");
  std::vector<StringPiece> back;
  split(',', out, back);
  EXPECT_EQ(back.size(), 3U);
}

}  // namespace
}  // namespace corval
