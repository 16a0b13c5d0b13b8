#pragma once

// Text utilities: trimming, printf-style formatting into standard strings,
// human-readable numbers with unit suffixes and their reverse, hex dumps,
// errno texts, ASCII lower-casing, removal of a common left margin, and
// splitting and joining at delimiters.
//
// Everything works on standard byte strings and on text views (StringPiece)
// whose bytes must outlive the view. All functions are thread-safe: they
// touch only their arguments.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "corval/Range.h"

namespace corval {

// The view without its leading / trailing / both kinds of space, tab, line
// feed and carriage return (vertical tab and form feed stay).
StringPiece ltrimWhitespace(StringPiece text) noexcept;
StringPiece rtrimWhitespace(StringPiece text) noexcept;
StringPiece trimWhitespace(StringPiece text) noexcept;

// printf-style formatting. A format the C library rejects throws
// std::runtime_error "Invalid format string; snprintf returned negative
// with format string: <format>" and leaves the output as it was.
[[gnu::format(printf, 1, 2)]] std::string stringPrintf(const char* format, ...);
std::string stringVPrintf(const char* format, va_list ap);
// Appends to *output and returns it.
[[gnu::format(printf, 2, 3)]] std::string& stringAppendf(std::string* output, const char* format,
                                                         ...);
std::string& stringVAppendf(std::string* output, const char* format, va_list ap);
// Replaces *output.
[[gnu::format(printf, 2, 3)]] void stringPrintf(std::string* output, const char* format, ...);
void stringVPrintf(std::string* output, const char* format, va_list ap);
// The core of the functions above: appends the output to `output`.
void appendPrintf(std::string& output, const char* format, va_list ap);

// The unit tables of prettyPrint and prettyToDouble.
enum class PrettyKind {
  TIME_SECONDS,
  TIME_HMS,
  BYTES_DECIMAL,
  BYTES_POWER2,
  BYTES_IEC,
  UNITS_DECIMAL,
  UNITS_POWER2,
  UNITS_IEC,
  SI_PREFIX,
};

// The value scaled by the largest unit not above it, printed with "%.4g",
// then " " when addSpace is set, then the unit's suffix (which may end in
// spaces): prettyPrint(1500, BYTES_DECIMAL, false) is "1.5kB".
std::string prettyPrint(double value, PrettyKind kind, bool addSpace = true);

// Reads a number and a unit suffix of the kind's table from the start of
// *text and advances it past both; the longest matching suffix wins, and a
// table whose suffixes include a blank one accepts a bare number. Throws
// ConversionError for a bad number and std::invalid_argument "Unable to
// parse suffix \"<rest>\"" when no suffix matches.
double prettyToDouble(StringPiece* text, PrettyKind kind);
// As above on the whole text; only white space may follow (else
// ConversionError NON_WHITESPACE_AFTER_END).
double prettyToDouble(StringPiece text, PrettyKind kind);

// Formats into `line` the dump line of the up to 16 bytes of data[0, size)
// that start at `offset` (which must be below `size`): the offset in 8 hex
// digits, the bytes in hex in two groups of eight, and the printable
// characters between bars (78 characters). Returns the number of bytes
// shown.
std::size_t hexDumpLine(const void* data, std::size_t offset, std::size_t size, std::string& line);
// Every dump line of data[0, size), each followed by a line feed.
void hexDump(const void* data, std::size_t size, std::ostream& out);
std::string hexDump(const void* data, std::size_t size);

// The system's text for an errno value. Never changes errno. When the
// system has no text: "Unknown error <n> (strerror_r failed with error
// <e>)".
std::string errnoStr(int err);

// Converts 'A'-'Z' to 'a'-'z' in place; other bytes stay.
void lowercaseAscii(char* text, std::size_t length) noexcept;

// Removes the indentation common to the lines that hold more than spaces
// and tabs; a blank first line is dropped and a blank last line emptied.
std::string stripLeftMargin(std::string text);

// Appends to `out` the pieces of `text` between non-overlapping occurrences
// of `delimiter`, skipping empty pieces when `ignoreEmpty`. An empty
// delimiter, or one longer than the text, gives the whole text as one
// piece. Output element types: StringPiece or std::string.
template <class Piece>
void split(StringPiece delimiter, StringPiece text, std::vector<Piece>& out,
           bool ignoreEmpty = false);
template <class Piece>
void split(char delimiter, StringPiece text, std::vector<Piece>& out, bool ignoreEmpty = false);

// Replaces `out` with the pieces separated by `delimiter`.
template <class Iterator>
void join(const char* delimiter, Iterator first, Iterator last, std::string& out);
template <class Container>
void join(const char* delimiter, const Container& pieces, std::string& out) {
  join(delimiter, std::begin(pieces), std::end(pieces), out);
}

// --- templates -------------------------------------------------------------

namespace detail {

template <class Piece, class Match>
void splitImpl(std::size_t delimiterSize, Match matchesAt, StringPiece text,
               std::vector<Piece>& out, bool ignoreEmpty) {
  const auto emit = [&](const char* b, const char* e) {
    if (!ignoreEmpty || b != e) {
      out.emplace_back(b, static_cast<std::size_t>(e - b));
    }
  };
  if (delimiterSize == 0 || delimiterSize > text.size()) {
    emit(text.begin(), text.end());
    return;
  }
  const char* start = text.begin();
  const char* p = text.begin();
  const char* const last = text.end() - delimiterSize;
  while (p <= last) {
    if (matchesAt(p)) {
      emit(start, p);
      p += delimiterSize;
      start = p;
    } else {
      ++p;
    }
  }
  emit(start, text.end());
}

}  // namespace detail

template <class Piece>
void split(StringPiece delimiter, StringPiece text, std::vector<Piece>& out, bool ignoreEmpty) {
  if (delimiter.size() == 1) {
    split(delimiter.front(), text, out, ignoreEmpty);
    return;
  }
  detail::splitImpl(
      delimiter.size(),
      [&](const char* p) {
        return std::char_traits<char>::compare(p, delimiter.data(), delimiter.size()) == 0;
      },
      text, out, ignoreEmpty);
}

template <class Piece>
void split(char delimiter, StringPiece text, std::vector<Piece>& out, bool ignoreEmpty) {
  detail::splitImpl(
      1, [delimiter](const char* p) { return *p == delimiter; }, text, out, ignoreEmpty);
}

template <class Iterator>
void join(const char* delimiter, Iterator first, Iterator last, std::string& out) {
  const std::size_t delimiterSize = std::char_traits<char>::length(delimiter);
  out.clear();
  if (first == last) {
    return;
  }
  std::size_t total = 0;
  std::size_t count = 0;
  for (Iterator it = first; it != last; ++it) {
    total += StringPiece(*it).size();
    ++count;
  }
  out.reserve(total + delimiterSize * (count - 1));
  const StringPiece head(*first);
  out.append(head.data(), head.size());
  for (Iterator it = std::next(first); it != last; ++it) {
    if (delimiterSize == 1) {
      out.push_back(*delimiter);
    } else {
      out.append(delimiter, delimiterSize);
    }
    const StringPiece piece(*it);
    out.append(piece.data(), piece.size());
  }
}

}  // namespace corval
