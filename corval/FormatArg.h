#pragma once

// One parsed format field: the text between '{' and '}' of a format
// template, split into its key and its options (fill, alignment, sign, '#',
// width, ',', precision, presentation). A FormatArg views the template; it
// must not outlive it. Not synchronised.
//
// The field language: [key][:[[fill]align][sign][#][0][width|*[index]][,]
// [.precision][.][presentation]]. Errors are thrown as BadFormatArg with the
// text "invalid format argument {FIELD}: MESSAGE"; a width or precision too
// large for 32 bits throws the ConversionError of the text readers.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "corval/Range.h"

namespace corval {

// A malformed format template or a field unsuitable for its value.
class BadFormatArg : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A key that names no entry of a keyed value.
class FormatKeyNotFoundException : public std::out_of_range {
 public:
  explicit FormatKeyNotFoundException(StringPiece key);
};

struct FormatArg {
  enum class Align : std::uint8_t { DEFAULT, LEFT, RIGHT, PAD_AFTER_SIGN, CENTER, INVALID };
  enum class Sign : std::uint8_t { DEFAULT, PLUS_OR_MINUS, MINUS, SPACE_OR_MINUS, INVALID };
  // Which options a kind of value accepts (see validate).
  enum class Type { INTEGER, FLOAT, OTHER };

  static constexpr int kDefaultWidth = -1;
  static constexpr int kDynamicWidth = -2;
  static constexpr int kNoIndex = -1;
  static constexpr int kDefaultPrecision = -1;

  // Parses `field`, the text between the braces; an empty field keeps every
  // option at its default.
  explicit FormatArg(StringPiece field) : fullArgString(field), key(field) {
    if (!field.empty()) {
      parseField();
    }
  }

  // Throws BadFormatArg naming this field and `message`.
  [[noreturn]] void error(StringPiece message) const;
  void enforce(bool condition, StringPiece message) const {
    if (!condition) {
      error(message);
    }
  }

  // Checks the options against a kind of value; throws on the first misfit.
  void validate(Type type) const;

  // Splits the next component off `key` and returns it: "a[b]" gives "a"
  // and leaves "b"; "a.b" gives "a" and leaves "b"; "a" gives "a" and leaves
  // nothing.
  StringPiece splitKey();

  // splitKey read as a signed 32-bit number ("integer key required" if not).
  int splitIntKey();

  bool keyEmpty() const noexcept { return key.empty(); }

  StringPiece fullArgString;
  char fill = 0;
  Align align = Align::DEFAULT;
  Sign sign = Sign::DEFAULT;
  bool basePrefix = false;
  bool thousandsSeparator = false;
  bool trailingDot = false;
  int width = kDefaultWidth;
  int widthIndex = kNoIndex;
  int precision = kDefaultPrecision;
  char presentation = 0;
  StringPiece key;

 private:
  void parseField();
};

}  // namespace corval
