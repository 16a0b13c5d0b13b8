/*
 * Fixes the exact text the JSON writer produces for layouts, numbers, strings and keys, and the
 * errors it raises when a value cannot be written. Most tests build a small dynamic, set a few
 * fields in a local JsonOptions and compare the whole output; escaped reaches the string writer
 * without a surrounding document, and errorText turns an expected exception into its message.
 * Shortest doubles are checked against the double-conversion library as a reference. Default
 * output refuses NaN, infinity and keys that are not strings, so the tests that write them switch
 * an option on or use the printing functions.
 */
#include "corval/json/JsonWriter.h"

#include <double-conversion/double-to-string.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corval/ConversionError.h"
#include "corval/dynamic.h"

namespace corval {
namespace {

using json::JsonOptions;
using Converter = double_conversion::DoubleToStringConverter;

// E is named by the caller and F is deduced from the argument. The message is copied into a string
// before the exception object goes away, and an exception of another type passes through and fails
// the test.
template <class E, class F>
std::string errorText(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return "";
}

// The string writer appends to its target, so this starts from an empty one. The result includes
// the surrounding quotes.
std::string escaped(const std::string& text, const JsonOptions& options = JsonOptions()) {
  std::string out;
  json::appendJsonString(text, out, options);
  return out;
}

// "b" is listed before "a" so that sorted output can be told apart from the order of writing.
dynamic sample() { return dynamic::object({{"b", 1}, {"a", dynamic::array(true, nullptr)}}); }

TEST(JsonWriter, CompactAndReadableLayouts) {
  const std::string compact = toJson(sample());
  // Member order is the map's own; either order is compact.
  EXPECT_TRUE(compact == R"({"b":1,"a":[true,null]})" || compact == R"({"a":[true,null],"b":1})")
      << compact;
  // The readable form sorts keys, indents by two spaces per level and ends without a line feed.
  EXPECT_EQ(toReadableJson(sample()),
            "{\n"
            "  \"a\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"b\": 1\n"
            "}");
  JsonOptions wide;
  wide.indented = true;
  wide.indentWidth = 4;
  wide.sortKeys = true;
  EXPECT_EQ(toJson(sample(), wide),
            "{\n    \"a\": [\n        true,\n        null\n    ],\n    \"b\": 1\n}");
  // Empty containers stay on one line even in the indented layout, and also when nested.
  EXPECT_EQ(toReadableJson(dynamic::array()), "[]");
  EXPECT_EQ(toReadableJson(dynamic::object()), "{}");
  EXPECT_EQ(toReadableJson(dynamic::array(dynamic::object(), dynamic::array())),
            "[\n  {},\n  []\n]");
  std::ostringstream readable;
  // The printing functions accept number keys and NaN, which toJson refuses by default. The keys
  // come out in numeric order, and the double 1.0 is written as 1.
  printAsReadableJson(dynamic::object({{dynamic(2), 1.0}, {dynamic(1), NAN}}), readable);
  EXPECT_EQ(readable.str(), "{\n  1: NaN,\n  2: 1\n}");
  std::ostringstream relaxed;
  // The relaxed form is as permissive as the readable one but compact, with no blanks after colons
  // or commas.
  printAsRelaxedJson(dynamic::array(INFINITY, dynamic::object({{dynamic(3), "x"}})), relaxed);
  EXPECT_EQ(relaxed.str(), "[Infinity,{3:\"x\"}]");
}

TEST(JsonWriter, Scalars) {
  EXPECT_EQ(toJson(dynamic()), "null");
  EXPECT_EQ(toJson(dynamic(false)), "false");
  EXPECT_EQ(toJson(dynamic(-9223372036854775807LL - 1)), "-9223372036854775808");
  EXPECT_EQ(toJson(dynamic("x")), "\"x\"");
}

TEST(JsonWriter, DoubleForms) {
  // The digits field counts places after the point for FIXED and significant digits for PRECISION;
  // the shortest modes run with 0.
  struct Case {
    double value;
    Converter::DtoaMode mode;
    unsigned digits;
    const char* text;
  };
  // Plain digits go up to 1e20, and from 1e21 an exponent is used, with a capital E and no plus
  // sign. SHORTEST_SINGLE writes what is needed to identify the value as a float, so a third ends
  // after eight digits. FIXED with 0 places rounds 2.5 up to 3.
  const Case cases[] = {
      {1.0, Converter::SHORTEST, 0, "1"},
      {0.5, Converter::SHORTEST, 0, "0.5"},
      {1e21, Converter::SHORTEST, 0, "1E21"},
      {1e20, Converter::SHORTEST, 0, "100000000000000000000"},
      {1e-7, Converter::SHORTEST, 0, "1E-7"},
      {-0.0, Converter::SHORTEST, 0, "-0"},
      {0.1, Converter::SHORTEST_SINGLE, 0, "0.1"},
      {1.0 / 3, Converter::SHORTEST_SINGLE, 0, "0.33333334"},
      {3.14159, Converter::FIXED, 2, "3.14"},
      {2.5, Converter::FIXED, 0, "3"},
      {123456.0, Converter::PRECISION, 3, "1.23E5"},
      {0.000123, Converter::PRECISION, 2, "0.00012"},
      // Refused by the converter: nothing is written.
      {1e100, Converter::FIXED, 2, ""},
      {1.0, Converter::PRECISION, 0, ""},
  };
  for (const auto& c : cases) {
    JsonOptions options;
    options.doubleMode = c.mode;
    options.doubleDigits = c.digits;
    EXPECT_EQ(toJson(dynamic(c.value), options), c.text) << c.value;
  }
  JsonOptions special;
  special.nanAndInfinity = true;
  EXPECT_EQ(toJson(dynamic::array(NAN, INFINITY, -INFINITY), special), "[NaN,Infinity,-Infinity]");
}

// The shortest form is laid out by the writer itself from the standard
// library's digits; it must stay the converter's text: at the layout
// boundaries, for subnormals and extremes, powers of two (uneven rounding
// intervals) and arbitrary bit patterns.
TEST(JsonWriter, ShortestDoublesMatchTheConverter) {
  // The reference converter uses plain notation from 1e-6 up to, but not including, 1e21, and the
  // exponent form outside that range. The last two arguments concern precision mode and have no
  // effect on ToShortest.
  const Converter converter(Converter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 6, 1);
  const auto expected = [&](double value) {
    char buffer[128];
    double_conversion::StringBuilder builder(buffer, sizeof buffer);
    converter.ToShortest(value, &builder);
    // The length is taken from position() because the builder has not yet been finalized with a
    // closing NUL.
    return std::string(buffer, static_cast<std::size_t>(builder.position()));
  };
  std::vector<double> values = {0.0,
                                -0.0,
                                1e-6,
                                9.99e-7,
                                1.5e-6,
                                -1e-6,
                                1e-5,
                                123.45,
                                1e15,
                                1e16,
                                1e17,
                                9.99e20,
                                1e21,
                                1.25e21,
                                -1e22,
                                5e-324,
                                1e-310,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                0.1,
                                1.0 / 3,
                                2.5,
                                1e-100};
  // Starts at 2^-1074, the smallest positive double, and goes up in steps of 7 to 2^1019, so it
  // crosses from subnormal to normal numbers.
  for (int exponent = -1074; exponent <= 1023; exponent += 7) {
    values.push_back(std::ldexp(1.0, exponent));
  }
  // The fixed seed gives the same 20000 bit patterns on every run, so a mismatch among them can be
  // repeated.
  std::mt19937_64 random(2024);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Some bit patterns are NaN or infinity, which toJson refuses by default, so they are left
    // out.
    if (std::isfinite(value)) {
      values.push_back(value);
    }
  }
  // Random bits seldom give everyday decimals, so these are whole numbers below 10^8 divided by
  // powers of ten from 10^0 to 10^11.
  for (int i = 0; i < 5000; ++i) {
    values.push_back(static_cast<double>(random() % 100000000) / std::pow(10.0, random() % 12));
  }
  for (const double value : values) {
    // Stops at the first mismatch and prints the value in hexadecimal, which shows it exactly
    // whatever the decimal text says.
    ASSERT_EQ(toJson(dynamic(value)), expected(value)) << std::hexfloat << value;
  }
}

TEST(JsonWriter, NanAndInfinityErrorsNameTheLocation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A value at the root has no path leading to it, so the location is given as undefined.
  EXPECT_EQ(errorText<json::print_error>([&] { toJson(dynamic(nan)); }),
            "corval::toJson: JSON object value was a NaN when serializing <undefined location>");
  // The path runs from the outermost container inwards: string keys are quoted, array positions
  // are bare numbers counted from zero.
  EXPECT_EQ(errorText<json::print_error>([&] {
              toJson(dynamic::object({{"a", dynamic::array(0, nan)}}));
            }),
            "corval::toJson: JSON object value was a NaN when serializing value at \"a\"->1");
  EXPECT_EQ(
      errorText<json::print_error>([] {
        toJson(dynamic::array(dynamic::object({{"k", dynamic::object({{"x", -INFINITY}})}})));
      }),
      "corval::toJson: JSON object value was an INF when serializing value at 0->\"k\"->\"x\"");
  // A key that is itself a container is named in its indented form.
  JsonOptions loose;
  // With other keys allowed, the array is accepted as a key and the failure is the infinite value
  // beneath it. In the next case the key itself is the NaN, and the message says "key at" instead
  // of "value at".
  loose.nonStringKeys = true;
  EXPECT_EQ(errorText<json::print_error>([&] {
              toJson(dynamic::object({{dynamic::array(1), INFINITY}}), loose);
            }),
            "corval::toJson: JSON object value was an INF when serializing value at [\n  1\n]");
  EXPECT_EQ(errorText<json::print_error>([&] {
              toJson(dynamic::object({{dynamic(NAN), 1}}), loose);
            }),
            "corval::toJson: JSON object value was a NaN when serializing key at NaN");
}

TEST(JsonWriter, NonStringKeys) {
  const dynamic o = dynamic::object({{dynamic(1), "v"}});
  // The offending key closes its own path. It is shown as it would be written, so the integer 1
  // appears without quotes.
  EXPECT_EQ(errorText<json::print_error>([&] { toJson(o); }),
            "corval::toJson: JSON object key 1 was not a string when serializing key at 1");
  EXPECT_EQ(errorText<json::print_error>([] {
              toJson(dynamic::object({{"outer", dynamic::object({{dynamic(true), 0}})}}));
            }),
            "corval::toJson: JSON object key true was not a string when serializing key at "
            "\"outer\"->true");
  JsonOptions options;
  // Such keys are written bare, which standard JSON does not allow; the reader accepts them with
  // its own nonStringKeys option set.
  options.nonStringKeys = true;
  EXPECT_EQ(toJson(o, options), "{1:\"v\"}");
  options.indented = true;
  EXPECT_EQ(toJson(o, options), "{\n  1: \"v\"\n}");
}

TEST(JsonWriter, SafeIntegers) {
  JsonOptions options;
  options.jsSafeIntegers = true;
  // 2^53 is 9007199254740992; above it not every integer has an exact double.
  const std::int64_t p53 = std::int64_t(1) << 53;
  EXPECT_EQ(toJson(dynamic(p53), options), "9007199254740992");
  // This lies far outside the 2^53 range but is a power of two, so it converts to a double without
  // loss and passes. What counts is the exact conversion, not the size.
  EXPECT_EQ(toJson(dynamic(-9223372036854775807LL - 1), options), "-9223372036854775808");
  // 2^53 + 1 falls between two doubles, and the largest 64-bit integer would round up to 2^63.
  // Both are refused with an error that names the number.
  for (std::int64_t bad : {p53 + 1, std::numeric_limits<std::int64_t>::max()}) {
    try {
      toJson(dynamic(bad), options);
      ADD_FAILURE() << bad;
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.errorCode(), ConversionCode::ARITH_LOSS_OF_PRECISION);
      EXPECT_NE(std::string(e.what()).find("(double) " + std::to_string(bad)), std::string::npos);
    }
  }
  EXPECT_EQ(toJson(dynamic(p53 + 1)), "9007199254740993");
}

TEST(JsonWriter, Escapes) {
  // The literal is split so that the "d" is not taken as a further digit of \x01. The byte 0x7F is
  // not escaped, unlike control characters below 0x20.
  EXPECT_EQ(escaped("q\"b\\t\tc\x01"
                    "d\x7F"),
            "\"q\\\"b\\\\t\\tc\\u0001d\x7F\"");
  EXPECT_EQ(escaped("\b\f\n\r\x1f"), "\"\\b\\f\\n\\r\\u001f\"");
  EXPECT_EQ(escaped(std::string("a\0b", 3)), "\"a\\u0000b\"");
  EXPECT_EQ(escaped(""), "\"\"");
  // Every position of a special byte within and across the 8-byte words.
  for (std::size_t length = 1; length < 20; ++length) {
    // Lengths 1 to 19 cover text shorter than a word, whole words and a remainder after two words.
    // The quote visits each position in turn, so a scan that skips or repeats a byte shows up.
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'x');
      text[at] = '"';
      std::string expected = "\"";
      expected.append(at, 'x').append("\\\"").append(length - at - 1, 'x').append("\"");
      ASSERT_EQ(escaped(text), expected) << length << " " << at;
    }
  }
  // Non-ASCII bytes pass through unchanged by default, valid or not.
  EXPECT_EQ(escaped("\xC3\xA9\xFF"), "\"\xC3\xA9\xFF\"");
}

TEST(JsonWriter, NonAsciiEscapes) {
  JsonOptions options;
  options.escapeNonAscii = true;
  EXPECT_EQ(escaped("\xC3\xA9", options), "\"\\u00e9\"");
  // A character above U+FFFF needs two escapes: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits
  // give d83d and lower ten bits de00. U+FFFF on the next line is the last that fits in one.
  EXPECT_EQ(escaped("a\xF0\x9F\x98\x80z", options), "\"a\\ud83d\\ude00z\"");
  EXPECT_EQ(escaped("\xEF\xBF\xBF", options), "\"\\uffff\"");
  // Escaping needs the code point, so malformed UTF-8 throws here although it passes through
  // unchanged by default.
  EXPECT_THROW(escaped("\xC3", options), std::runtime_error);
  options.replaceInvalidUtf8 = true;
  EXPECT_EQ(escaped("\xC3", options), "\"\\ufffd\"");
  // Just the broken lead byte is replaced; the "y" after it is kept and not taken as part of the
  // sequence.
  EXPECT_EQ(escaped("x\xC3y", options), "\"x\\ufffdy\"");
}

TEST(JsonWriter, Utf8Checking) {
  JsonOptions check;
  check.checkUtf8 = true;
  EXPECT_THROW(escaped("ok \xFF", check), std::runtime_error);
  EXPECT_THROW(escaped("\xE2\x82", check), std::runtime_error);
  EXPECT_THROW(escaped("\xC0\xAF", check), std::runtime_error);  // overlong
  EXPECT_EQ(escaped("\xC3\xA9 and \xF0\x9F\x98\x80 \"q\"", check),
            "\"\xC3\xA9 and \xF0\x9F\x98\x80 \\\"q\\\"\"");
  JsonOptions repair;
  repair.replaceInvalidUtf8 = true;
  EXPECT_EQ(escaped("a\xFF"
                    "b",
                    repair),
            "\"a\xEF\xBF\xBD"
            "b\"");
  // The complete character survives, and the cut-off one yields two replacements, one for each of
  // its two bytes.
  EXPECT_EQ(escaped("\xE2\x82\xAC\xE2\x82", repair), "\"\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // A long valid run after an ASCII stretch is still checked.
  EXPECT_THROW(escaped(std::string(30, 'a') + "\xC3\xA9" + std::string(30, 'b') + "\x80", check),
               std::runtime_error);
}

TEST(JsonWriter, FailureLeavesPartialTextOnlyInAppendForms) {
  std::string out = "pre";
  JsonOptions check;
  check.checkUtf8 = true;
  EXPECT_THROW(json::appendJsonString(std::string(300, 'a') + "\xFF", out, check),
               std::runtime_error);
  // The opening quote and the 300 valid characters have already been appended when the bad byte is
  // found. A caller who wants the old text back must remember its length and cut the string there.
  EXPECT_EQ(out, "pre\"" + std::string(300, 'a'));
  out = "x";
  json::appendJsonString("ok", out, JsonOptions());
  EXPECT_EQ(out, "x\"ok\"");
  std::ostringstream stream;
  EXPECT_THROW(
      printAsReadableJson(dynamic::object({{dynamic::object(), 1}, {dynamic::array(), 2}}), stream),
      TypeError);
  // The stream form fails before passing on any output, so the stream is still empty after the
  // exception.
  EXPECT_EQ(stream.str(), "");
}

TEST(JsonWriter, ExtraEscapes) {
  JsonOptions options;
  options.extraEscapes = json::makeExtraEscapes("<>&{~\x1f\xC3");
  // The set is a bitmap of two 64-bit words, the first for codes 0 to 63 and the second for 64 to
  // 127. "<" is code 60 and sets bit 60 of word 0; "{" is 123 and sets bit 59 of word 1. The \x1f
  // and \xC3 in the argument leave no bit behind.
  EXPECT_EQ(options.extraEscapes[0], (1ULL << '<') | (1ULL << '>') | (1ULL << '&'));
  EXPECT_EQ(options.extraEscapes[1], (1ULL << ('{' - 64)) | (1ULL << ('~' - 64)));
  EXPECT_EQ(escaped("<a href>&{x}~", options), "\"\\u003ca href\\u003e\\u0026\\u007bx}\\u007e\"");
  // The "&" has index 13, inside the second 8-byte word, so the extra characters must also be
  // found beyond the first word.
  EXPECT_EQ(escaped(std::string(13, '.') + "&", options),
            "\"" + std::string(13, '.') + "\\u0026\"");
  // Quote and backslash selected: the \u form wins.
  options.extraEscapes = json::makeExtraEscapes("\"\\");
  EXPECT_EQ(escaped("\"\\", options), "\"\\u0022\\u005c\"");
  // Extra escapes apply to object keys as well as to values. The lambda is called on the spot to
  // build the options within the expression.
  EXPECT_EQ(toJson(dynamic::object({{"<", ">"}}),
                   [] {
                     JsonOptions o;
                     o.extraEscapes = json::makeExtraEscapes("<>");
                     return o;
                   }()),
            "{\"\\u003c\":\"\\u003e\"}");
}

TEST(JsonWriter, KeyOrder) {
  dynamic o = dynamic::object();
  for (const char* k : {"d", "a", "c", "b", "e"}) {
    o[k] = k;
  }
  JsonOptions sorted;
  sorted.sortKeys = true;
  EXPECT_EQ(toJson(o, sorted), R"({"a":"a","b":"b","c":"c","d":"d","e":"e"})");
  JsonOptions reverse;
  // keyOrder works as a less-than test, so answering b < a puts the largest key first.
  reverse.keyOrder = [](const dynamic& a, const dynamic& b) { return b < a; };
  EXPECT_EQ(toJson(o, reverse), R"({"e":"e","d":"d","c":"c","b":"b","a":"a"})");
  JsonOptions throwing;
  // An exception from the caller's comparison leaves toJson with its type and message unchanged.
  throwing.keyOrder = [](const dynamic&, const dynamic&) -> bool {
    throw std::logic_error("order");
  };
  EXPECT_EQ(errorText<std::logic_error>([&] { toJson(o, throwing); }), "order");
  // Sorting keys that are objects fails in the comparison.
  JsonOptions loose;
  loose.nonStringKeys = true;
  loose.sortKeys = true;
  // Two keys are needed so that sorting has a pair to compare.
  dynamic objectKeys = dynamic::object({{dynamic::object(), 1}, {dynamic::object({{"x", 1}}), 2}});
  EXPECT_THROW(toJson(objectKeys, loose), TypeError);
  // Mixed key kinds sort by kind first.
  EXPECT_EQ(toJson(dynamic::object({{"s", 0}, {dynamic(1), 0}, {dynamic(0.5), 0}, {dynamic(), 0}}),
                   loose),
            R"({null:0,0.5:0,1:0,"s":0})");
}

}  // namespace
}  // namespace corval
