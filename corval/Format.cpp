#include "corval/Format.h"

#include <double-conversion/double-conversion.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "corval/Conv.h"
#include "corval/ToAscii.h"
#include "corval/lang/ThrowHelpers.h"

namespace corval {
namespace detail {

namespace {

using Align = FormatArg::Align;
using Sign = FormatArg::Sign;

// Digit tables by byte value: two hexadecimal characters per byte (lower and
// upper case), eight binary characters per byte, three octal characters per
// 9-bit group.
struct RadixTables {
  char hexLower[256][2];
  char hexUpper[256][2];
  char binary[256][8];
  char octal[512][3];
};

constexpr RadixTables makeRadixTables() {
  RadixTables t{};
  constexpr char lower[] = "0123456789abcdef";
  constexpr char upper[] = "0123456789ABCDEF";
  for (int i = 0; i < 256; ++i) {
    t.hexLower[i][0] = lower[i >> 4];
    t.hexLower[i][1] = lower[i & 15];
    t.hexUpper[i][0] = upper[i >> 4];
    t.hexUpper[i][1] = upper[i & 15];
    for (int bit = 0; bit < 8; ++bit) {
      t.binary[i][bit] = (i >> (7 - bit)) & 1 ? '1' : '0';
    }
  }
  for (int i = 0; i < 512; ++i) {
    t.octal[i][0] = static_cast<char>('0' + ((i >> 6) & 7));
    t.octal[i][1] = static_cast<char>('0' + ((i >> 3) & 7));
    t.octal[i][2] = static_cast<char>('0' + (i & 7));
  }
  return t;
}

constexpr RadixTables kRadix = makeRadixTables();

// The writers below put the digits of `value` just before `end`, a table
// entry per byte (or 9-bit group) from the least significant end, then skip
// the leading zeros of the top entry (keeping one digit) and return the
// first digit.
char* writeHex(std::uint64_t value, char* end, const char (&table)[256][2]) {
  char* p = end;
  do {
    p -= 2;
    std::memcpy(p, table[value & 0xff], 2);
    value >>= 8;
  } while (value != 0);
  return *p == '0' && p + 1 < end ? p + 1 : p;
}

char* writeBinary(std::uint64_t value, char* end) {
  char* p = end;
  do {
    p -= 8;
    std::memcpy(p, kRadix.binary[value & 0xff], 8);
    value >>= 8;
  } while (value != 0);
  while (*p == '0' && p + 1 < end) {
    ++p;
  }
  return p;
}

char* writeOctal(std::uint64_t value, char* end) {
  char* p = end;
  do {
    p -= 3;
    std::memcpy(p, kRadix.octal[value & 0x1ff], 3);
    value >>= 9;
  } while (value != 0);
  while (*p == '0' && p + 1 < end) {
    ++p;
  }
  return p;
}

// Rewrites the `n` digits ending at `end` with a ',' before every group of
// three from the right; returns the new start (the digits grow leftwards).
char* groupThousands(char* end, std::size_t n) {
  const std::size_t commas = (n - 1) / 3;
  char* src = end - n;
  char* dst = src - commas;
  char* const start = dst;
  std::size_t leading = n - commas * 3;
  std::memmove(dst, src, leading);
  dst += leading;
  src += leading;
  for (std::size_t g = 0; g < commas; ++g) {
    *dst++ = ',';
    std::memmove(dst, src, 3);
    dst += 3;
    src += 3;
  }
  return start;
}

// Collects output in a stack block and hands it to the string in large
// pieces, so that a short result costs one exactly-sized allocation.
class FormatSink {
 public:
  explicit FormatSink(std::string& out) : out_(out) {}
  FormatSink(const FormatSink&) = delete;
  FormatSink& operator=(const FormatSink&) = delete;

  void append(const char* data, std::size_t size) {
    if (size > kCapacity - used_) {
      flush();
      if (size > kCapacity) {
        out_.append(data, size);
        return;
      }
    }
    std::memcpy(block_ + used_, data, size);
    used_ += size;
  }
  void append(std::size_t count, char c) {
    while (count != 0) {
      if (used_ == kCapacity) {
        flush();
      }
      const std::size_t n = std::min(count, kCapacity - used_);
      std::memset(block_ + used_, c, n);
      used_ += n;
      count -= n;
    }
  }
  void push_back(char c) {
    if (used_ == kCapacity) {
      flush();
    }
    block_[used_++] = c;
  }
  void flush() {
    out_.append(block_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 496;
  std::string& out_;
  std::size_t used_ = 0;
  char block_[kCapacity];
};

// The first `c` in [p, end), or null. Templates are mostly short runs
// between fields, where a plain loop beats a library call.
const char* findChar(const char* p, const char* end, char c) {
  if (end - p < 32) {
    for (; p != end; ++p) {
      if (*p == c) {
        return p;
      }
    }
    return nullptr;
  }
  return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

[[noreturn]] void throwTemplateError(const char* text) { throw BadFormatArg(text); }

[[noreturn]] void invalidSpecifier(const FormatArg& arg, char presentation) {
  const char message[] = {'i', 'n', 'v', 'a', 'l', 'i', 'd', ' ',  's',          'p', 'e',
                          'c', 'i', 'f', 'i', 'e', 'r', ' ', '\'', presentation, '\''};
  arg.error(StringPiece(message, sizeof(message)));
}

// "PREFIX'P'SUFFIX" for the specifier-naming messages.
[[noreturn]] void specifierError(const FormatArg& arg, const char* prefix, char presentation,
                                 const char* suffix) {
  std::string message(prefix);
  message += '\'';
  message += presentation;
  message += '\'';
  message += suffix;
  arg.error(message);
}

// The text rule: precision cuts, width pads by alignment.
void writePadded(FormatSink& out, StringPiece text, const FormatArg& arg) {
  if (arg.width < FormatArg::kDefaultWidth) {
    throwTemplateError("corval::format: invalid width");
  }
  if (arg.precision != FormatArg::kDefaultPrecision &&
      static_cast<std::size_t>(arg.precision) < text.size()) {
    text = text.subpiece(0, static_cast<std::size_t>(arg.precision));
  }
  if (arg.width == FormatArg::kDefaultWidth || static_cast<std::size_t>(arg.width) <= text.size()) {
    out.append(text.data(), text.size());
    return;
  }
  const std::size_t padding = static_cast<std::size_t>(arg.width) - text.size();
  const char fill = arg.fill != 0 ? arg.fill : ' ';
  switch (arg.align) {
    case Align::RIGHT:
    case Align::PAD_AFTER_SIGN:
      out.append(padding, fill);
      out.append(text.data(), text.size());
      break;
    case Align::CENTER:
      out.append(padding / 2, fill);
      out.append(text.data(), text.size());
      out.append(padding - padding / 2, fill);
      break;
    default:
      out.append(text.data(), text.size());
      out.append(padding, fill);
      break;
  }
}

// Writes a number whose first `prefixLength` characters are sign and base
// prefix: numbers align right by default, and '=' pads between prefix and
// digits.
void writeNumber(FormatSink& out, StringPiece text, std::size_t prefixLength, FormatArg& arg) {
  arg.precision = FormatArg::kDefaultPrecision;
  if (arg.align == Align::DEFAULT) {
    arg.align = Align::RIGHT;
  } else if (arg.align == Align::PAD_AFTER_SIGN && prefixLength != 0) {
    out.append(text.data(), prefixLength);
    text.advance(prefixLength);
    // A negative width stays as it is: none (-1) or invalid (below -1).
    if (arg.width >= 0) {
      arg.width = std::max(arg.width - static_cast<int>(prefixLength), 0);
    }
  }
  writePadded(out, text, arg);
}

void formatInteger(FormatSink& out, const FormatValue& value, FormatArg& arg) {
  arg.validate(FormatArg::Type::INTEGER);
  const bool isChar = value.kind == FormatValue::Kind::CHAR;
  const char presentation = arg.presentation != 0 ? arg.presentation : (isChar ? 'c' : 'd');

  char sign = 0;
  std::uint64_t magnitude;
  if (value.kind == FormatValue::Kind::UNSIGNED) {
    arg.enforce(arg.sign == Sign::DEFAULT, "sign specifications not allowed for unsigned values");
    magnitude = value.u;
  } else {
    if (value.i < 0) {
      sign = '-';
      magnitude = std::uint64_t(0) - static_cast<std::uint64_t>(value.i);
    } else {
      magnitude = static_cast<std::uint64_t>(value.i);
      if (arg.sign == Sign::PLUS_OR_MINUS) {
        sign = '+';
      } else if (arg.sign == Sign::SPACE_OR_MINUS) {
        sign = ' ';
      }
    }
  }

  // Room for 64 binary digits (or 20 decimal ones with separators) plus a
  // two-character base prefix and the sign.
  char buffer[72];
  char* const end = buffer + sizeof(buffer);
  char* digits;
  const char* prefix = "";
  std::size_t prefixSize = 0;
  switch (presentation) {
    case 'n': {
      if (arg.basePrefix) {
        specifierError(arg, "base prefix not allowed with ", presentation, " specifier");
      }
      if (arg.thousandsSeparator) {
        specifierError(arg, "cannot use ',' with the ", presentation, " specifier");
      }
      char text[24];
      const int n =
          std::snprintf(text, sizeof(text), "%ju", static_cast<std::uintmax_t>(magnitude));
      digits = end - n;
      std::memcpy(digits, text, static_cast<std::size_t>(n));
      break;
    }
    case 'd': {
      if (arg.basePrefix) {
        specifierError(arg, "base prefix not allowed with ", presentation, " specifier");
      }
      const std::size_t n = digits10(magnitude);
      writeDecimalBackwards(magnitude, end);
      digits = arg.thousandsSeparator ? groupThousands(end, n) : end - n;
      break;
    }
    case 'c':
      if (arg.basePrefix) {
        specifierError(arg, "base prefix not allowed with ", presentation, " specifier");
      }
      if (arg.thousandsSeparator) {
        specifierError(arg, "thousands separator (',') not allowed with ", presentation,
                       " specifier");
      }
      // The character itself: a negative (high-bit) byte is written as that
      // byte, not as a minus sign and its magnitude.
      digits = end - 1;
      *digits = static_cast<char>(value.kind == FormatValue::Kind::UNSIGNED
                                      ? value.u
                                      : static_cast<std::uint64_t>(value.i));
      if (sign == '-') {
        sign = 0;
      }
      break;
    case 'o':
    case 'O':
    case 'x':
    case 'X':
    case 'b':
    case 'B':
      if (arg.thousandsSeparator) {
        specifierError(arg, "thousands separator (',') not allowed with ", presentation,
                       " specifier");
      }
      if (presentation == 'o' || presentation == 'O') {
        digits = writeOctal(magnitude, end);
        prefix = "0";
        prefixSize = 1;
      } else if (presentation == 'x') {
        digits = writeHex(magnitude, end, kRadix.hexLower);
        prefix = "0x";
        prefixSize = 2;
      } else if (presentation == 'X') {
        digits = writeHex(magnitude, end, kRadix.hexUpper);
        prefix = "0X";
        prefixSize = 2;
      } else {
        digits = writeBinary(magnitude, end);
        prefix = presentation == 'b' ? "0b" : "0B";
        prefixSize = 2;
      }
      if (!arg.basePrefix) {
        prefixSize = 0;
      }
      break;
    default:
      invalidSpecifier(arg, presentation);
  }

  digits -= prefixSize;
  std::memcpy(digits, prefix, prefixSize);
  if (sign != 0) {
    *--digits = sign;
  }
  const std::size_t prefixLength = prefixSize + (sign != 0 ? 1 : 0);
  writeNumber(out, StringPiece(digits, end), prefixLength, arg);
}

void formatDouble(FormatSink& out, double value, FormatArg& arg) {
  using double_conversion::DoubleToStringConverter;
  arg.validate(FormatArg::Type::FLOAT);
  const char presentation = arg.presentation != 0 ? arg.presentation : 'g';
  int precision = arg.precision != FormatArg::kDefaultPrecision ? arg.precision : 6;
  switch (presentation) {
    case '%':
    case 'f':
    case 'F':
      precision = std::min(precision, 60);
      break;
    case 'e':
    case 'E':
      precision = std::min(precision, 120);
      break;
    case 'g':
    case 'G':
    case 'n':
      precision = std::clamp(precision, 1, 120);
      break;
    default:
      invalidSpecifier(arg, presentation);
  }
  const bool upper = presentation >= 'A' && presentation <= 'Z';
  int flags = DoubleToStringConverter::EMIT_POSITIVE_EXPONENT_SIGN;
  if (arg.trailingDot) {
    flags |= DoubleToStringConverter::EMIT_TRAILING_DECIMAL_POINT;
  }
  const DoubleToStringConverter converter(flags, upper ? "INF" : "inf", upper ? "NAN" : "nan",
                                          upper ? 'E' : 'e', -4, precision, 0, 0);

  // One byte in front of the converter's 129 for a sign put before the text.
  char buffer[1 + 129];
  double_conversion::StringBuilder builder(buffer + 1, 129);
  switch (presentation) {
    case '%':
      value *= 100;
      [[fallthrough]];
    case 'f':
    case 'F':
      arg.enforce(converter.ToFixed(value, precision, &builder), "fixed double conversion failed");
      break;
    case 'e':
    case 'E':
      arg.enforce(converter.ToExponential(value, precision, &builder), "");
      break;
    default:
      converter.ToShortest(value, &builder);
      break;
  }
  const auto length = static_cast<std::size_t>(builder.position());
  char* text = builder.Finalize();
  std::size_t prefixLength = 0;
  const char first = length != 0 ? text[0] : 0;
  if ((arg.sign == Sign::PLUS_OR_MINUS || arg.sign == Sign::SPACE_OR_MINUS) && first != '-' &&
      first != 'n' && first != 'N') {
    *--text = arg.sign == Sign::PLUS_OR_MINUS ? '+' : ' ';
    prefixLength = 1;
  } else if (first == '-') {
    prefixLength = 1;
  }
  writeNumber(out, StringPiece(text, buffer + 1 + length), prefixLength, arg);
}

void formatText(FormatSink& out, StringPiece text, FormatArg& arg) {
  if (!arg.keyEmpty()) {
    const int position = arg.splitIntKey();
    if (position < 0 || static_cast<std::size_t>(position) >= text.size()) {
      throwOutOfRange("index out of range");
    }
    FormatValue c;
    c.kind = FormatValue::Kind::CHAR;
    c.i = text[static_cast<std::size_t>(position)];
    formatInteger(out, c, arg);
    return;
  }
  arg.validate(FormatArg::Type::OTHER);
  if (arg.presentation != 0 && arg.presentation != 's') {
    invalidSpecifier(arg, arg.presentation);
  }
  writePadded(out, text, arg);
}

void formatValue(FormatSink& out, const FormatValue& value, FormatArg& arg) {
  switch (value.kind) {
    case FormatValue::Kind::SIGNED:
    case FormatValue::Kind::UNSIGNED:
    case FormatValue::Kind::CHAR:
      formatInteger(out, value, arg);
      break;
    case FormatValue::Kind::DOUBLE:
      formatDouble(out, value.d, arg);
      break;
    case FormatValue::Kind::TEXT:
      formatText(out, StringPiece(value.text.data, value.text.size), arg);
      break;
  }
}

// Appends literal text in which "}}" stands for one '}'.
void appendLiteral(FormatSink& out, const char* p, const char* end) {
  while (p != end) {
    const char* close = findChar(p, end, '}');
    if (close == nullptr) {
      out.append(p, static_cast<std::size_t>(end - p));
      return;
    }
    if (close + 1 == end || close[1] != '}') {
      throwTemplateError("corval::format: single '}' in format string");
    }
    out.append(p, static_cast<std::size_t>(close + 1 - p));
    p = close + 2;
  }
}

void checkIndex(const FormatArg& arg, int index, std::size_t count) {
  if (static_cast<std::size_t>(index) >= count) {
    char digits[20];
    std::string message("argument index out of range, max=");
    message.append(digits, uint64ToBufferUnsafe(count, digits));
    arg.error(message);
  }
}

// The field "{}" takes every option at its default; integers and texts
// then need no field parsing. Returns false for values that need the full
// path.
bool formatDefault(FormatSink& out, const FormatValue& value) {
  switch (value.kind) {
    case FormatValue::Kind::TEXT:
      out.append(value.text.data, value.text.size);
      return true;
    case FormatValue::Kind::CHAR:
      out.push_back(static_cast<char>(value.i));
      return true;
    case FormatValue::Kind::UNSIGNED:
    case FormatValue::Kind::SIGNED: {
      char buffer[24];
      char* const end = buffer + sizeof(buffer);
      std::uint64_t magnitude = value.u;
      const bool negative = value.kind == FormatValue::Kind::SIGNED && value.i < 0;
      if (negative) {
        magnitude = std::uint64_t(0) - magnitude;
      }
      const std::size_t n = digits10(magnitude);
      writeDecimalBackwards(magnitude, end);
      char* digits = end - n;
      if (negative) {
        *--digits = '-';
      }
      out.append(digits, static_cast<std::size_t>(end - digits));
      return true;
    }
    case FormatValue::Kind::DOUBLE:
      break;
  }
  return false;
}

void formatFields(FormatSink& out, StringPiece templ, const FormatValue* values,
                  std::size_t count) {
  const char* p = templ.begin();
  const char* const end = templ.end();
  int nextIndex = 0;
  bool automaticIndex = false;
  bool explicitIndex = false;
  while (true) {
    const char* open = findChar(p, end, '{');
    if (open == nullptr) {
      appendLiteral(out, p, end);
      return;
    }
    appendLiteral(out, p, open);
    p = open + 1;
    if (p == end) {
      throwTemplateError("corval::format: '}' at end of format string");
    }
    if (*p == '{') {
      out.push_back('{');
      ++p;
      continue;
    }
    const char* close = findChar(p, end, '}');
    if (close == nullptr) {
      throwTemplateError("corval::format: missing ending '}'");
    }
    // "{}": the next value with every option at its default. Anything the
    // short way does not cover (doubles, errors) takes the full path.
    if (close == p && !explicitIndex && static_cast<std::size_t>(nextIndex) < count &&
        formatDefault(out, values[nextIndex])) {
      ++nextIndex;
      automaticIndex = true;
      p = close + 1;
      continue;
    }
    FormatArg arg(StringPiece(p, close));
    p = close + 1;

    const StringPiece first = arg.splitKey();
    int index;
    int widthIndex = FormatArg::kNoIndex;
    if (first.empty()) {
      if (arg.width == FormatArg::kDynamicWidth) {
        arg.enforce(arg.widthIndex == FormatArg::kNoIndex,
                    "cannot provide width arg index without value arg index");
        widthIndex = nextIndex++;
      }
      index = nextIndex++;
      automaticIndex = true;
    } else {
      if (arg.width == FormatArg::kDynamicWidth) {
        arg.enforce(arg.widthIndex != FormatArg::kNoIndex,
                    "cannot provide value arg index without width arg index");
        widthIndex = arg.widthIndex;
      }
      auto parsed = tryTo<int>(first);
      arg.enforce(parsed.hasValue(), "argument index must be integer");
      arg.enforce(*parsed >= 0, "argument index must be non-negative");
      index = *parsed;
      explicitIndex = true;
    }
    if (automaticIndex && explicitIndex) {
      throwTemplateError("corval::format: may not have both default and explicit arg indexes");
    }
    if (widthIndex != FormatArg::kNoIndex) {
      checkIndex(arg, widthIndex, count);
      const FormatValue& width = values[widthIndex];
      arg.enforce(width.kind != FormatValue::Kind::DOUBLE && width.kind != FormatValue::Kind::TEXT,
                  "dynamic field width argument must be integral");
      // Truncated to 32 bits: -1 then means no width.
      arg.width = static_cast<int>(width.kind == FormatValue::Kind::UNSIGNED
                                       ? width.u
                                       : static_cast<std::uint64_t>(width.i));
    }
    checkIndex(arg, index, count);
    formatValue(out, values[index], arg);
  }
}

}  // namespace

void formatTo(std::string& out, StringPiece templ, const FormatValue* values, std::size_t count) {
  FormatSink sink(out);
  try {
    formatFields(sink, templ, values, count);
  } catch (...) {
    // What was formatted before the failing field stays in the output.
    sink.flush();
    throw;
  }
  sink.flush();
}

}  // namespace detail
}  // namespace corval
