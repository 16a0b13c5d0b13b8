#pragma once

// The JSON reader: turns JSON text into a dynamic value.
//
// Beyond strict JSON it always accepts raw control characters (also line
// feeds) inside strings, leading zeros in numbers (007 is 7), the words
// Infinity, -Infinity and NaN, and a NUL byte that ends the document (what
// follows it is ignored). JsonOptions relaxes it further: trailingCommas,
// nonStringKeys (keys of any kind), bigIntegersAsDouble (integers beyond 64
// bits become doubles instead of failing) and numbersAsText (numbers are
// kept as their text). Values may nest at most nestingLimit deep; the
// reader recurses once per level, so the limit also bounds its stack use.
// A key that occurs twice keeps the later value.
//
// Syntax errors throw parse_error with the text
//   json parse error on line N near `<up to 16 bytes>': <message>
// where N counts the line feeds read before the error (the first line is 0)
// and the quoted bytes are the raw text from the error position on (the
// " near `...'" part is left out at the end of the text). Number
// conversions throw ConversionError instead (an integer beyond 64 bits
// without bigIntegersAsDouble, an exponent without digits). Nothing is
// returned on failure.
//
// Threads: a parse uses only its own state and reads the options; any
// number of parses may run at the same time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "corval/Range.h"
#include "corval/json/JsonOptions.h"

namespace corval {

class dynamic;

namespace json {

class parse_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the key and the value of one parsed value stood (line numbers from
// 0). Array elements and the top-level value have keyLine 0.
struct LineInfo {
  std::uint32_t keyLine = 0;
  std::uint32_t valueLine = 0;
};

// From the address of a value inside the parsed tree to its lines. The
// addresses stay valid as long as the tree is not changed.
using LineMap = std::unordered_map<const dynamic*, LineInfo>;

// Returns `text` without its // and /* */ comments (a // comment goes with
// the line feed that ends it); comment marks inside string literals stay.
// Throws std::logic_error "Invalid JSONC: string is not terminated" when
// the text ends with a backslash inside a string. Does not parse.
std::string removeJsonComments(StringPiece text);

}  // namespace json

dynamic parseJson(StringPiece text);
dynamic parseJson(StringPiece text, const json::JsonOptions& options);

// As parseJson; when `lines` is not null, adds an entry for every value
// read (an existing entry for an address is kept).
dynamic parseJsonWithLines(StringPiece text, json::LineMap* lines);
dynamic parseJsonWithLines(StringPiece text, const json::JsonOptions& options,
                           json::LineMap* lines);

}  // namespace corval
