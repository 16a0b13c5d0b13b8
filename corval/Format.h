#pragma once

// Template formatting: format("{} of {:>5}", a, b).
//
// A template is literal text with fields in braces; "{{" and "}}" stand for
// single braces. A field is "{[index or key][:spec]}" in the language that
// FormatArg describes. Values are texts (anything with data() and size(), C
// strings, string views), integers of any width, single characters and
// doubles. The values are only read during the call.
//
// Errors are thrown as BadFormatArg (template and field errors),
// std::out_of_range (a position outside a text value) or ConversionError
// (a number in a field too large for 32 bits). Thread-safe: no shared state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "corval/FormatArg.h"
#include "corval/Range.h"

namespace corval {

namespace detail {

// One value of a format call, reduced to what the formatter needs.
struct FormatValue {
  enum class Kind : std::uint8_t { SIGNED, UNSIGNED, CHAR, DOUBLE, TEXT };
  Kind kind;
  union {
    std::int64_t i;
    std::uint64_t u;
    double d;
    struct {
      const char* data;
      std::size_t size;
    } text;
  };
};

template <class T>
concept FormatText = requires(const T& t) {
  std::string_view(t.data(), t.size());
};

template <class T>
FormatValue makeFormatValue(const T& value) {
  FormatValue v;
  if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>) {
    v.kind = FormatValue::Kind::CHAR;
    v.i = value;
  } else if constexpr (std::is_same_v<T, bool>) {
    static_assert(!std::is_same_v<T, bool>, "format takes no bool; format an integer or a text");
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    v.kind = FormatValue::Kind::SIGNED;
    v.i = value;
  } else if constexpr (std::is_integral_v<T>) {
    v.kind = FormatValue::Kind::UNSIGNED;
    v.u = value;
  } else if constexpr (std::is_floating_point_v<T>) {
    v.kind = FormatValue::Kind::DOUBLE;
    v.d = static_cast<double>(value);
  } else if constexpr (std::is_convertible_v<const T&, const char*>) {
    const char* s = value;
    v.kind = FormatValue::Kind::TEXT;
    v.text = {s, std::strlen(s)};
  } else if constexpr (FormatText<T>) {
    v.kind = FormatValue::Kind::TEXT;
    v.text = {value.data(), value.size()};
  } else {
    const std::string_view s = value;
    v.kind = FormatValue::Kind::TEXT;
    v.text = {s.data(), s.size()};
  }
  return v;
}

// Formats `templ` with `values[0..count)` onto the end of `out`.
void formatTo(std::string& out, StringPiece templ, const FormatValue* values, std::size_t count);

}  // namespace detail

// Appends the formatted text to `out`. On error, the text produced before
// the failing field stays in `out`.
template <class... Args>
void formatTo(std::string& out, StringPiece templ, const Args&... args) {
  const std::array<detail::FormatValue, sizeof...(Args)> values{detail::makeFormatValue(args)...};
  detail::formatTo(out, templ, values.data(), values.size());
}

// The formatted text.
template <class... Args>
std::string format(StringPiece templ, const Args&... args) {
  std::string out;
  formatTo(out, templ, args...);
  return out;
}

}  // namespace corval
