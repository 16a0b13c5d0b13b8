/*
 * Parses a double or a bool from the front of a StringPiece, skipping leading spaces, and on
 * success moves the piece past the characters used. On failure the piece stays as it was and a
 * ConversionCode is returned. Doubles go through the double-conversion library first; text it
 * rejects is read again from the start for the nan and infinity words. Text after the value is no
 * error and stays in the piece for the caller.
 */
#include "corval/Conv.h"

#include <double-conversion/double-conversion.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corval {

namespace {

char lowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether [b, e) starts with `word` (lower case), ignoring case.
bool startsWithNoCase(const char* b, const char* e, StringPiece word) noexcept {
  if (static_cast<std::size_t>(e - b) < word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(b[i]) != word[i]) {
      return false;
    }
  }
  return true;
}

// Gives 0.0 for blank text and NaN for junk. No infinity or NaN symbol is passed, so a NaN result
// means that the text did not start with a number.
const double_conversion::StringToDoubleConverter& textToDouble() {
  // Built once, on first use; the converter is immutable and shared.
  static const double_conversion::StringToDoubleConverter converter(
      double_conversion::StringToDoubleConverter::ALLOW_LEADING_SPACES |
          double_conversion::StringToDoubleConverter::ALLOW_TRAILING_JUNK,
      0.0, std::numeric_limits<double>::quiet_NaN(), nullptr, nullptr);
  return converter;
}

// The words the converter itself does not read: nan, infinity and inf.
Expected<double, ConversionCode> readSpecialDouble(StringPiece* src) noexcept {
  const char* b = src->begin();
  const char* const e = src->end();
  while (b != e && detail::isAsciiSpace(*b)) {
    ++b;
  }
  if (b == e) {
    return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
  }
  bool negative = false;
  if (*b == '-') {
    negative = true;
    if (++b == e) {
      return makeUnexpected(ConversionCode::STRING_TO_FLOAT_ERROR);
    }
  }
  double value;
  // The longer "infinity" is tried before "inf", which would match too and leave "inity" unread. A
  // '+' before these words is an error.
  if (startsWithNoCase(b, e, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    b += 3;
  } else if (startsWithNoCase(b, e, "infinity")) {
    value = std::numeric_limits<double>::infinity();
    b += 8;
  } else if (startsWithNoCase(b, e, "inf")) {
    value = std::numeric_limits<double>::infinity();
    b += 3;
  } else {
    return makeUnexpected(ConversionCode::STRING_TO_FLOAT_ERROR);
  }
  src->assign(b, e);
  return negative ? -value : value;
}

}  // namespace

Expected<double, ConversionCode> str_to_floating(StringPiece* src) noexcept {
  if (src->empty()) {
    return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
  }
  int processed = 0;
  // The library takes an int length, so longer text is cut to the largest int.
  const double value = textToDouble().StringToDouble(
      src->data(),
      static_cast<int>(std::min<std::size_t>(src->size(), std::numeric_limits<int>::max())),
      &processed);
  if (std::isnan(value)) {
    return readSpecialDouble(src);
  }
  if (processed <= 0) {
    return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
  }
  auto length = static_cast<std::size_t>(processed);
  // Three spaces give 0.0 with processed = 3 and end in a space, which a real zero does not.
  if (value == 0.0 && detail::isAsciiSpace((*src)[length - 1])) {
    return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
  }
  // The sign is dropped before the letter: for "12e-" length goes 4, 3, 2, and "e-" stays in src.
  if (length >= 2) {
    // The converter may count a dangling exponent ("12e", "12e-"); leave it.
    if ((*src)[length - 1] == '-' || (*src)[length - 1] == '+') {
      --length;
    }
    if ((*src)[length - 1] == 'e' || (*src)[length - 1] == 'E') {
      --length;
    }
  }
  src->advance(length);
  return value;
}

Expected<bool, ConversionCode> str_to_bool(StringPiece* src) noexcept {
  const char* b = src->begin();
  const char* const e = src->end();
  while (b != e && detail::isAsciiSpace(*b)) {
    ++b;
  }
  if (b == e) {
    return makeUnexpected(ConversionCode::EMPTY_INPUT_STRING);
  }
  bool value;
  // Consumes `word` when the text starts with it, else its first letter.
  auto letterOrWord = [&](StringPiece word) {
    b += startsWithNoCase(b, e, word) ? word.size() : 1;
  };
  switch (*b) {
    case '0':
    case '1': {
      bool seenOne = false;
      for (; b != e && detail::isAsciiDigit(*b); ++b) {
        // Leading zeros are fine, but no digit may follow the one: "001" is true, while "10" and
        // "02" overflow. A leading "2" never gets here and is BOOL_INVALID_VALUE.
        if (seenOne || (*b != '0' && *b != '1')) {
          return makeUnexpected(ConversionCode::BOOL_OVERFLOW);
        }
        seenOne = *b == '1';
      }
      value = seenOne;
      break;
    }
    case 'y':
    case 'Y':
      value = true;
      // "yep" is true as well: only the y is used and "ep" stays in src.
      letterOrWord("yes");
      break;
    case 'n':
    case 'N':
      value = false;
      letterOrWord("no");
      break;
    case 't':
    case 'T':
      value = true;
      letterOrWord("true");
      break;
    case 'f':
    case 'F':
      value = false;
      letterOrWord("false");
      break;
    case 'o':
    case 'O':
      // A lone o could begin either word, so one of them must be there in full.
      if (startsWithNoCase(b, e, "on")) {
        value = true;
        b += 2;
      } else if (startsWithNoCase(b, e, "off")) {
        value = false;
        b += 3;
      } else {
        return makeUnexpected(ConversionCode::BOOL_INVALID_VALUE);
      }
      break;
    default:
      return makeUnexpected(ConversionCode::BOOL_INVALID_VALUE);
  }
  src->assign(b, e);
  return value;
}

}  // namespace corval
