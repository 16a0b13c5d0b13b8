/*
 * Checks the text formatter against exact output strings and exact exception messages. Most
 * templates go through fmt, which copies them into a heap block of their exact length before
 * calling format, so a read past the end shows up under AddressSanitizer. For failing templates,
 * errorText and its shorthand badArg turn the thrown exception into a string, so that success and
 * failure cases are both plain string comparisons. The tests share no mutable state and can run in
 * any order.
 */
#include "corval/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "corval/ConversionError.h"
#include "corval/CvString.h"

namespace corval {
namespace {

// A template in a heap block of exactly its size (no terminator), so that
// AddressSanitizer reports any read past its end.
class ExactText {
 public:
  // The copy is skipped for empty text because a string_view may then hold a null pointer, which
  // memcpy must not receive even for a length of zero.
  explicit ExactText(std::string_view text) : size_(text.size()), data_(new char[text.size()]) {
    if (size_ != 0) {
      std::memcpy(data_.get(), text.data(), size_);
    }
  }
  // The returned piece points into data_, so it is valid only while this object lives.
  StringPiece piece() const { return StringPiece(data_.get(), size_); }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

template <class... Args>
std::string fmt(std::string_view templ, const Args&... args) {
  // The copy needs a name so that it outlives the format call, which reads the template through a
  // non-owning piece.
  ExactText exact(templ);
  return format(exact.piece(), args...);
}

// Runs fmt and returns the message of the expected exception type E. Other outcomes return a
// marker text that cannot equal an expected message, so the comparison fails and shows what
// happened instead.
template <class E, class... Args>
std::string errorText(std::string_view templ, const Args&... args) {
  // Handlers are tried in order, so the one for E has to stand before the one for std::exception,
  // which would otherwise catch E as well.
  try {
    fmt(templ, args...);
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong exception type: ") + e.what();
  }
  return "no exception";
}

template <class... Args>
std::string badArg(std::string_view templ, const Args&... args) {
  return errorText<BadFormatArg>(templ, args...);
}

TEST(Format, LiteralsAndBraces) {
  EXPECT_EQ("", fmt(""));
  EXPECT_EQ("plain", fmt("plain"));
  // Doubled braces are escapes: "{{" gives one "{" and "}}" gives one "}", without consuming an
  // argument.
  EXPECT_EQ("{}", fmt("{{}}"));
  EXPECT_EQ("a{b}c", fmt("a{{b}}c"));
  EXPECT_EQ("1 2 3", fmt("{} {} {}", 1, 2, 3));
  // Explicit indexes may come in any order and may repeat.
  EXPECT_EQ("b a b", fmt("{1} {0} {1}", "a", "b"));
  EXPECT_EQ("x", fmt("{ 0 }", "x")) << "an index may carry white space";
  EXPECT_EQ("x", fmt("{+0}", "x"));
}

// These messages lack the "invalid format argument {...}" prefix that the ones in FieldErrors
// carry.
TEST(Format, TemplateErrors) {
  EXPECT_EQ("corval::format: single '}' in format string", badArg("a}b"));
  EXPECT_EQ("corval::format: single '}' in format string", badArg("ab}"));
  EXPECT_EQ("corval::format: '}' at end of format string", badArg("ab{"));
  EXPECT_EQ("corval::format: missing ending '}'", badArg("{0", 1));
  // Mixing automatic and numbered arguments is refused in both orders, so both are tried.
  EXPECT_EQ("corval::format: may not have both default and explicit arg indexes",
            badArg("{}{0}", 1));
  EXPECT_EQ("corval::format: may not have both default and explicit arg indexes",
            badArg("{0}{}", 1));
  // A negative dynamic width is an error, except for -1, which DynamicWidth shows to mean no
  // width.
  EXPECT_EQ("corval::format: invalid width", badArg("{:*}", -5, 7));
  // The smallest int is written as a subtraction because 2147483648 alone does not fit a 32-bit
  // int, so its negation would have a wider type.
  EXPECT_EQ("corval::format: invalid width", badArg("{:=*}", -2147483647 - 1, -7));
  // The width is cut to 32 bits first, so 2147483648 becomes -2147483648 and is then refused as
  // negative.
  EXPECT_EQ("corval::format: invalid width", badArg("{:*}", 2147483648LL, "s"));
}

// Output is appended field by field and not rolled back. Here "{}" appends "ab", then "{0}" throws
// for mixing index styles, and the earlier text remains. formatTo is called directly because the
// result of format would be lost with the exception.
TEST(Format, TextBeforeAFailingFieldStays) {
  std::string out = ">";
  EXPECT_THROW(formatTo(out, "{}{0}", "ab"), BadFormatArg);
  EXPECT_EQ(">ab", out);
}

TEST(Format, FieldErrors) {
  // One row holds the message actually produced and the message wanted.
  struct Case {
    std::string text;
    std::string expected;
  };
  // All rows are evaluated while the array is built. Some depend on how fields are read: "{:*}"
  // with one argument spends it on the width, so the value index 1 is out of range with max=1. The
  // 0 flag implies '=' alignment, hence "alignment specified twice" for "{:<05}". When both flags
  // are wrong, as in "{:#,d}", the prefix is reported first. "{:%}" multiplies by 100, so 1e59
  // fails just as 1e61 does with "{:f}".
  const Case cases[] = {
      {badArg("{}"), "invalid format argument {}: argument index out of range, max=0"},
      {badArg("{2}", 1, 2), "invalid format argument {2}: argument index out of range, max=2"},
      {badArg("{:*}", 3), "invalid format argument {:*}: argument index out of range, max=1"},
      {badArg("{:*0}", 3, 7),
       "invalid format argument {:*0}: cannot provide width arg index without value arg index"},
      {badArg("{1:*}", 3, 7),
       "invalid format argument {1:*}: cannot provide value arg index without width arg index"},
      {badArg("{:*}", 1.5, 7),
       "invalid format argument {:*}: dynamic field width argument must be integral"},
      {badArg("{:*}", "3", 7),
       "invalid format argument {:*}: dynamic field width argument must be integral"},
      {badArg("{x}", 1), "invalid format argument {x}: argument index must be integer"},
      {badArg("{1x}", 1), "invalid format argument {1x}: argument index must be integer"},
      {badArg("{-1}", 1), "invalid format argument {-1}: argument index must be non-negative"},
      {badArg("{0.x}", "hello"), "invalid format argument {0.x}: integer key required"},
      {badArg("{0]}", "hello"), "invalid format argument {0]}: unmatched ']'"},
      {badArg("{0[1]}", 5), "invalid format argument {0[1]}: index not allowed"},
      {badArg("{0.1}", 1.5), "invalid format argument {0.1}: index not allowed"},
      {badArg("{:<05}", 1), "invalid format argument {:<05}: alignment specified twice"},
      {badArg("{:5dx}", 1), "invalid format argument {:5dx}: extra characters in format string"},
      {badArg("{:.2d}", 1), "invalid format argument {:.2d}: precision not allowed on integers"},
      {badArg("{:#}", 1.5),
       "invalid format argument {:#}: base prefix ('#') specifier only allowed on integers"},
      {badArg("{:,}", 1.5),
       "invalid format argument {:,}: thousands separator (',') only allowed on integers"},
      {badArg("{:#}", "s"),
       "invalid format argument {:#}: base prefix ('#') specifier only allowed on integers"},
      {badArg("{:,}", "s"),
       "invalid format argument {:,}: thousands separator (',') only allowed on integers"},
      {badArg("{:=5}", "s"), "invalid format argument {:=5}: '='alignment only allowed on numbers"},
      {badArg("{:05}", "s"), "invalid format argument {:05}: '='alignment only allowed on numbers"},
      {badArg("{:+}", "s"), "invalid format argument {:+}: sign specifier only allowed on numbers"},
      {badArg("{:+}", 5u),
       "invalid format argument {:+}: sign specifications not allowed for unsigned values"},
      {badArg("{:-}", 5u),
       "invalid format argument {:-}: sign specifications not allowed for unsigned values"},
      {badArg("{: }", 5u),
       "invalid format argument {: }: sign specifications not allowed for unsigned values"},
      {badArg("{:d}", "s"), "invalid format argument {:d}: invalid specifier 'd'"},
      {badArg("{:s}", 5), "invalid format argument {:s}: invalid specifier 's'"},
      {badArg("{:d}", 1.5), "invalid format argument {:d}: invalid specifier 'd'"},
      {badArg("{:#d}", 1),
       "invalid format argument {:#d}: base prefix not allowed with 'd' specifier"},
      {badArg("{:#n}", 1),
       "invalid format argument {:#n}: base prefix not allowed with 'n' specifier"},
      {badArg("{:#c}", 1),
       "invalid format argument {:#c}: base prefix not allowed with 'c' specifier"},
      {badArg("{:,n}", 1), "invalid format argument {:,n}: cannot use ',' with the 'n' specifier"},
      {badArg("{:,c}", 1),
       "invalid format argument {:,c}: thousands separator (',') not allowed with 'c' specifier"},
      {badArg("{:,x}", 1),
       "invalid format argument {:,x}: thousands separator (',') not allowed with 'x' specifier"},
      {badArg("{:,o}", 1),
       "invalid format argument {:,o}: thousands separator (',') not allowed with 'o' specifier"},
      {badArg("{:,B}", 1),
       "invalid format argument {:,B}: thousands separator (',') not allowed with 'B' specifier"},
      {badArg("{:#,x}", 1),
       "invalid format argument {:#,x}: thousands separator (',') not allowed with 'x' specifier"},
      {badArg("{:#,d}", 1),
       "invalid format argument {:#,d}: base prefix not allowed with 'd' specifier"},
      {badArg("{:f}", 1e61), "invalid format argument {:f}: fixed double conversion failed"},
      {badArg("{:%}", 1e59), "invalid format argument {:%}: fixed double conversion failed"},
  };
  // EXPECT_EQ does not stop the test, so one run reports every row that differs.
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, c.text);
  }
}

TEST(Format, OtherErrorTypes) {
  // Valid indexes for "hello" are 0 to 4. A negative index does not count back from the end, and
  // empty text has no valid index at all.
  EXPECT_EQ("index out of range", errorText<std::out_of_range>("{0[9]}", "hello"));
  EXPECT_EQ("index out of range", errorText<std::out_of_range>("{0[-1]}", "hello"));
  EXPECT_EQ("index out of range", errorText<std::out_of_range>("{0[0]}", ""));
  // Over-long digit runs in a field are conversion errors, not field errors.
  EXPECT_EQ("Overflow during conversion: \"99999999999\"",
            errorText<ConversionError>("{:99999999999}", 1));
  EXPECT_EQ("Overflow during conversion: \"3000000000\"",
            errorText<ConversionError>("{:.3000000000}", "s"));
  // The index after '*' obeys the same limit as width and precision: all three numbers exceed
  // 2147483647, the largest signed 32-bit value.
  EXPECT_EQ("Overflow during conversion: \"4294967296\"",
            errorText<ConversionError>("{:*4294967296}", 1));
  FormatKeyNotFoundException missing("name");
  EXPECT_STREQ("format key not found: name", missing.what());
  // Callers may catch these errors through the standard base classes, so the inheritance is part
  // of the interface.
  static_assert(std::is_base_of_v<std::out_of_range, FormatKeyNotFoundException>);
  static_assert(std::is_base_of_v<std::invalid_argument, BadFormatArg>);
}

TEST(Format, IntegerPaddingAndSigns) {
  // The width counts the sign: '-', two zeros and "42" make five characters, with the zeros
  // between sign and digits.
  EXPECT_EQ("-0042", fmt("{:05d}", -42));
  EXPECT_EQ("+5", fmt("{:+d}", 5));
  EXPECT_EQ(" 5", fmt("{: d}", 5));
  // An explicit '-' asks for the default behaviour, a sign on negative values only.
  EXPECT_EQ("5", fmt("{:-}", 5));
  EXPECT_EQ("-5", fmt("{:-}", -5));
  // Without an alignment character, numbers go to the right and text to the left.
  EXPECT_EQ("   42", fmt("{:5}", 42));
  EXPECT_EQ("ab   ", fmt("{:5}", "ab"));
  // The prefix counts towards the width and stays ahead of the zeros: "0x" plus "00ff" fills six.
  EXPECT_EQ("0x00ff", fmt("{:#06x}", 255));
  EXPECT_EQ("   42", fmt("{:=5d}", 42));
  // '=' puts the fill between the sign and the digits, so -42 in width 5 gets its two spaces after
  // the '-'.
  EXPECT_EQ("-  42", fmt("{:=5d}", -42));
  EXPECT_EQ("+0x00ff", fmt("{:+#07x}", 255));
  EXPECT_EQ("42   ", fmt("{:<5}", 42));
  // Three fill characters cannot be split evenly; the extra one goes to the right.
  EXPECT_EQ(" 42  ", fmt("{:^5}", 42));
  EXPECT_EQ("**-42", fmt("{:*>5}", -42));
  // The width is a minimum and does not cut longer values.
  EXPECT_EQ("12345", fmt("{:3}", 12345));
}

TEST(Format, IntegerBases) {
  EXPECT_EQ("0xff", fmt("{:#x}", 255));
  EXPECT_EQ("0XFF", fmt("{:#X}", 255));
  EXPECT_EQ("ff", fmt("{:x}", 255));
  // The octal prefix is a single 0, not "0o".
  EXPECT_EQ("010", fmt("{:#o}", 8));
  EXPECT_EQ("0b101", fmt("{:#b}", 5));
  EXPECT_EQ("0B101", fmt("{:#B}", 5));
  EXPECT_EQ("0", fmt("{:x}", 0));
  EXPECT_EQ("0", fmt("{:b}", 0));
  EXPECT_EQ("0", fmt("{:o}", 0));
  // Zero keeps its prefix and still prints one digit.
  EXPECT_EQ("0x0", fmt("{:#x}", 0));
  // Negative values print as a sign and a magnitude, not as a two's complement bit pattern.
  EXPECT_EQ("-0x10", fmt("{:#x}", -16));
  EXPECT_EQ("f", fmt("{:x}", 15));
  EXPECT_EQ("100", fmt("{:x}", 256));
  EXPECT_EQ("ffffffffffffffff", fmt("{:x}", std::numeric_limits<std::uint64_t>::max()));
  // 64 bits are 21 groups of three plus one bit left over, hence a leading 1 and 21 sevens.
  EXPECT_EQ("1777777777777777777777", fmt("{:o}", std::numeric_limits<std::uint64_t>::max()));
  // The magnitude is 2^63, or 8^21, so a 1 and 21 zeros. It does not fit a signed 64-bit integer,
  // so negating the value in its own type would overflow.
  EXPECT_EQ("-1000000000000000000000", fmt("{:o}", std::numeric_limits<std::int64_t>::min()));
  // Binary gives the longest integer text: 64 digits and the prefix, plus a sign for the negative
  // case below.
  EXPECT_EQ("0b" + std::string(64, '1'), fmt("{:#b}", std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ("-0b1" + std::string(63, '0'), fmt("{:#b}", std::numeric_limits<std::int64_t>::min()));
  // 511 is 8^3 - 1 and 512 is 8^3, so the digit count changes exactly here.
  EXPECT_EQ("777", fmt("{:o}", 511));
  EXPECT_EQ("1000", fmt("{:o}", 512));
  EXPECT_EQ("1,234,567", fmt("{:,d}", 1234567));
  EXPECT_EQ("-1,234", fmt("{:,}", -1234));
  // Three digits are one full group and get no leading separator.
  EXPECT_EQ("123", fmt("{:,}", 123));
  EXPECT_EQ("18,446,744,073,709,551,615", fmt("{:,}", std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ("-9223372036854775808", fmt("{}", std::numeric_limits<std::int64_t>::min()));
  // Unlike ',', the 'n' specifier puts no separators into these values.
  EXPECT_EQ("1234", fmt("{:n}", 1234));
  EXPECT_EQ("-1234", fmt("{:n}", -1234));
}

TEST(Format, Characters) {
  EXPECT_EQ("a", fmt("{}", 'a'));
  // A char prints as a character by default and as its code under an integer specifier; 'a' is 97,
  // or 61 in hexadecimal.
  EXPECT_EQ("97", fmt("{:d}", 'a'));
  EXPECT_EQ("61", fmt("{:x}", 'a'));
  // A char is padded on the left like a number, not on the right like text.
  EXPECT_EQ("  a", fmt("{:3}", 'a'));
  EXPECT_EQ("A", fmt("{:c}", 65));
  EXPECT_EQ("\xe9", fmt("{}", static_cast<char>(0xe9))) << "a high-bit byte stays that byte";
  EXPECT_EQ("e", fmt("{0[1]}", "hello"));
  // Indexing text yields a char, so integer specifiers apply to it: 'e' is 101.
  EXPECT_EQ("101", fmt("{0[1]:d}", "hello"));
  // A dot and square brackets are two spellings of the same index.
  EXPECT_EQ("o", fmt("{0.4}", std::string("hello")));
  // With nothing before the bracket, the field takes the next automatic argument.
  EXPECT_EQ("h", fmt("{[0]}", "hello"));
}

TEST(Format, TextAlignment) {
  EXPECT_EQ("  ab  ", fmt("{:^6}", "ab"));
  EXPECT_EQ(" ab  ", fmt("{:^5}", "ab"));
  EXPECT_EQ("ab***", fmt("{:*<5}", "ab"));
  EXPECT_EQ("***ab", fmt("{:*>5}", "ab"));
  EXPECT_EQ("he", fmt("{:.2}", "hello"));
  // Precision cuts the text first, then the width pads the result: "he" plus three spaces.
  EXPECT_EQ("he   ", fmt("{:5.2}", "hello"));
  EXPECT_EQ("hello", fmt("{:.9s}", "hello"));
  // The first '-' is the fill, not a sign option, because an alignment character follows it. 301 -
  // 1 gives 300 fill characters.
  EXPECT_EQ(std::string(300, '-') + "x", fmt("{:->301}", "x"));
  std::string_view view("abc");
  // The different text types must all print alike.
  EXPECT_EQ("abc|abc|abc", fmt("{}|{}|{}", view, std::string("abc"), StringPiece("abc")));
  const cvstring large(300, 'z');
  EXPECT_EQ(std::string(300, 'z') + "|", fmt("{:3}|", large));
}

TEST(Format, DynamicWidth) {
  // The width is taken from the arguments before the value: 3 is the width, 7 the value.
  EXPECT_EQ("  7", fmt("{:*}", 3, 7));
  EXPECT_EQ("7", fmt("{:*}", -1, 7));
  // With explicit indexes the value comes first in the field: argument 1 is the value and argument
  // 0, after '*', the width.
  EXPECT_EQ("  7", fmt("{1:*0}", 3, 7));
  EXPECT_EQ("ab  |", fmt("{:*}|", 4u, "ab"));
  // Truncated to 32 bits: 2^32 - 1 becomes -1, no width.
  EXPECT_EQ("7", fmt("{:*}", 4294967295ULL, 7));
}

TEST(Format, Doubles) {
  EXPECT_EQ("1.5", fmt("{}", 1.5));
  EXPECT_EQ("0.1", fmt("{}", 0.1));
  EXPECT_EQ("123456", fmt("{}", 123456.0));
  // The default format keeps six digits, so 123456 prints in full while 1e6 needs seven and turns
  // exponential; a precision of 7 brings the plain form back.
  EXPECT_EQ("1e+6", fmt("{}", 1e6));
  EXPECT_EQ("1000000", fmt("{:.7}", 1e6));
  EXPECT_EQ("0.0001", fmt("{}", 1e-4));
  // On the small side the change to exponential form lies between 1e-4 and 1e-5.
  EXPECT_EQ("1e-5", fmt("{}", 1e-5));
  EXPECT_EQ("1E+6", fmt("{:G}", 1e6));
  EXPECT_EQ("3.14", fmt("{:.2f}", 3.14159));
  EXPECT_EQ("3", fmt("{:.0f}", 3.14159));
  // A dot after the precision keeps the decimal point even when no decimals follow.
  EXPECT_EQ("3.", fmt("{:.0.f}", 3.14159));
  EXPECT_EQ("3.141590", fmt("{:f}", 3.14159));
  EXPECT_EQ("1.50e+2", fmt("{:.2e}", 150.0));
  EXPECT_EQ("1.50E+2", fmt("{:.2E}", 150.0));
  // '%' multiplies by 100 but adds no percent sign: 0.125 becomes 12.50.
  EXPECT_EQ("12.50", fmt("{:.2%}", 0.125));
  EXPECT_EQ("+1.5", fmt("{:+}", 1.5));
  EXPECT_EQ(" 1.5", fmt("{: }", 1.5));
  EXPECT_EQ("-1.5", fmt("{:+}", -1.5));
  // Zero fill goes after the sign, and the width counts sign and point: '-', three zeros and "1.5"
  // make seven.
  EXPECT_EQ("-0001.5", fmt("{:07}", -1.5));
  EXPECT_EQ("+0001.5", fmt("{:+07}", 1.5));
  EXPECT_EQ("   1.5", fmt("{:6}", 1.5));
  EXPECT_EQ("1.5   ", fmt("{:<6}", 1.5));
  EXPECT_EQ("inf", fmt("{}", std::numeric_limits<double>::infinity()));
  EXPECT_EQ("-inf", fmt("{}", -std::numeric_limits<double>::infinity()));
  EXPECT_EQ("+inf", fmt("{:+}", std::numeric_limits<double>::infinity()));
  EXPECT_EQ("INF", fmt("{:F}", std::numeric_limits<double>::infinity()));
  // '+' adds no sign to NaN, although it does to infinity.
  EXPECT_EQ("nan", fmt("{:+}", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ("NAN", fmt("{:G}", std::numeric_limits<double>::quiet_NaN()));
  // 2.5 is exact in binary, so a float and a double give the same text.
  EXPECT_EQ("2.5", fmt("{}", 2.5f));
  // Precisions beyond the converter's limits are capped, not errors.
  EXPECT_EQ(62u, fmt("{:.99f}", 0.5).size());
  // One digit, the point, 120 decimals and "e-1" make 125, so 200 was capped to 120. The 62 above
  // is "0." plus 60 decimals.
  EXPECT_EQ(125u, fmt("{:.200e}", 0.5).size());
  // The longest exponential text: sign, 121 digits, point and a 3-digit
  // exponent.
  const std::string longest = fmt("{:.120e}", -1.7777777777777777e-308);
  // 1 + 121 + 1 + 5 = 128, where the 5 is "e-308".
  EXPECT_EQ(128u, longest.size());
  EXPECT_EQ("-1.777777777777777", longest.substr(0, 18));
  // The exponent is the last five characters, and 128 - 5 = 123.
  EXPECT_EQ("e-308", longest.substr(123));
}

TEST(Format, UnterminatedTemplatesNeverReadPastTheEnd) {
  // Every prefix of a template full of fields either formats or throws a
  // typed error; the exact-size copies make ASan catch any over-read.
  const std::string templ = "a{0:*>+#010,.3f}b{{c}}{1[2]}{2:x}{";
  // The bound is inclusive so that the empty and the complete template are both tried; the
  // complete one also ends in an open field.
  for (std::size_t n = 0; n <= templ.size(); ++n) {
    try {
      // The result is ignored on purpose. An exception type other than the three caught below
      // escapes and fails the test.
      fmt(templ.substr(0, n), 1.5, "hello", 255);
    } catch (const BadFormatArg&) {
    } catch (const std::out_of_range&) {
    } catch (const ConversionError&) {
    }
  }
}

}  // namespace
}  // namespace corval
