// The reader over a table of conformance cases in the style of the public
// JSON test suites: documents every parser must accept ("y_"), must reject
// ("n_"), and may treat either way ("i_"). Where this reader accepts what
// strict JSON rejects, the case is marked LENIENT with the reason; these
// are deliberate relaxations, not faults.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "corval/ConversionError.h"
#include "corval/dynamic.h"
#include "corval/json/JsonReader.h"

namespace corval {
namespace {

// Runs parseJson over a table of small documents and checks whether each one parses, or which
// exception type it throws. Each Case carries its text and an Outcome. The parameterised test is
// instantiated once per table row, copies the text to the heap, and lets the Outcome pick the
// assertion. Parsed values are discarded, so a row says nothing about what was read. ACCEPT and
// LENIENT lead to the same assertion and differ only for the human reader. A second, separate test
// passes JsonOptions and shows that documents rejected by default become acceptable while other
// malformed ones stay rejected.
enum class Outcome {
  ACCEPT,         // parses
  LENIENT,        // strict JSON rejects it; this reader accepts it on purpose
  REJECT,         // json::parse_error
  REJECT_NUMBER,  // ConversionError from the number conversion
};

// One row of the table. It is an aggregate, so a row may stop after outcome and leave why at its
// default.
struct Case {
  // Becomes the last part of the googletest name, so it must be unique in the table and hold only
  // ASCII letters, digits and underscores. The prefix (y_, n_, i_, lenient_) is for people; the
  // test never reads it.
  const char* name;
  // A std::string rather than a char pointer, because some texts contain NUL bytes and others are
  // built at start-up, such as the 100000 brackets.
  std::string text;
  // Alone decides which assertion runs. An i_ row therefore still pins one result:
  // i_number_huge_exponent must parse, and i_number_too_big_int must throw ConversionError.
  Outcome outcome;
  // Streamed into the failure message. The empty default suits rows whose name already explains
  // the result.
  const char* why = "";
};

// Builds the text from an explicit length so that embedded NULs survive. For "[1]\0garbage" the
// count is 3 + 1 + 7 = 11; converting the bare literal would stop at the NUL and leave "[1]",
// which would no longer exercise the bytes after it. Recount n whenever such a literal changes,
// and keep it within the literal.
std::string bytes(const char* text, std::size_t n) { return std::string(text, n); }

// Rows run as independent tests, so their order carries no meaning. Malformed numbers are split by
// exception type: "[1a]" and "[+1]" expect parse_error, while "[1e]" and "[1.e]" expect
// ConversionError, so moving a check between scanning and conversion can break rows. Texts written
// as R"(...)" hand their backslashes to the parser unchanged; in ordinary literals the C++
// compiler resolves escapes first, so "\t" there is a raw tab.
const Case kCases[] = {
    // Structures.
    {"y_array_empty", "[]", Outcome::ACCEPT},
    {"y_array_empty_string", "[\"\"]", Outcome::ACCEPT},
    {"y_array_nested", "[[[[]]]]", Outcome::ACCEPT},
    {"y_array_heterogeneous", "[null, 1, \"1\", {}]", Outcome::ACCEPT},
    {"y_array_with_spaces", " [ 1 , 2 ] ", Outcome::ACCEPT},
    {"y_array_with_newlines", "[\n1\n]", Outcome::ACCEPT},
    {"y_object_empty", "{}", Outcome::ACCEPT},
    {"y_object_empty_key", "{\"\":0}", Outcome::ACCEPT},
    {"y_object_duplicated_key", "{\"a\":\"b\",\"a\":\"c\"}", Outcome::ACCEPT},
    {"y_object_nested", "{\"a\":{\"b\":{\"c\":[]}}}", Outcome::ACCEPT},
    {"y_object_with_whitespace", "{ \"a\" : 1 , \"b\" : 2 }", Outcome::ACCEPT},
    {"y_structure_lonely_true", "true", Outcome::ACCEPT},
    {"y_structure_lonely_null", "null", Outcome::ACCEPT},
    {"y_structure_lonely_int", "42", Outcome::ACCEPT},
    {"y_structure_lonely_string", "\"asd\"", Outcome::ACCEPT},
    {"y_structure_trailing_newline", "[\"a\"]\n", Outcome::ACCEPT},
    {"n_array_trailing_comma", "[1,]", Outcome::REJECT},
    {"n_array_leading_comma", "[,1]", Outcome::REJECT},
    {"n_array_double_comma", "[1,,2]", Outcome::REJECT},
    {"n_array_only_comma", "[,]", Outcome::REJECT},
    {"n_array_missing_comma", "[1 2]", Outcome::REJECT},
    {"n_array_unclosed", "[1", Outcome::REJECT},
    {"n_array_unclosed_empty", "[", Outcome::REJECT},
    {"n_array_extra_close", "[1]]", Outcome::REJECT},
    {"n_array_colon_instead_of_comma", "[\"\": 1]", Outcome::REJECT},
    {"n_object_trailing_comma", "{\"a\":1,}", Outcome::REJECT},
    {"n_object_missing_colon", "{\"a\" 1}", Outcome::REJECT},
    {"n_object_missing_value", "{\"a\":}", Outcome::REJECT},
    {"n_object_non_string_key", "{1:1}", Outcome::REJECT},
    {"n_object_single_quote_key", "{'a':1}", Outcome::REJECT},
    {"n_object_unquoted_key", "{a:1}", Outcome::REJECT},
    {"n_object_missing_comma", "{\"a\":1 \"b\":2}", Outcome::REJECT},
    {"n_object_unclosed", "{\"a\":1", Outcome::REJECT},
    {"n_object_extra_close", "{\"a\":1}}", Outcome::REJECT},
    {"n_structure_close_only", "]", Outcome::REJECT},
    {"n_structure_empty", "", Outcome::REJECT},
    {"n_structure_whitespace_only", " \n ", Outcome::REJECT},
    {"n_structure_two_values", "[] []", Outcome::REJECT},
    {"n_structure_trailing_garbage", "[] x", Outcome::REJECT},
    {"n_structure_comment", "/* c */ []", Outcome::REJECT},
    {"n_structure_byte_order_mark", "\xEF\xBB\xBF[]", Outcome::REJECT},
    {"n_structure_100000_opening_arrays", std::string(100000, '['), Outcome::REJECT},
    {"n_structure_deep_objects",
     [] {
       std::string s;
       // Each round adds the five characters {"a": and so opens one more object, giving 25000
       // bytes nested 5000 deep. No innermost value or closing brace follows, so the text is
       // malformed whatever nesting limit applies.
       for (int i = 0; i < 5000; ++i) {
         s += "{\"a\":";
       }
       return s;
     }(),
     Outcome::REJECT},
    {"n_structure_single_quote_string", "['a']", Outcome::REJECT},
    {"n_structure_true_in_array_prefix", "[tru]", Outcome::REJECT},
    {"n_structure_truex", "truex", Outcome::REJECT},
    {"n_structure_null_short", "nul", Outcome::REJECT},
    {"n_structure_vertical_tab", "[\v1]", Outcome::REJECT},
    {"i_structure_500_nested_arrays", std::string(500, '[') + std::string(500, ']'),
     Outcome::REJECT, "nesting beyond the default limit of 100"},
    {"lenient_structure_nul_ends_document", bytes("[1]\0garbage", 11), Outcome::LENIENT,
     "a NUL byte ends the document"},
    {"lenient_structure_nul_after_space", bytes("{} \0{", 5), Outcome::LENIENT,
     "a NUL byte ends the document"},

    // Numbers.
    {"y_number_zero", "[0]", Outcome::ACCEPT},
    {"y_number_negative_zero", "[-0]", Outcome::ACCEPT},
    {"y_number_negative_int", "[-123]", Outcome::ACCEPT},
    {"y_number_fraction", "[1.5]", Outcome::ACCEPT},
    {"y_number_exponent", "[1e22]", Outcome::ACCEPT},
    {"y_number_capital_exponent_plus", "[1E+2]", Outcome::ACCEPT},
    {"y_number_exponent_minus", "[1e-2]", Outcome::ACCEPT},
    {"y_number_zero_exponent", "[0e+1]", Outcome::ACCEPT},
    {"y_number_fraction_exponent", "[123.456e78]", Outcome::ACCEPT},
    {"y_number_min_int64", "[-9223372036854775808]", Outcome::ACCEPT},
    {"y_number_after_space", "[ 4]", Outcome::ACCEPT},
    {"n_number_plus", "[+1]", Outcome::REJECT},
    {"n_number_leading_dot", "[.5]", Outcome::REJECT},
    {"n_number_minus_only", "[-]", Outcome::REJECT},
    {"n_number_minus_space", "[- 1]", Outcome::REJECT},
    {"n_number_hex", "[0x1]", Outcome::REJECT},
    {"n_number_with_letter", "[1a]", Outcome::REJECT},
    {"n_number_exponent_only", "[e1]", Outcome::REJECT},
    {"n_number_empty_exponent", "[1e]", Outcome::REJECT_NUMBER},
    {"n_number_empty_signed_exponent", "[1e+]", Outcome::REJECT_NUMBER},
    {"n_number_dot_exponent", "[1.e]", Outcome::REJECT_NUMBER},
    {"n_number_inf", "[inf]", Outcome::REJECT},
    {"n_number_nan_lowercase", "[nan]", Outcome::REJECT},
    {"lenient_number_leading_zero", "[012]", Outcome::LENIENT, "leading zeros are allowed"},
    {"lenient_number_negative_leading_zero", "[-012]", Outcome::LENIENT,
     "leading zeros are allowed"},
    {"lenient_number_trailing_dot", "[1.]", Outcome::LENIENT, "a fraction may have no digits"},
    {"lenient_number_dot_before_exponent", "[2.e3]", Outcome::LENIENT,
     "a fraction may have no digits"},
    {"lenient_number_infinity", "[Infinity]", Outcome::LENIENT, "the word Infinity"},
    {"lenient_number_negative_infinity", "[-Infinity]", Outcome::LENIENT, "the word -Infinity"},
    {"lenient_number_nan", "[NaN]", Outcome::LENIENT, "the word NaN"},
    {"i_number_too_big_int", "[100000000000000000000]", Outcome::REJECT_NUMBER,
     "integers beyond 64 bits fail unless bigIntegersAsDouble"},
    {"i_number_too_small_int", "[-100000000000000000000]", Outcome::REJECT_NUMBER,
     "integers beyond 64 bits fail unless bigIntegersAsDouble"},
    {"i_number_huge_exponent", "[1.5e+9999]", Outcome::ACCEPT, "reads as infinity"},
    {"i_number_tiny_exponent", "[1e-9999]", Outcome::ACCEPT, "reads as zero"},
    {"i_number_very_long", std::string("[") + std::string(1000, '1') + ".5]", Outcome::ACCEPT,
     "a long fraction text is rounded"},

    // Strings.
    {"y_string_simple", "[\"abc\"]", Outcome::ACCEPT},
    {"y_string_escapes", R"(["\"\\\/\b\f\n\r\t"])", Outcome::ACCEPT},
    {"y_string_unicode_escapes", R"(["\u0060\u012a\u12AB"])", Outcome::ACCEPT},
    {"y_string_surrogate_pair", R"(["\uD801\udc37"])", Outcome::ACCEPT},
    {"y_string_escaped_null", R"(["\u0000"])", Outcome::ACCEPT},
    {"y_string_utf8", "[\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"]", Outcome::ACCEPT},
    {"y_string_comment_marks", "[\"a/*b*/c//d\"]", Outcome::ACCEPT},
    {"y_string_max_code_point", R"(["\uDBFF\uDFFF"])", Outcome::ACCEPT},
    {"y_string_noncharacter", R"(["\uFFFF"])", Outcome::ACCEPT},
    {"n_string_unterminated", "[\"abc", Outcome::REJECT},
    {"n_string_single_quote", "['abc']", Outcome::REJECT},
    {"n_string_bad_escape", R"(["\x41"])", Outcome::REJECT},
    {"n_string_escaped_apostrophe", R"(["\'"])", Outcome::REJECT},
    {"n_string_backslash_at_end", "[\"\\", Outcome::REJECT},
    {"n_string_short_unicode_escape", R"(["\u00"])", Outcome::REJECT},
    {"n_string_bad_hex", R"(["\u00G0"])", Outcome::REJECT},
    {"n_string_lone_high_surrogate", R"(["\uD800"])", Outcome::REJECT},
    {"n_string_lone_low_surrogate", R"(["\uDC00"])", Outcome::REJECT},
    {"n_string_high_then_ascii_escape", R"(["\uD800\u0041"])", Outcome::REJECT},
    {"n_string_high_then_text", R"(["\uD800abc"])", Outcome::REJECT},
    {"n_string_raw_nul", bytes("[\"a\0\"]", 6), Outcome::REJECT},
    {"n_string_unescaped_in_key", "{\"a:1}", Outcome::REJECT},
    {"lenient_string_raw_tab", "[\"a\tb\"]", Outcome::LENIENT,
     "control characters pass through raw"},
    {"lenient_string_raw_newline", "[\"a\nb\"]", Outcome::LENIENT,
     "control characters pass through raw"},
    {"lenient_string_raw_control", "[\"\x01\x1f\"]", Outcome::LENIENT,
     "control characters pass through raw"},
    {"lenient_string_invalid_utf8", "[\"\xFF\xFE\"]", Outcome::LENIENT,
     "string bytes are not checked for UTF-8"},
    {"lenient_string_truncated_utf8", "[\"\xE2\x82\"]", Outcome::LENIENT,
     "string bytes are not checked for UTF-8"},
    {"lenient_string_overlong_utf8", "[\"\xC0\xAF\"]", Outcome::LENIENT,
     "string bytes are not checked for UTF-8"},
    {"lenient_string_utf16_surrogate_bytes", "[\"\xED\xA0\x80\"]", Outcome::LENIENT,
     "string bytes are not checked for UTF-8"},
};

// Needs no set-up of its own; it exists to give the test GetParam and to tie TEST_P to the
// instantiation below, which must use the same class name.
class JsonConformance : public ::testing::TestWithParam<Case> {};

TEST_P(JsonConformance, Outcome) {
  const Case& c = GetParam();
  // An exactly sized heap copy: a read past the end is caught by ASan.
  std::unique_ptr<char[]> copy(new char[c.text.size() + 1]);
  // Copies by length, not as a C string, so bytes after an embedded NUL reach the parser too.
  std::memcpy(copy.get(), c.text.data(), c.text.size());
  // The length is passed explicitly because the buffer is given no terminator. The piece points
  // into copy, which must stay alive until parsing is done.
  const StringPiece text(copy.get(), c.text.size());
  switch (c.outcome) {
    case Outcome::ACCEPT:
    case Outcome::LENIENT:
      // An exception of any type fails the row. Calling without options means the table describes
      // default behaviour.
      EXPECT_NO_THROW(parseJson(text)) << c.why;
      break;
    case Outcome::REJECT:
      // Passes only for parse_error or a type derived from it; returning normally or throwing
      // something unrelated fails.
      EXPECT_THROW(parseJson(text), json::parse_error) << c.why;
      break;
    case Outcome::REJECT_NUMBER:
      EXPECT_THROW(parseJson(text), ConversionError) << c.why;
      break;
  }
}

// Makes one test per row, with names such as Table/JsonConformance.Outcome/y_array_empty, so a
// filter can select a single case or a whole prefix.
INSTANTIATE_TEST_SUITE_P(Table, JsonConformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// All three options are on together, so this shows that they work side by side, not which one
// admits a given text.
TEST(JsonConformanceOptions, RelaxationsTurnRejectsIntoAccepts) {
  json::JsonOptions options;
  options.trailingCommas = true;
  options.nonStringKeys = true;
  options.bigIntegersAsDouble = true;
  // The first five texts also stand in kCases, where the default options reject them. The last
  // needs nonStringKeys for both a null key and an array key.
  for (const char* text : {"[1,]", "{\"a\":1,}", "{1:1}", "[100000000000000000000]",
                           "[-100000000000000000000]", "{null:[], [1]:{}}"}) {
    // Every text shares this assertion, so streaming it is what identifies the failing one.
    EXPECT_NO_THROW(parseJson(text, options)) << text;
  }
  // The relaxations do not open the other doors.
  for (const char* text : {"[,]", "[1,,]", "{,}", "{'a':1}", "[+1]"}) {
    // A trailing comma must follow an element, so "[,]" and "{,}" still fail, and "[1,,]" has one
    // comma too many. Non-string keys must still be valid JSON values, which 'a' is not.
    EXPECT_THROW(parseJson(text, options), json::parse_error) << text;
  }
}

}  // namespace
}  // namespace corval
