#pragma once

// JsonOptions: the options of one JSON printing or parsing run. The writer
// (corval/json/JsonWriter.h) and the reader (corval/json/JsonReader.h) share
// the record; each reads only the fields it uses (noted per field). A
// default-constructed record asks for strict, compact JSON.
//
// Movable, not copyable (keyOrder is a move-only callable). A run only reads
// the record, so one record may serve concurrent runs as long as nobody
// changes it and keyOrder may be called from several threads.

#include <double-conversion/double-to-string.h>

#include <array>
#include <cstdint>

#include "corval/Function.h"

namespace corval {

class dynamic;

namespace json {

struct JsonOptions {
  using DoubleMode = double_conversion::DoubleToStringConverter::DtoaMode;

  // Both: keys of any kind are printed as JSON values / accepted.
  bool nonStringKeys = false;
  // Writer: an INT64 must convert exactly to a double, else ConversionError
  // ARITH_LOSS_OF_PRECISION.
  bool jsSafeIntegers = false;
  // Writer: line breaks and indentation, ": " after keys.
  bool indented = false;
  // Writer: spaces per indentation level.
  std::uint32_t indentWidth = 2;
  // Writer: every non-ASCII character is written as a \u escape.
  bool escapeNonAscii = false;
  // Writer: string bytes must be valid UTF-8.
  bool checkUtf8 = false;
  // Reader: a comma may follow the last element or member.
  bool trailingCommas = false;
  // Writer: object members are printed in key order.
  bool sortKeys = false;
  // Writer: when not empty, the key order for sorting (true when the first
  // key goes first); sorting then happens even without sortKeys. Mutable so
  // that a run over const options can call it; calling it changes nothing
  // the record describes.
  mutable Function<bool(const dynamic&, const dynamic&)> keyOrder;
  // Writer: invalid UTF-8 is replaced by U+FFFD instead of failing.
  bool replaceInvalidUtf8 = false;
  // Writer: NaN and the infinities are printed instead of failing.
  bool nanAndInfinity = false;
  // Writer: how doubles are formatted, and the digits FIXED (after the
  // point) and PRECISION (significant) use.
  DoubleMode doubleMode = double_conversion::DoubleToStringConverter::SHORTEST;
  std::uint32_t doubleDigits = 0;
  // Reader: integers beyond 64 bits are read as doubles.
  bool bigIntegersAsDouble = false;
  // Reader: numbers (and NaN, Infinity, -Infinity) are read as strings.
  bool numbersAsText = false;
  // Reader: maximum nesting of values.
  std::uint32_t nestingLimit = 100;
  // Writer: bit b of word b / 64 set means the ASCII character b (32 to 127
  // only) is written as a \u escape; see makeExtraEscapes.
  std::array<std::uint64_t, 2> extraEscapes{0, 0};
};

}  // namespace json
}  // namespace corval
