#pragma once

// The JSON writer: turns a dynamic value into JSON text.
//
// Output is compact by default, or indented (JsonOptions::indented) with
// line feeds, indentWidth spaces per level and ": " after keys; empty
// containers are always "[]" and "{}". Object members come in the map's own
// order unless sortKeys or keyOrder asks for an order. Strings are escaped
// as JSON requires, optionally with UTF-8 checking or repair, with every
// non-ASCII character as \u escapes (surrogate pairs above U+FFFF) and with
// chosen ASCII characters escaped (extraEscapes).
//
// What JSON cannot express is refused with print_error unless the options
// allow it: NaN and infinities (nanAndInfinity) and keys that are not
// strings (nonStringKeys). The error text names the path to the offending
// value, e.g. value at "a"->1. Other failures: ConversionError for an
// integer a double cannot hold (jsSafeIntegers), the std::runtime_error of
// utf8ToCodePoint for invalid UTF-8 (checkUtf8, escapeNonAscii), TypeError
// when sorting object-valued keys, and whatever a keyOrder throws. On
// failure the appending functions leave a partial text in their output;
// toJson and the stream printers return or write nothing.
//
// Threads: a run touches only its output and reads the value and the
// options; concurrent runs over one unchanging value are safe.

#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "corval/Range.h"
#include "corval/json/JsonOptions.h"

namespace corval {

class dynamic;

namespace json {

class print_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace json

// Prints `value` with `options`; indented exactly when options.indented.
std::string toJson(const dynamic& value);
std::string toJson(const dynamic& value, const json::JsonOptions& options);

// Indented (width 2) with sorted keys.
std::string toReadableJson(const dynamic& value);

// Compact, accepting non-string keys, NaN and infinities.
void printAsRelaxedJson(const dynamic& value, std::ostream& out);
// As printAsRelaxedJson, but indented (width 2) with sorted keys.
void printAsReadableJson(const dynamic& value, std::ostream& out);

namespace json {

// Appends the quoted, escaped form of `text` to `out`. Honours the options
// escapeNonAscii, checkUtf8, replaceInvalidUtf8 and extraEscapes.
void appendJsonString(StringPiece text, std::string& out, const JsonOptions& options);

// The extraEscapes words for the characters of `chars`: bit b % 64 of word
// b / 64 for each byte b with 32 <= b <= 127; other bytes are ignored.
std::array<std::uint64_t, 2> makeExtraEscapes(StringPiece chars);

// Appends the text of `value` in `mode` (digits: after the point for FIXED,
// significant for PRECISION): 1.0 is "1", 1e21 "1E21", 1e-7 "1E-7", -0.0
// "-0", and "NaN", "Infinity", "-Infinity". Appends nothing when the
// converter refuses the value or digit count.
void appendDouble(double value, std::string& out, JsonOptions::DoubleMode mode,
                  std::uint32_t digits);

}  // namespace json
}  // namespace corval
