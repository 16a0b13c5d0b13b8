/*
 * Trims, formats, parses, dumps and reshapes text, sharing nothing between calls but constant
 * tables. The printf-style functions all funnel into appendPrintf, which measures the output
 * before it grows the string. prettyPrint and prettyToDouble walk the same suffix tables, chosen
 * by prettyTable, so a unit's text and factor are defined once for both directions. Both
 * whole-buffer dumps step through the data 16 bytes at a time and leave the layout to hexDumpLine.
 */
#include "corval/String.h"

#include <glog/logging.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "corval/Conv.h"
#include "corval/ConversionError.h"

#ifdef __GLIBC__
// glibc's XSI strerror_r under its own name: with _GNU_SOURCE (which g++
// always defines) the header declares only the GNU variant.
extern "C" int __xpg_strerror_r(int errnum, char* buf, std::size_t buflen) noexcept;
#endif

namespace corval {

namespace {

constexpr bool isTrimSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives both platforms one contract: an int status, with the text in the caller's buffer. The GNU
// variant returns a char* instead, which need not point into that buffer.
int xsiStrerror(int err, char* buffer, std::size_t size) noexcept {
#ifdef __GLIBC__
  return __xpg_strerror_r(err, buffer, size);
#else
  return strerror_r(err, buffer, size);
#endif
}

// One table row. Rows run from the largest factor down, because prettyPrint takes the first one
// that fits, and a null suffix ends the walk. A factor of 0 means the number is used unscaled.
struct PrettySuffix {
  const char* suffix;
  double factor;
};

// Each table ends with its factor-0 row, which matches every number.
constexpr PrettySuffix kTimeSeconds[] = {
    {"s ", 1}, {"ms", 1e-3}, {"us", 1e-6}, {"ns", 1e-9}, {"ps", 1e-12}, {"s ", 0}, {nullptr, 0},
};
// Differs from kTimeSeconds only by the hour and minute rows: 7200 prints as 2 with "h " here but
// as 7200 with "s " there.
constexpr PrettySuffix kTimeHms[] = {
    {"h ", 3600}, {"m ", 60},    {"s ", 1}, {"ms", 1e-3}, {"us", 1e-6},
    {"ns", 1e-9}, {"ps", 1e-12}, {"s ", 0}, {nullptr, 0},
};
constexpr PrettySuffix kBytesDecimal[] = {
    {"EB", 1e18}, {"PB", 1e15}, {"TB", 1e12}, {"GB", 1e9},
    {"MB", 1e6},  {"kB", 1e3},  {"B ", 0},    {nullptr, 0},
};
constexpr PrettySuffix kBytesPower2[] = {
    {"EB", 0x1p60}, {"PB", 0x1p50}, {"TB", 0x1p40}, {"GB", 0x1p30},
    {"MB", 0x1p20}, {"kB", 0x1p10}, {"B ", 0},      {nullptr, 0},
};
// The plain byte suffix is padded to three characters, the width of the others, so that printed
// columns line up.
constexpr PrettySuffix kBytesIec[] = {
    {"EiB", 0x1p60}, {"PiB", 0x1p50}, {"TiB", 0x1p40}, {"GiB", 0x1p30},
    {"MiB", 0x1p20}, {"KiB", 0x1p10}, {"B  ", 0},      {nullptr, 0},
};
constexpr PrettySuffix kUnitsDecimal[] = {
    {"qntl", 1e18}, {"qdrl", 1e15}, {"tril", 1e12}, {"bil", 1e9},
    {"M", 1e6},     {"k", 1e3},     {" ", 0},       {nullptr, 0},
};
constexpr PrettySuffix kUnitsPower2[] = {
    {"E", 0x1p60}, {"P", 0x1p50}, {"T", 0x1p40}, {"G", 0x1p30},
    {"M", 0x1p20}, {"k", 0x1p10}, {" ", 0},      {nullptr, 0},
};
constexpr PrettySuffix kUnitsIec[] = {
    {"Ei", 0x1p60}, {"Pi", 0x1p50}, {"Ti", 0x1p40}, {"Gi", 0x1p30},
    {"Mi", 0x1p20}, {"Ki", 0x1p10}, {"  ", 0},      {nullptr, 0},
};
// Includes the steps that are not powers of 1000, so 150 prints as 1.5 with "h", not as 150.
constexpr PrettySuffix kSiPrefix[] = {
    {"Y", 1e24},  {"Z", 1e21},  {"E", 1e18}, {"P", 1e15},  {"T", 1e12},  {"G", 1e9},
    {"M", 1e6},   {"k", 1e3},   {"h", 1e2},  {"da", 1e1},  {"d", 1e-1},  {"c", 1e-2},
    {"m", 1e-3},  {"u", 1e-6},  {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15}, {"a", 1e-18},
    {"z", 1e-21}, {"y", 1e-24}, {" ", 0},    {nullptr, 0},
};

const PrettySuffix* prettyTable(PrettyKind kind) {
  switch (kind) {
    case PrettyKind::TIME_SECONDS:
      return kTimeSeconds;
    case PrettyKind::TIME_HMS:
      return kTimeHms;
    case PrettyKind::BYTES_DECIMAL:
      return kBytesDecimal;
    case PrettyKind::BYTES_POWER2:
      return kBytesPower2;
    case PrettyKind::BYTES_IEC:
      return kBytesIec;
    case PrettyKind::UNITS_DECIMAL:
      return kUnitsDecimal;
    case PrettyKind::UNITS_POWER2:
      return kUnitsPower2;
    case PrettyKind::UNITS_IEC:
      return kUnitsIec;
    case PrettyKind::SI_PREFIX:
      return kSiPrefix;
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new enumerator lacks its table.
  throw std::invalid_argument("unknown PrettyKind");
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

StringPiece ltrimWhitespace(StringPiece text) noexcept {
  while (!text.empty() && isTrimSpace(text.front())) {
    text.pop_front();
  }
  return text;
}

StringPiece rtrimWhitespace(StringPiece text) noexcept {
  while (!text.empty() && isTrimSpace(text.back())) {
    text.pop_back();
  }
  return text;
}

StringPiece trimWhitespace(StringPiece text) noexcept {
  return rtrimWhitespace(ltrimWhitespace(text));
}

// Formats into a stack buffer first, so short results need no second pass. The caller's `ap` is
// only ever copied, since vsnprintf uses up the list it is given and a long result needs it twice;
// the caller still owns its va_end.
void appendPrintf(std::string& output, const char* format, va_list ap) {
  char inline_buffer[128];
  va_list first;
  va_copy(first, ap);
  const int needed = std::vsnprintf(inline_buffer, sizeof inline_buffer, format, first);
  va_end(first);
  if (needed < 0) {
    throw std::runtime_error(
        std::string("Invalid format string; snprintf returned negative with format string: ") +
        format);
  }
  const auto bytes_used = static_cast<std::size_t>(needed);
  // vsnprintf reports the length without the terminator, so 127 characters still fit the 128-byte
  // buffer, while 128 would have been cut short and take the second pass.
  if (bytes_used < sizeof inline_buffer) {
    output.append(inline_buffer, bytes_used);
    return;
  }
  const std::size_t old_size = output.size();
  // The extra byte holds the terminator vsnprintf writes; the last resize drops it. Appending 200
  // characters to a string of 10 grows it to 211, then trims it to 210.
  output.resize(old_size + bytes_used + 1);
  va_list second;
  va_copy(second, ap);
  const int again = std::vsnprintf(&output[old_size], bytes_used + 1, format, second);
  va_end(second);
  // A failed second pass counts as nothing written, so the final resize brings back the old
  // length.
  const auto final_bytes_used = static_cast<std::size_t>(again < 0 ? 0 : again);
  CHECK(bytes_used >= final_bytes_used);
  output.resize(old_size + final_bytes_used);
}

std::string stringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  // va_end must run in this function on every way out, so an exception is caught, the list closed
  // and the exception passed on.
  try {
    appendPrintf(result, format, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return result;
}

std::string stringVPrintf(const char* format, va_list ap) {
  std::string result;
  appendPrintf(result, format, ap);
  return result;
}

std::string& stringAppendf(std::string* output, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  try {
    appendPrintf(*output, format, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return *output;
}

std::string& stringVAppendf(std::string* output, const char* format, va_list ap) {
  appendPrintf(*output, format, ap);
  return *output;
}

void stringPrintf(std::string* output, const char* format, ...) {
  // The old content goes before formatting starts, so no argument may point into *output.
  output->clear();
  va_list ap;
  va_start(ap, format);
  try {
    appendPrintf(*output, format, ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
}

void stringVPrintf(std::string* output, const char* format, va_list ap) {
  output->clear();
  appendPrintf(*output, format, ap);
}

std::string prettyPrint(double value, PrettyKind kind, bool addSpace) {
  char buffer[100];
  const double magnitude = std::fabs(value);
  for (const PrettySuffix* row = prettyTable(kind); row->suffix != nullptr; ++row) {
    // The magnitude picks the row but the signed value is scaled, so -1500 in BYTES_DECIMAL
    // becomes -1.5 with "kB". The row is fixed before rounding: 999999 gives 999.999, printed as
    // 1000 with "kB", not as 1 with "MB".
    if (magnitude >= row->factor) {
      const double scaled = row->factor != 0 ? value / row->factor : value;
      std::snprintf(buffer, sizeof buffer, "%.4g%s%s", scaled, addSpace ? " " : "", row->suffix);
      return buffer;
    }
  }
  // Only NaN gets here, as it fails every comparison, even with factor 0; it is printed without a
  // suffix.
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

double prettyToDouble(StringPiece* text, PrettyKind kind) {
  // Kept for the error report, because the parser gets the pointer and may move *text.
  const StringPiece whole = *text;
  auto number = str_to_floating(text);
  if (!number) {
    throwConversionError(makeConversionError(number.error(), whole));
  }
  while (!text->empty() && detail::isAsciiSpace(text->front())) {
    text->pop_front();
  }
  const PrettySuffix* chosen = nullptr;
  std::size_t chosenLength = 0;
  for (const PrettySuffix* row = prettyTable(kind); row->suffix != nullptr; ++row) {
    // A blank suffix is a fallback that consumes nothing. It is taken only while no other row has
    // matched, and its length of 0 lets a later real match replace it.
    if (row->suffix[0] == ' ') {
      if (chosen == nullptr) {
        chosen = row;
        chosenLength = 0;
      }
      continue;
    }
    const StringPiece suffix(row->suffix);
    // The longest match wins whatever the row order: in SI_PREFIX, "5da" matches both "da" and "d"
    // and yields 50, not 0.5. On equal lengths the earlier row stays.
    if (text->startsWith(suffix) && (chosen == nullptr || suffix.size() > chosenLength)) {
      chosen = row;
      chosenLength = suffix.size();
    }
  }
  if (chosen == nullptr) {
    throw std::invalid_argument("Unable to parse suffix \"" + text->str() + "\"");
  }
  text->advance(chosenLength);
  return chosen->factor != 0 ? *number * chosen->factor : *number;
}

// Works on its own copy of the view, so whatever remains in `text` after the call is what follows
// the suffix.
double prettyToDouble(StringPiece text, PrettyKind kind) {
  const double value = prettyToDouble(&text, kind);
  if (!detail::onlySpaces(text)) {
    throwConversionError(makeConversionError(ConversionCode::NON_WHITESPACE_AFTER_END, text));
  }
  return value;
}

std::size_t hexDumpLine(const void* data, std::size_t offset, std::size_t size, std::string& line) {
  const auto* bytes = static_cast<const unsigned char*>(data) + offset;
  const std::size_t n = std::min<std::size_t>(size - offset, 16);
  line.clear();
  line.reserve(78);
  // Only the low 32 bits of the offset are shown, so the column stays 8 digits wide and wraps past
  // 4 GiB.
  const auto low = static_cast<std::uint32_t>(offset);
  for (int shift = 28; shift >= 0; shift -= 4) {
    line.push_back(kHex[(low >> shift) & 0xF]);
  }
  line.push_back(' ');
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 8) {
      line.push_back(' ');
    }
    line.push_back(' ');
    line.push_back(kHex[bytes[i] >> 4]);
    line.push_back(kHex[bytes[i] & 0xF]);
  }
  // Pads a short line so the bars stay aligned: three columns per absent byte, plus the gap
  // between the groups, which the loop writes only from the ninth byte on. Five bytes need 3 * 11
  // + 1 = 34 spaces.
  line.append(3 * (16 - n) + (n <= 8 ? 1 : 0), ' ');
  line.append("  |");
  for (std::size_t i = 0; i < n; ++i) {
    line.push_back(bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.');
  }
  line.append(16 - n, ' ');
  line.push_back('|');
  return n;
}

void hexDump(const void* data, std::size_t size, std::ostream& out) {
  std::string line;
  for (std::size_t offset = 0; offset < size; offset += 16) {
    hexDumpLine(data, offset, size, line);
    out << line << '\n';
  }
}

std::string hexDump(const void* data, std::size_t size) {
  std::string result;
  std::string line;
  // Stepping while offset < size meets hexDumpLine's precondition and makes empty data give an
  // empty result.
  for (std::size_t offset = 0; offset < size; offset += 16) {
    hexDumpLine(data, offset, size, line);
    result += line;
    result.push_back('\n');
  }
  return result;
}

std::string errnoStr(int err) {
  // Saved first and restored last, since the lookup and the string work in between may set errno.
  const int savedErrno = errno;
  char buffer[1024];
  buffer[0] = '\0';
  const int r = xsiStrerror(err, buffer, sizeof buffer);
  std::string result;
  if (r == 0) {
    result = buffer;
  } else {
    // XSI returns the error number; older implementations return -1 and
    // set errno.
    const int failure = r > 0 ? r : errno;
    result = "Unknown error ";
    toAppend(err, &result);
    result += " (strerror_r failed with error ";
    toAppend(failure, &result);
    result += ")";
  }
  errno = savedErrno;
  return result;
}

// Handles single bytes up to a 4-byte boundary, then at most one 4-byte word to reach an 8-byte
// boundary, then 8-byte words, and finishes the tail with a 4-byte word and single bytes.
void lowercaseAscii(char* text, std::size_t length) noexcept {
  const auto lowerWord = [](auto c) {
    using W = decltype(c);
    constexpr W kOnes = static_cast<W>(~W(0)) / 0xFF;
    // Works on all bytes of the word at once. Masking to 7 bits keeps each sum below 256, so
    // nothing carries into the next byte. After both additions bit 7 is set just for 'A' to 'Z':
    // 'A' goes 0x41, 0x66, 0x80, while '@' ends at 0x7F and '[' wraps to 0 and ends at 0x1A.
    W t = static_cast<W>(((c & (kOnes * 0x7F)) + kOnes * 0x25) & (kOnes * 0x7F));
    t = static_cast<W>(t + kOnes * 0x1A);
    // Clears the mark on bytes of 0x80 and above, which the 7-bit mask made look like ASCII. The
    // shift then turns 0x80 into 0x20, the distance from upper to lower case.
    t = static_cast<W>(t & ~c);
    t = static_cast<W>((t >> 2) & (kOnes * 0x20));
    return static_cast<W>(c + t);
  };
  const auto lowerByte = [](char& c) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + ('a' - 'A'));
    }
  };
  char* p = text;
  char* const e = text + length;
  while (p != e && (reinterpret_cast<std::uintptr_t>(p) & 3) != 0) {
    lowerByte(*p++);
  }
  if (e - p >= 4 && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    w = lowerWord(w);
    std::memcpy(p, &w, 4);
    p += 4;
  }
  while (e - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w = lowerWord(w);
    std::memcpy(p, &w, 8);
    p += 8;
  }
  if (e - p >= 4) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    w = lowerWord(w);
    std::memcpy(p, &w, 4);
    p += 4;
  }
  while (p != e) {
    lowerByte(*p++);
  }
}

// The pieces in `lines` are views into `text`, so it must stay unchanged until the result is
// built. For example, "\n  a\n    b\n  " becomes "a\n  b\n".
std::string stripLeftMargin(std::string text) {
  std::vector<StringPiece> lines;
  split('\n', text, lines);
  const auto isBlank = [](StringPiece line) {
    for (char c : line) {
      if (c != ' ' && c != '\t') {
        return false;
      }
    }
    return true;
  };
  // split keeps empty pieces here, so there is at least one line even for empty text. Emptying the
  // last line rather than removing it keeps the line feed before it.
  if (isBlank(lines.back())) {
    lines.back() = StringPiece(lines.back().end(), std::size_t(0));
  }
  std::size_t first = 0;
  if (isBlank(lines.front())) {
    first = 1;
  }
  std::size_t indent = std::string::npos;
  std::size_t longest = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const StringPiece line = lines[i];
    longest = std::max(longest, line.size());
    // Blank lines have no say in the margin; otherwise an empty line in the middle would reduce it
    // to 0.
    if (isBlank(line)) {
      continue;
    }
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) {
      ++lead;
    }
    indent = std::min(indent, lead);
  }
  // With nothing but blank lines, the longest length serves as the margin, so each line is emptied
  // and only the line feeds between them remain.
  if (indent == std::string::npos) {
    indent = longest;
  }
  std::string result;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i != first) {
      result.push_back('\n');
    }
    const StringPiece line = lines[i];
    // A blank line may be shorter than the margin; it then adds nothing but its line feed.
    if (line.size() > indent) {
      result.append(line.data() + indent, line.size() - indent);
    }
  }
  return result;
}

}  // namespace corval
