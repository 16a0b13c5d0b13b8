#pragma once

// Conversion between Unicode code points and UTF-8.
//
// Both functions are pure and thread-safe.

#include <string>

namespace corval {

// The UTF-8 bytes of `codePoint` (1 to 4 bytes), or the empty string above
// U+10FFFF. Surrogate code points are encoded like any other three-byte
// value.
std::string codePointToUtf8(char32_t codePoint);

// Decodes one code point starting at `p`, which must not be past `e`, and
// advances `p` past the bytes it consumed. Overlong forms, surrogates,
// values above U+10FFFF, stray continuation bytes and truncated sequences
// are errors: without `skipOnError` they throw std::runtime_error naming the
// fault and leave `p` unchanged; with it, `p` advances by exactly one byte
// and U+FFFD is returned.
char32_t utf8ToCodePoint(const unsigned char*& p, const unsigned char* e, bool skipOnError);

}  // namespace corval
