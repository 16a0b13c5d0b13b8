#pragma once

// Result codes of the text readers and the exception that carries one.
//
// Every code has a fixed message; most error texts also quote the input that
// failed (see makeConversionError). Thread-safe: everything here is either
// immutable or a value type.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "corval/Expected.h"
#include "corval/Range.h"

namespace corval {

enum class ConversionCode : std::uint8_t {
  SUCCESS,
  EMPTY_INPUT_STRING,
  NO_DIGITS,
  BOOL_OVERFLOW,
  BOOL_INVALID_VALUE,
  NON_DIGIT_CHAR,
  INVALID_LEADING_CHAR,
  POSITIVE_OVERFLOW,
  NEGATIVE_OVERFLOW,
  STRING_TO_FLOAT_ERROR,
  NON_WHITESPACE_AFTER_END,
  ARITH_POSITIVE_OVERFLOW,
  ARITH_NEGATIVE_OVERFLOW,
  ARITH_LOSS_OF_PRECISION,
  NUM_ERROR_CODES,  // not a code: the number of codes
};

// The fixed message of `code` ("Success", "Empty input string", ...). For a
// value outside the enumeration, the message of SUCCESS.
const char* conversionCodeMessage(ConversionCode code) noexcept;

// Whether error texts for `code` put the input between double quotes.
bool conversionCodeQuotesInput(ConversionCode code) noexcept;

class ConversionErrorBase : public std::range_error {
 public:
  using std::range_error::range_error;
};

class ConversionError : public ConversionErrorBase {
 public:
  ConversionError(const std::string& text, ConversionCode code)
      : ConversionErrorBase(text), code_(code) {}
  ConversionError(const char* text, ConversionCode code) : ConversionErrorBase(text), code_(code) {}

  ConversionCode errorCode() const noexcept { return code_; }

 private:
  ConversionCode code_;
};

// The error for `code` found while reading `input`: the code's message alone
// for EMPTY_INPUT_STRING with an empty input; otherwise the message, ": ", and
// the input, between double quotes when the code says so.
ConversionError makeConversionError(ConversionCode code, StringPiece input);

// Throws a copy of `error` (text and code).
[[noreturn]] void throwConversionError(const ConversionError& error);

// Throws `Unexpected<ConversionCode>::BadExpectedAccess` carrying `code`.
[[noreturn]] void throwBadExpectedAccessUnexpected(ConversionCode code);

}  // namespace corval
