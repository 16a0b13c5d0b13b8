/*
 * Maps conversion codes to messages and to the exceptions that carry them. A constant table
 * indexed by the code's numeric value feeds both lookup functions and makeConversionError, so they
 * agree on wording and quoting. In Conv.h, `to` builds the error with makeConversionError and
 * passes it to throwConversionError.
 */
#include "corval/ConversionError.h"

#include <iterator>

namespace corval {

namespace {

struct CodeText {
  const char* message;
  bool quoteInput;
};

// Entries must stay in the order of ConversionCode; the assertion below checks only their number,
// so two swapped rows would still compile.
constexpr CodeText kCodeTexts[] = {
    {"Success", true},
    {"Empty input string", true},
    {"No digits found in input string", true},
    {"Integer overflow when parsing bool (must be 0 or 1)", true},
    {"Invalid value for bool", true},
    {"Non-digit character found", true},
    {"Invalid leading character", true},
    {"Overflow during conversion", true},
    {"Negative overflow during conversion", true},
    {"Unable to convert string to floating point value", true},
    {"Non-whitespace character found after end of conversion", true},
    {"Overflow during arithmetic conversion", false},
    {"Negative overflow during arithmetic conversion", false},
    {"Loss of precision during arithmetic conversion", false},
};
static_assert(std::size(kCodeTexts) == static_cast<std::size_t>(ConversionCode::NUM_ERROR_CODES),
              "one text per conversion code");

const CodeText& codeText(ConversionCode code) noexcept {
  auto index = static_cast<std::size_t>(code);
  // NUM_ERROR_CODES is 14, one past the last entry, so it too falls back to entry 0.
  return kCodeTexts[index < std::size(kCodeTexts) ? index : 0];
}

}  // namespace

const char* conversionCodeMessage(ConversionCode code) noexcept { return codeText(code).message; }

bool conversionCodeQuotesInput(ConversionCode code) noexcept { return codeText(code).quoteInput; }

ConversionError makeConversionError(ConversionCode code, StringPiece input) {
  const CodeText& text = codeText(code);
  // Input of white space only, such as two blanks, is not empty and is still quoted.
  if (code == ConversionCode::EMPTY_INPUT_STRING && input.empty()) {
    return ConversionError(text.message, code);
  }
  std::string message(text.message);
  // The 4 covers ": " and two quotes.
  message.reserve(message.size() + input.size() + 4);
  message += ": ";
  if (text.quoteInput) {
    message += '"';
  }
  message.append(input.data(), input.size());
  if (text.quoteInput) {
    message += '"';
  }
  return ConversionError(message, code);
}

void throwConversionError(const ConversionError& error) { throw error; }

void throwBadExpectedAccessUnexpected(ConversionCode code) {
  throw Unexpected<ConversionCode>::BadExpectedAccess(code);
}

}  // namespace corval
