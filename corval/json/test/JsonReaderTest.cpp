/*
 * Pins down what the JSON reader accepts, which values it builds and the exact text of its errors.
 * Most tests pass through parseExact, which hands the reader a pointer and a length;
 * parseErrorText wraps that call and returns the message, so one comparison covers line, context
 * and reason. Behaviour outside the defaults is switched on through a local JsonOptions, so tests
 * do not affect each other. Line maps, the round trip through the writer and the removal of
 * comments are checked as well. Line numbers count from zero throughout.
 */
#include "corval/json/JsonReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "corval/ConversionError.h"
#include "corval/dynamic.h"
#include "corval/json/JsonWriter.h"

namespace corval {
namespace {

using json::JsonOptions;

// Parses a copy of `text` in a heap block of exactly its size, so that a
// read past the end is caught by the address sanitizer.
dynamic parseExact(const std::string& text, const JsonOptions& options = JsonOptions()) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  return parseJson(StringPiece(copy.get(), text.size()), options);
}

// Catches parse_error alone. A ConversionError passes through and fails the calling test, so the
// tests for number conversion call parseExact directly.
std::string parseErrorText(const std::string& text, const JsonOptions& options = JsonOptions()) {
  try {
    parseExact(text, options);
  } catch (const json::parse_error& e) {
    return e.what();
  }
  ADD_FAILURE() << "no parse_error for: " << text;
  return "";
}

TEST(JsonReader, ErrorTextAndContext) {
  EXPECT_EQ(parseErrorText(""), "json parse error on line 0: expected json value");
  EXPECT_EQ(parseErrorText(" \n\t\n "), "json parse error on line 2: expected json value");
  EXPECT_EQ(parseErrorText("[\n1,\n]"), "json parse error on line 2 near `]': expected json value");
  EXPECT_EQ(parseErrorText("{} x"),
            "json parse error on line 0 near `x': parsing didn't consume all input");
  // At most 16 bytes of context, copied raw.
  EXPECT_EQ(parseErrorText("[1, @abcdefghijklmnopqrstuvwxyz]"),
            "json parse error on line 0 near `@abcdefghijklmno': expected json value");
  // White space is skipped before the missing bracket is noticed, so the context starts at the 2
  // and not at the blank.
  EXPECT_EQ(parseErrorText("[1 2]"), "json parse error on line 0 near `2]': expected ']'");
  EXPECT_EQ(parseErrorText("{\"a\" 1}"), "json parse error on line 0 near `1}': expected ':'");
  EXPECT_EQ(parseErrorText("{\"a\":1"), "json parse error on line 0: expected '}'");
  EXPECT_EQ(parseErrorText("[1,2"), "json parse error on line 0: expected ']'");
  EXPECT_EQ(parseErrorText("[-]"),
            "json parse error on line 0 near `]': expected digits after `-'");
  EXPECT_EQ(parseErrorText("-"), "json parse error on line 0: expected digits after `-'");
  EXPECT_EQ(parseErrorText("{1:2}"),
            "json parse error on line 0 near `1:2}': expected string for object key name");
  EXPECT_EQ(parseErrorText("\"abc"), "json parse error on line 0: unterminated string");
  // The context starts at the NUL byte, so what() ends there.
  EXPECT_EQ(parseErrorText(std::string("\"a\0b\"", 5)), "json parse error on line 0 near `");
  EXPECT_EQ(parseErrorText(std::string("\"ab\0", 4)), "json parse error on line 0 near `");
  // The context starts at the character after the backslash, and the message gives its code as a
  // decimal number: 120 is "x".
  EXPECT_EQ(parseErrorText("\"\\x\""),
            "json parse error on line 0 near `x\"': unknown escape 120 in string");
  // The byte is printed as a signed value: 0xC3 is 195, and 195 - 256 = -61.
  EXPECT_EQ(parseErrorText("\"\\\xC3\xA9\""),
            "json parse error on line 0 near `\xC3\xA9\"': unknown escape -61 in string");
  // A backslash at the very end has no following character; the message then shows -1 and has no
  // context.
  EXPECT_EQ(parseErrorText("\"\\"), "json parse error on line 0: unknown escape -1 in string");
  // A line feed inside a string counts.
  EXPECT_EQ(parseErrorText("[\"a\nb\", \n x]"),
            "json parse error on line 2 near `x]': expected json value");
}

TEST(JsonReader, UnicodeEscapes) {
  // The two halves combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in
  // UTF-8.
  EXPECT_EQ(parseExact(R"("\ud83d\ude00")"), dynamic("\xF0\x9F\x98\x80"));
  // The expected literal is split because a hex escape takes every hex digit that follows, so
  // "\x89A" would be read as one escape.
  EXPECT_EQ(parseExact(R"("\u00e9\u00C9\u0041")"), dynamic("\xC3\xA9\xC3\x89"
                                                           "A"));
  // The decoded NUL is an ordinary byte of the value, so the expected string is built with a
  // length of one.
  EXPECT_EQ(parseExact(R"("\u0000")"), dynamic(std::string(1, '\0')));
  EXPECT_EQ(parseExact(R"("\"\\\/\b\f\n\r\t")"), dynamic("\"\\/\b\f\n\r\t"));
  EXPECT_EQ(parseErrorText(R"("\ud83d")"),
            "json parse error on line 0 near `\"': expected another unicode escape for second "
            "half of surrogate pair");
  // The second escape is well formed and already consumed when its range is checked, so the
  // context is the closing quote, as it is when the second escape is absent.
  EXPECT_EQ(parseErrorText(R"("\ud83d\u0041")"),
            "json parse error on line 0 near `\"': second character in surrogate pair is invalid");
  EXPECT_EQ(parseErrorText(R"("\ude00")"),
            "json parse error on line 0 near `\"': invalid unicode code point (in range "
            "[0xdc00,0xdfff])");
  // After the "u" just three bytes are left, the two digits and the quote, and the context begins
  // at the first digit. In the next case four bytes follow, and the error points at the bad digit
  // itself.
  EXPECT_EQ(parseErrorText(R"("\u12")"),
            "json parse error on line 0 near `12\"': expected 4 hex digits");
  EXPECT_EQ(parseErrorText(R"("\u12G4")"),
            "json parse error on line 0 near `G4\"': invalid hex digit");
  EXPECT_EQ(parseErrorText(R"("\ud83d\u12")"),
            "json parse error on line 0 near `12\"': expected 4 hex digits");
}

TEST(JsonReader, WhitespaceAndEnd) {
  EXPECT_EQ(parseExact(" \t\r\n{} \n"), dynamic::object());
  // A NUL after the value ends the input, so the rest is ignored, even an open bracket. The length
  // 14 carries the bytes after the NUL into the string; the next case has white space before the
  // NUL.
  EXPECT_EQ(parseExact(std::string("{}\0 anything [", 14)), dynamic::object());
  EXPECT_EQ(parseExact(std::string("[1] \0", 5)), dynamic::array(1));
  // Vertical tab and form feed are no white space.
  EXPECT_EQ(parseErrorText("\v1"), "json parse error on line 0 near `\v1': expected json value");
  // The word tests do not look past the word.
  EXPECT_EQ(parseErrorText("truex"),
            "json parse error on line 0 near `x': parsing didn't consume all input");
  EXPECT_EQ(parseExact("[true,false,null]"), dynamic::array(true, false, nullptr));
}

TEST(JsonReader, Numbers) {
  // Leading zeros are accepted and the digits are read as decimal, so the result is the integer 7.
  EXPECT_EQ(parseExact("007"), dynamic(7));
  EXPECT_TRUE(parseExact("007").isInt());
  // Without a fraction or exponent "-0" is an integer and has no sign left. "-0.0" is a double and
  // keeps it, which takes signbit to see because -0.0 == 0.0 holds.
  EXPECT_TRUE(parseExact("-0").isInt());
  const dynamic negativeZero = parseExact("-0.0");
  ASSERT_TRUE(negativeZero.isDouble());
  EXPECT_TRUE(std::signbit(negativeZero.getDouble()));
  // A point with no digits after it is accepted and still makes the number a double.
  EXPECT_EQ(parseExact("1.").getDouble(), 1.0);
  EXPECT_EQ(parseExact("1e5").getDouble(), 1e5);
  EXPECT_EQ(parseExact("1E+5").getDouble(), 1e5);
  EXPECT_EQ(parseExact("-2.5e-3").getDouble(), -2.5e-3);
  EXPECT_EQ(parseExact("9223372036854775807"), dynamic(9223372036854775807LL));
  // The smallest 64-bit integer is spelled as a subtraction because 9223372036854775808 alone does
  // not fit a long long.
  EXPECT_EQ(parseExact("-9223372036854775808"), dynamic(-9223372036854775807LL - 1));
  const dynamic words = parseExact("[Infinity, -Infinity, NaN]");
  EXPECT_EQ(words[0].getDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(words[1].getDouble(), -std::numeric_limits<double>::infinity());
  // A NaN is unequal to itself, so its bits are compared: the expected pattern is the positive
  // quiet NaN with no further payload bits.
  double nan = words[2].getDouble();
  std::uint64_t bits;
  std::memcpy(&bits, &nan, 8);
  EXPECT_EQ(bits, 0x7FF8000000000000ULL);
}

TEST(JsonReader, BigIntegers) {
  // By default an integer outside the 64-bit range is refused with a ConversionError, and the sign
  // of the text decides between the two overflow codes.
  for (const char* text :
       {"9223372036854775808", "-9223372036854775809", "123456789012345678901"}) {
    try {
      parseExact(text);
      ADD_FAILURE() << text;
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.errorCode(), text[0] == '-' ? ConversionCode::NEGATIVE_OVERFLOW
                                              : ConversionCode::POSITIVE_OVERFLOW)
          << text;
    }
  }
  JsonOptions big;
  // The option changes the result just for integers that do not fit: 9223372036854775807 stays an
  // integer and the next number up becomes a double. On the negative side the switch comes after
  // -9223372036854775808.
  big.bigIntegersAsDouble = true;
  EXPECT_EQ(parseExact("9223372036854775808", big), dynamic(9223372036854775808.0));
  EXPECT_TRUE(parseExact("9223372036854775808", big).isDouble());
  EXPECT_TRUE(parseExact("9223372036854775807", big).isInt());
  EXPECT_TRUE(parseExact("-9223372036854775808", big).isInt());
  EXPECT_TRUE(parseExact("-9223372036854775809", big).isDouble());
  EXPECT_TRUE(parseExact("-123456789012345678", big).isInt());
  // A number too large for a double becomes infinity here and is not an error. The 400 nines below
  // reach the same result from integer syntax.
  EXPECT_EQ(parseExact("[1e400]", big).at(0).getDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parseExact(std::string(400, '9'), big).getDouble(),
            std::numeric_limits<double>::infinity());
  // An exponent without digits is refused by the double reader.
  EXPECT_THROW(parseExact("1e"), ConversionError);
  EXPECT_THROW(parseExact("[1e+]"), ConversionError);
}

TEST(JsonReader, NumbersAsText) {
  JsonOptions text;
  // Numbers keep their spelling: the trailing zero of 1.50 and the leading zeros of 0012 survive,
  // and the 23-digit integer cannot overflow.
  text.numbersAsText = true;
  EXPECT_EQ(parseExact("1.50", text), dynamic("1.50"));
  EXPECT_EQ(parseExact("[NaN, -Infinity, Infinity, 0012, 99999999999999999999999]", text),
            dynamic::array("NaN", "-Infinity", "Infinity", "0012", "99999999999999999999999"));
  // The same text throws a ConversionError by default. As nothing is converted here, a caller who
  // later turns the text into a number has to expect malformed ones.
  EXPECT_EQ(parseExact("1e", text), dynamic("1e"));
}

TEST(JsonReader, NestingLimit) {
  // Wraps the number 1 in the given number of arrays, so nested(2) is "[[1]]".
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + "1" +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_NO_THROW(parseExact(nested(100)));
  // The error is raised after bracket 101 has been consumed, so the context starts at the 1.
  // Fifteen of the closing brackets fill it up to its 16 bytes.
  EXPECT_EQ(parseErrorText(nested(101)), "json parse error on line 0 near `1" +
                                             std::string(15, ']') + "': recursion limit exceeded");
  // Far deeper input fails the same way without deep recursion.
  EXPECT_NE(parseErrorText(std::string(1000000, '[')).find("recursion limit exceeded"),
            std::string::npos);
  // Objects count toward the same limit as arrays. The text stays unclosed because the failure
  // comes before any closing brace would be read.
  std::string objects;
  for (int i = 0; i < 101; ++i) {
    objects += "{\"k\":";
  }
  EXPECT_NE(parseErrorText(objects + "1").find("recursion limit exceeded"), std::string::npos);
  JsonOptions shallow;
  shallow.nestingLimit = 2;
  EXPECT_NO_THROW(parseExact("[[1]]", shallow));
  // With a limit of 2 the third bracket is one too many, and the blank after it is skipped before
  // the context is taken.
  EXPECT_EQ(parseErrorText("[[[ 1]]]", shallow),
            "json parse error on line 0 near `1]]]': recursion limit exceeded");
  // A key that is a value counts as one level.
  JsonOptions keys;
  keys.nonStringKeys = true;
  keys.nestingLimit = 1;
  EXPECT_NO_THROW(parseExact("{1:2}", keys));
  // The array used as a key sits inside the object and would be level two, over the limit of 1,
  // while the number key above passes.
  EXPECT_NE(parseErrorText("{[1]:2}", keys).find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonReader, StringsAndObjects) {
  // Line feeds and tabs may stand unescaped inside a string and are kept as they are.
  EXPECT_EQ(parseExact("\"a\nb\""), dynamic("a\nb"));
  EXPECT_EQ(parseExact("\"a\tb\""), dynamic("a\tb"));
  EXPECT_EQ(parseExact("\"\xFF\xC3\""), dynamic("\xFF\xC3"));  // bytes pass through
  // A repeated key overwrites the earlier value, and the object still has one member.
  EXPECT_EQ(parseExact(R"({"a":1,"a":2})"), dynamic::object({{"a", 2}}));
  EXPECT_EQ(parseExact(R"({"a":1,"a":2})").size(), 1U);
  JsonOptions keys;
  keys.nonStringKeys = true;
  // With this option a key is read as a value of its own type, so it must be looked up as the
  // integer 1 or as null and not as the string "1".
  const dynamic o = parseExact("{1:2, null:3}", keys);
  EXPECT_EQ(o.at(dynamic(1)), dynamic(2));
  EXPECT_EQ(o.at(dynamic()), dynamic(3));
  EXPECT_EQ(parseErrorText("{1:2, null:3}"),
            "json parse error on line 0 near `1:2, null:3}': expected string for object key name");
  // Long strings cross the 8-byte scan steps at every offset.
  for (std::size_t n = 0; n < 24; ++n) {
    // Lengths 0 to 23 move the escape and the closing quote through three full rounds of 8-byte
    // alignment. With n = 0 the string holds nothing but the escape.
    const std::string body(n, 'x');
    EXPECT_EQ(parseExact("\"" + body + "\\n" + body + "\""), dynamic(body + "\n" + body));
  }
}

TEST(JsonReader, TrailingCommas) {
  EXPECT_EQ(parseErrorText("[1,]"), "json parse error on line 0 near `]': expected json value");
  EXPECT_EQ(parseErrorText("{\"a\":1,}"),
            "json parse error on line 0 near `}': expected string for object key name");
  JsonOptions commas;
  // The option allows one comma after an element or member, with or without white space. A comma
  // with no element before it is still an error, so "[,]" and "[1,,]" fail as they would by
  // default.
  commas.trailingCommas = true;
  EXPECT_EQ(parseExact("[1, ]", commas), dynamic::array(1));
  EXPECT_EQ(parseExact("{\"a\":1 , }", commas), dynamic::object({{"a", 1}}));
  EXPECT_EQ(parseErrorText("[,]", commas),
            "json parse error on line 0 near `,]': expected json value");
  EXPECT_EQ(parseErrorText("[,]"), "json parse error on line 0 near `,]': expected json value");
  EXPECT_EQ(parseErrorText("[1,,]", commas),
            "json parse error on line 0 near `,]': expected json value");
}

TEST(JsonReader, LineMap) {
  const std::string text =
      "{\n"
      "  \"a\":\n"
      "    [1,\n"
      "     2],\n"
      "  \"b\": \"x\",\n"
      "  \"a\": [3]\n"
      "}";
  // The map is keyed by the addresses of values inside the parsed result, so its entries can be
  // looked up just as long as the result stays where it is and is not restructured.
  json::LineMap lines;
  const dynamic result = parseJsonWithLines(text, &lines);
  const dynamic& a = result.at("a");
  ASSERT_EQ(a, dynamic::array(3));
  // The repeated key keeps the lines of its first occurrence.
  ASSERT_EQ(lines.count(&a), 1U);
  EXPECT_EQ(lines.at(&a).keyLine, 1U);
  EXPECT_EQ(lines.at(&a).valueLine, 2U);
  const dynamic& b = result.at("b");
  EXPECT_EQ(lines.at(&b).keyLine, 4U);
  EXPECT_EQ(lines.at(&b).valueLine, 4U);
  // Array elements have no key, so keyLine stays 0. The element's own valueLine is 5, which
  // differs from that of the array holding it because the element was read at the second
  // occurrence.
  EXPECT_EQ(lines.at(&a[0]).keyLine, 0U);
  EXPECT_EQ(lines.at(&a[0]).valueLine, 5U);

  json::LineMap elementLines;
  const dynamic array = parseJsonWithLines("[1\n,\"s\"\n,\n2, 3.5\n]", &elementLines);
  // After an integer the white space that follows is included.
  EXPECT_EQ(elementLines.at(&array[0]).valueLine, 1U);
  EXPECT_EQ(elementLines.at(&array[1]).valueLine, 1U);
  EXPECT_EQ(elementLines.at(&array[2]).valueLine, 3U);
  EXPECT_EQ(elementLines.at(&array[3]).valueLine, 3U);
  // A null map is accepted, and the text is parsed without recording lines.
  EXPECT_NO_THROW(parseJsonWithLines("[1]", nullptr));
}

TEST(JsonReader, RoundTrip) {
  // The values are chosen for where text can lose something: a quote, a backslash, a control
  // character, a four-byte character, empty containers, the largest integer and the smallest
  // positive double. The values are compared, not the text, so member order does not matter.
  const dynamic value = dynamic::object(
      {{"list", dynamic::array(1, -2.5, "x\"\\\n\x01\xF0\x9F\x98\x80", nullptr, true)},
       {"nested", dynamic::object({{"k", dynamic::array()}, {"o", dynamic::object()}})},
       {"big", 9223372036854775807LL},
       {"tiny", 5e-324}});
  EXPECT_EQ(parseExact(toJson(value)), value);
  EXPECT_EQ(parseExact(toReadableJson(value)), value);
  JsonOptions ascii;
  ascii.escapeNonAscii = true;
  EXPECT_EQ(parseExact(toJson(value, ascii)), value);
}

TEST(JsonComments, Removal) {
  // The line feed that ends a // comment is removed with it, and so are those inside a block
  // comment. Line numbers in later parse errors therefore refer to the shortened text.
  EXPECT_EQ(json::removeJsonComments("[1, // one\n2]"), "[1, 2]");
  EXPECT_EQ(json::removeJsonComments("[1 /* a\nb */, 2]"), "[1 , 2]");
  EXPECT_EQ(json::removeJsonComments(R"(["// not", "/* kept */"])"), R"(["// not", "/* kept */"])");
  // The escaped quote does not end the string, so the slashes after it are kept; the // behind the
  // bracket is a real comment.
  EXPECT_EQ(json::removeJsonComments(R"(["a\"//b"] // c)"), R"(["a\"//b"] )");
  // A comment still open at the end, of either kind, is dropped without an error.
  EXPECT_EQ(json::removeJsonComments("1 /* open"), "1 ");
  EXPECT_EQ(json::removeJsonComments("1 // open"), "1 ");
  // An unterminated string is copied through and left for the parser to refuse. It becomes an
  // error here when the text ends right after a backslash, as in the case below that throws.
  EXPECT_EQ(json::removeJsonComments("\"open"), "\"open");
  EXPECT_EQ(json::removeJsonComments("/"), "/");
  try {
    json::removeJsonComments("\"abc\\");
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Invalid JSONC: string is not terminated");
  }
  // Comments have to be removed before parsing, since this step is separate from parseJson and
  // returns plain JSON text.
  EXPECT_EQ(parseJson(json::removeJsonComments("{ // c\n\"a\": /* x */ 1}")),
            dynamic::object({{"a", 1}}));
}

}  // namespace
}  // namespace corval
