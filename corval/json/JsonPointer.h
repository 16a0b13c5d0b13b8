#pragma once

// json_pointer: the parsed form of a JSON Pointer (RFC 6901), a text such
// as /a/0/b~1c that names one place inside a JSON document. The text is
// parsed and unescaped once into reference tokens ("~1" is "/", "~0" is
// "~"); dynamic::resolvePointer then walks a value token by token and
// reports exactly why and where the walk stopped.
//
// A json_pointer is a plain value (a list of strings); a resolution result
// points into the value it was resolved against and is valid as long as
// that value is not changed. Thread-safe as values are.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corval/Expected.h"
#include "corval/Range.h"
#include "corval/dynamic.h"

namespace corval {

class json_pointer {
 public:
  enum class ParseError : std::uint8_t {
    BAD_FIRST_CHARACTER = 0,  // a non-empty text that does not start with '/'
    BAD_ESCAPE = 1,           // '~' last or followed by anything but 0 or 1
  };

  class parse_exception : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // The empty pointer: names the whole document.
  json_pointer() = default;
  json_pointer(const json_pointer&) = default;
  json_pointer& operator=(const json_pointer&) = default;
  // Takes the other's tokens, leaving it empty.
  json_pointer(json_pointer&& other) noexcept : tokens_(std::move(other.tokens_)) {
    other.tokens_.clear();
  }
  json_pointer& operator=(json_pointer&& other) noexcept {
    tokens_ = std::move(other.tokens_);
    other.tokens_.clear();
    return *this;
  }

  static Expected<json_pointer, ParseError> tryParse(StringPiece text);
  // Throws parse_exception: "non-empty JSON pointer string does not start
  // with '/'" or "Invalid escape sequence in JSON pointer string".
  static json_pointer parse(StringPiece text);

  // Replaces "~1" by "/" and "~0" by "~" in place, left to right; false
  // (and `token` partly rewritten) for a '~' not followed by 0 or 1.
  static bool unescape(std::string& token);

  const std::vector<std::string>& tokens() const noexcept { return tokens_; }

  // Whether this pointer's tokens are the leading tokens of `other`.
  bool isPrefixOf(const json_pointer& other) const noexcept;

  friend bool operator==(const json_pointer& a, const json_pointer& b) {
    return a.tokens_ == b.tokens_;
  }

 private:
  explicit json_pointer(std::vector<std::string> tokens) noexcept : tokens_(std::move(tokens)) {}

  std::vector<std::string> tokens_;
};

// Why a resolution stopped.
enum class PointerError : std::uint8_t {
  KEY_MISSING = 1,         // the object has no such key
  INDEX_OUT_OF_RANGE = 2,  // the index is at or past the array's size
  APPEND_POSITION = 3,     // the last token is "-" on an array
  INDEX_NOT_NUMBER = 4,    // the token is not an array index
  INDEX_LEADING_ZERO = 5,  // an index of two or more characters starting with '0'
  NOT_CONTAINER = 6,       // the value reached is neither object nor array
  PAST_END = 7,            // a token follows a "-" token
};

struct json_pointer_resolved_value {
  // The array or object in which the last token was looked up; null for
  // the empty pointer.
  const dynamic* parent = nullptr;
  const dynamic* value = nullptr;
  // The last object key met along the way (a view of the key stored in the
  // document; empty when none) and the last array index (0 when none).
  std::string_view parentKey;
  std::size_t parentIndex = 0;
};

struct json_pointer_resolution_error {
  PointerError code = PointerError::KEY_MISSING;
  // The position of the token at which resolution stopped, from 0.
  std::size_t index = 0;
  // The value at which it stopped (for PAST_END, the array of the "-").
  const dynamic* context = nullptr;
};

}  // namespace corval
