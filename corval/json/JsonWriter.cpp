#include "corval/json/JsonWriter.h"

#include <double-conversion/double-to-string.h>
#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "corval/Conv.h"
#include "corval/ConversionError.h"
#include "corval/ToAscii.h"
#include "corval/Unicode.h"
#include "corval/dynamic.h"

namespace corval {

namespace json {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr char kHexDigits[] = "0123456789abcdef";

// Appends to a string through a raw cursor: the string is grown ahead of
// the writes and trimmed to what was written when the output ends (also
// when an exception leaves the run, so a failed run leaves its partial
// text).
class JsonOutput {
 public:
  // Starts with room for `expected` more bytes.
  JsonOutput(std::string& s, std::size_t expected) : s_(s) {
    const std::size_t used = s_.size();
    s_.resize(used + expected);
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;
  ~JsonOutput() { s_.resize(static_cast<std::size_t>(p_ - s_.data())); }

  // Room for n more bytes at the returned cursor; commit what was used.
  [[gnu::always_inline]] char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) {
      grow(n);
    }
    return p_;
  }
  void commit(std::size_t n) noexcept { p_ += n; }

  void put(char c) {
    reserve(1);
    *p_++ = c;
  }
  void write(const char* data, std::size_t n) {
    reserve(n);
    std::memcpy(p_, data, n);
    p_ += n;
  }
  template <std::size_t N>
  void literal(const char (&text)[N]) {
    write(text, N - 1);
  }
  void fill(std::size_t n, char c) {
    reserve(n);
    std::memset(p_, c, n);
    p_ += n;
  }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - s_.data());
    s_.resize(std::max(s_.size() * 2, used + n + 256));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }

  std::string& s_;
  char* p_;
  char* end_;
};

// High bit of every byte of `w` that is zero. Only the lowest flagged byte
// is exact (a borrow may flag bytes above a true match), which is all the
// scan needs.
constexpr std::uint64_t zeroBytes(std::uint64_t w) noexcept { return (w - kOnes) & ~w & kHighBits; }

// Flags the bytes of `w` that need attention: 0x80 and above, below 0x20, a
// double quote or a backslash, and (when Extra) the characters selected in
// `extra`.
template <bool Extra>
std::uint64_t specialBytes(std::uint64_t w, const std::array<std::uint64_t, 2>& extra) noexcept {
  std::uint64_t flags = w & kHighBits;
  flags |= (w - kOnes * 0x20) & ~w & kHighBits;
  flags |= zeroBytes(w ^ (kOnes * '"'));
  flags |= zeroBytes(w ^ (kOnes * '\\'));
  if constexpr (Extra) {
    for (int word = 0; word < 2; ++word) {
      std::uint64_t bits = extra[word];
      while (bits != 0) {
        const auto c = static_cast<std::uint64_t>(64 * word + std::countr_zero(bits));
        flags |= zeroBytes(w ^ (kOnes * c));
        bits &= bits - 1;
      }
    }
  }
  return flags;
}

// The bytes that need attention when no extra escapes are selected.
constexpr std::array<bool, 256> kPlainSpecial = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  }
  return table;
}();

// Offset of the first byte in [p, e) that needs attention, or e - p.
template <bool Extra>
std::size_t findSpecial(const unsigned char* p, const unsigned char* e,
                        const std::array<std::uint64_t, 2>& extra) noexcept {
  const unsigned char* start = p;
  while (e - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native != std::endian::little) {
      w = __builtin_bswap64(w);
    }
    const std::uint64_t flags = specialBytes<Extra>(w, extra);
    if (flags != 0) {
      return static_cast<std::size_t>(p - start) + (std::countr_zero(flags) >> 3);
    }
    p += 8;
  }
  const auto left = static_cast<std::size_t>(e - p);
  if (left == 0) {
    return static_cast<std::size_t>(p - start);
  }
  if constexpr (!Extra) {
    // Without extra escapes the set is fixed: look the last bytes up.
    std::size_t i = 0;
    while (i < left && !kPlainSpecial[p[i]]) {
      ++i;
    }
    return static_cast<std::size_t>(p - start) + i;
  }
  // The last partial word; its padding bytes may be flagged, so only a
  // position inside the text counts.
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < left; ++i) {
    w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  const std::uint64_t flags = specialBytes<Extra>(w, extra);
  const std::size_t index = flags != 0 ? static_cast<std::size_t>(std::countr_zero(flags) >> 3) : 8;
  return static_cast<std::size_t>(p - start) + std::min(index, left);
}

bool extraSelected(const std::array<std::uint64_t, 2>& extra, unsigned char c) noexcept {
  return c >= 32 && c <= 127 && ((extra[c / 64] >> (c % 64)) & 1) != 0;
}

void appendUnicodeEscape(std::uint32_t unit, JsonOutput& out) {
  const char escape[6] = {'\\',
                          'u',
                          kHexDigits[(unit >> 12) & 0xF],
                          kHexDigits[(unit >> 8) & 0xF],
                          kHexDigits[(unit >> 4) & 0xF],
                          kHexDigits[unit & 0xF]};
  out.write(escape, 6);
}

template <bool Extra>
void escapeString(StringPiece text, JsonOutput& out, const JsonOptions& options) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.begin());
  const auto* const e = reinterpret_cast<const unsigned char*>(text.end());
  const bool validate =
      (options.checkUtf8 || options.replaceInvalidUtf8) && !options.escapeNonAscii;
  // Bytes before q belong to a code point already validated.
  const unsigned char* q = p;
  const unsigned char* const begin = p;
  const std::size_t firstRun = findSpecial<Extra>(p, e, options.extraEscapes);
  if (firstRun == text.size()) {
    // Most texts need no escape: write them in one piece.
    char* to = out.reserve(firstRun + 2);
    to[0] = '"';
    std::memcpy(to + 1, p, firstRun);
    to[firstRun + 1] = '"';
    out.commit(firstRun + 2);
    return;
  }
  out.put('"');
  while (p < e) {
    const std::size_t run = p == begin ? firstRun : findSpecial<Extra>(p, e, options.extraEscapes);
    out.write(reinterpret_cast<const char*>(p), run);
    p += run;
    if (p == e) {
      break;
    }
    if (validate && p >= q) {
      q = p;
      const char32_t cp = utf8ToCodePoint(q, e, options.replaceInvalidUtf8);
      CHECK(q >= p);
      if (options.replaceInvalidUtf8 && cp == U'\uFFFD') {
        out.literal("\xEF\xBF\xBD");
        p = q;
        continue;
      }
    }
    const unsigned char c = *p;
    if ((options.escapeNonAscii && c >= 0x80) ||
        (Extra && extraSelected(options.extraEscapes, c))) {
      const std::uint32_t cp = utf8ToCodePoint(p, e, options.replaceInvalidUtf8);
      if (cp < 0x10000) {
        appendUnicodeEscape(cp, out);
      } else {
        appendUnicodeEscape(0xD800 + ((cp - 0x10000) >> 10), out);
        appendUnicodeEscape(0xDC00 + ((cp - 0x10000) & 0x3FF), out);
      }
      continue;
    }
    switch (c) {
      case '"':
        out.literal("\\\"");
        break;
      case '\\':
        out.literal("\\\\");
        break;
      case '\b':
        out.literal("\\b");
        break;
      case '\t':
        out.literal("\\t");
        break;
      case '\n':
        out.literal("\\n");
        break;
      case '\f':
        out.literal("\\f");
        break;
      case '\r':
        out.literal("\\r");
        break;
      default:
        if (c < 0x20) {
          const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
          out.write(escape, 6);
        } else {
          out.put(static_cast<char>(c));
        }
    }
    ++p;
  }
  out.put('"');
}

const double_conversion::DoubleToStringConverter& doubleConverter() {
  static const double_conversion::DoubleToStringConverter converter(
      double_conversion::DoubleToStringConverter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 6, 1);
  return converter;
}

// The shortest form of a finite `value` in the converter's layout: plain
// decimals for decimal exponents from -6 to 20, else one digit, an optional
// fraction, 'E' and the exponent without a plus sign. The digits are the
// standard library's shortest round-trip digits, which are the converter's
// (both pick the closest shortest text, ties to even), in fewer steps.
// Returns the length written to `buffer` (at most 26 bytes).
std::size_t formatShortestFinite(double value, char* buffer) {
  char scientific[32];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific);
  const char* p = scientific;
  char* out = buffer;
  if (*p == '-') {
    *out++ = *p++;
  }
  // d[.ddd]e±xx
  char digits[20];
  int length = 0;
  digits[length++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') {
      digits[length++] = *p++;
    }
  }
  ++p;  // the 'e'
  const bool negativeExponent = *p == '-';
  ++p;
  int exponent = 0;
  while (p != result.ptr) {
    exponent = exponent * 10 + (*p++ - '0');
  }
  if (negativeExponent) {
    exponent = -exponent;
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (exponent >= -6 && exponent < 21) {
    if (point <= 0) {
      *out++ = '0';
      *out++ = '.';
      std::memset(out, '0', static_cast<std::size_t>(-point));
      out += -point;
      std::memcpy(out, digits, static_cast<std::size_t>(length));
      out += length;
    } else if (point >= length) {
      std::memcpy(out, digits, static_cast<std::size_t>(length));
      out += length;
      std::memset(out, '0', static_cast<std::size_t>(point - length));
      out += point - length;
    } else {
      std::memcpy(out, digits, static_cast<std::size_t>(point));
      out += point;
      *out++ = '.';
      std::memcpy(out, digits + point, static_cast<std::size_t>(length - point));
      out += length - point;
    }
  } else {
    *out++ = digits[0];
    if (length > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(length - 1));
      out += length - 1;
    }
    *out++ = 'E';
    if (exponent < 0) {
      *out++ = '-';
      exponent = -exponent;
    }
    out += uint64ToBufferUnsafe(static_cast<std::uint64_t>(exponent), out);
  }
  return static_cast<std::size_t>(out - buffer);
}

// Writes the text of `value` into the 256 bytes at `buffer`; returns its
// length, 0 when the converter refuses the value or the digit count.
std::size_t formatDouble(double value, JsonOptions::DoubleMode mode, std::uint32_t digits,
                         char* buffer) {
  using Converter = double_conversion::DoubleToStringConverter;
  if (mode == Converter::SHORTEST && std::isfinite(value)) {
    return formatShortestFinite(value, buffer);
  }
  double_conversion::StringBuilder builder(buffer, 256);
  const auto& converter = doubleConverter();
  const int count = static_cast<int>(std::min<std::uint32_t>(digits, 1024));
  bool ok;
  switch (mode) {
    case Converter::SHORTEST:
      ok = converter.ToShortest(value, &builder);
      break;
    case Converter::SHORTEST_SINGLE:
      ok = converter.ToShortestSingle(static_cast<float>(value), &builder);
      break;
    case Converter::FIXED:
      ok = converter.ToFixed(value, count, &builder);
      break;
    default:
      ok = converter.ToPrecision(value, count, &builder);
      break;
  }
  // The builder's destructor writes a terminating zero just after the text,
  // still inside the 256 bytes and past what the caller keeps.
  return ok ? static_cast<std::size_t>(builder.position()) : 0;
}

// One link of the chain that says where the value being printed lies.
struct PrintLocation {
  const PrintLocation* parent;
  const dynamic& key;
  bool isKey;
};

std::string linkName(const dynamic& key, const char* placeholder) {
  try {
    JsonOptions options;
    options.nonStringKeys = true;
    options.nanAndInfinity = true;
    options.indented = true;
    return toJson(key, options);
  } catch (...) {
    return placeholder;
  }
}

void appendPath(const PrintLocation* location, std::string& out) {
  if (location->parent != nullptr) {
    appendPath(location->parent, out);
    out.append("->");
  }
  out.append(linkName(location->key, "<unprintable>"));
}

std::string locationText(const PrintLocation* location) {
  if (location == nullptr) {
    return "<undefined location>";
  }
  std::string text = location->isKey ? "key at " : "value at ";
  appendPath(location, text);
  return text;
}

// Requests the node that holds `member` (two cache lines).
void prefetchNode(const dynamic::ObjectImpl::value_type* member) noexcept {
  const auto* node = reinterpret_cast<const char*>(member);
  __builtin_prefetch(node);
  __builtin_prefetch(node + 64);
}

// Requests the memory outside `value` that printing it reads first.
void prefetchPayload(const dynamic& value) {
  switch (value.type()) {
    case dynamic::STRING:
      __builtin_prefetch(value.getString().data());
      break;
    case dynamic::ARRAY:
      __builtin_prefetch(value.getArray().data());
      break;
    case dynamic::OBJECT:
      __builtin_prefetch(&value.items());
      break;
    default:
      break;
  }
}

// Requests the first member of an object whose map is already loaded.
void prefetchFirstMember(const dynamic& value) {
  if (value.isObject()) {
    const auto& map = value.items();
    if (!map.empty()) {
      prefetchNode(&*map.begin());
    }
  }
}

// Requests the memory between the maps of two neighbouring objects of an
// array, when it is small. The reader allocates one object's members, nodes
// and strings between its map and the next object's map, so this requests
// the whole of the first object at once: its node list, walked in list
// order, jumps about in that span and defeats the hardware's stream
// detection. The maps are separate allocations, so their addresses are
// compared as numbers.
constexpr std::uintptr_t kSpanPrefetchedAtMost = 4096;

void prefetchObjectSpan(const dynamic& value, const dynamic& next) {
  if (!value.isObject() || !next.isObject()) {
    return;
  }
  const auto from = reinterpret_cast<std::uintptr_t>(&value.items());
  const auto to = reinterpret_cast<std::uintptr_t>(&next.items());
  if (to <= from || to - from > kSpanPrefetchedAtMost) {
    return;
  }
  for (std::uintptr_t line = from; line < to; line += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

// How far ahead an array's printing requests its elements' payloads, then
// their objects' first members, and then whole objects.
constexpr std::size_t kArrayPayloadAhead = 4;
constexpr std::size_t kArrayMemberAhead = 2;
constexpr std::size_t kArraySpanAhead = 2;

class Printer {
 public:
  Printer(JsonOutput& out, std::uint32_t* level, const JsonOptions& options)
      : out_(out), level_(level), options_(options) {}

  void print(const dynamic& value, const PrintLocation* location) {
    switch (value.type()) {
      case dynamic::NULL_VALUE:
        out_.literal("null");
        break;
      case dynamic::BOOL:
        if (value.getBool()) {
          out_.literal("true");
        } else {
          out_.literal("false");
        }
        break;
      case dynamic::INT64:
        printInteger(value.getInt());
        break;
      case dynamic::DOUBLE:
        printDouble(value.getDouble(), location);
        break;
      case dynamic::STRING:
        printString(value.getString());
        break;
      case dynamic::ARRAY:
        printArray(value, location);
        break;
      case dynamic::OBJECT:
        printObject(value, location);
        break;
      default:
        LOG(FATAL) << "Bad type " << static_cast<std::uint32_t>(value.type());
    }
  }

 private:
  void printInteger(std::int64_t value) {
    if (options_.jsSafeIntegers) {
      const auto d = static_cast<double>(value);
      if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != value) {
        throwConversionError(makeConversionError(ConversionCode::ARITH_LOSS_OF_PRECISION,
                                                 "(double) " + to<std::string>(value)));
      }
    }
    char* p = out_.reserve(21);
    std::size_t n = 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
      p[n++] = '-';
      magnitude = std::uint64_t(0) - magnitude;
    }
    n += uint64ToBufferUnsafe(magnitude, p + n);
    out_.commit(n);
  }

  void printString(const std::string& text) {
    if (options_.extraEscapes[0] != 0 || options_.extraEscapes[1] != 0) {
      escapeString<true>(text, out_, options_);
    } else {
      escapeString<false>(text, out_, options_);
    }
  }

  void printDouble(double value, const PrintLocation* location) {
    if (!options_.nanAndInfinity) {
      if (std::isnan(value)) {
        throw print_error("corval::toJson: JSON object value was a NaN when serializing " +
                          locationText(location));
      }
      if (std::isinf(value)) {
        throw print_error("corval::toJson: JSON object value was an INF when serializing " +
                          locationText(location));
      }
    }
    out_.commit(formatDouble(value, options_.doubleMode, options_.doubleDigits, out_.reserve(256)));
  }

  void printArray(const dynamic& value, const PrintLocation* location) {
    const auto& elements = value.getArray();
    if (elements.empty()) {
      out_.literal("[]");
      return;
    }
    out_.put('[');
    raise();
    newline();
    const std::size_t count = elements.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) {
        out_.put(',');
        newline();
      }
      // The elements lie side by side, what they hold does not: request
      // it some elements ahead, an object's first member once its map has
      // arrived.
      if (i + kArrayPayloadAhead < count) {
        prefetchPayload(elements[i + kArrayPayloadAhead]);
      }
      if (i + kArrayMemberAhead < count) {
        prefetchFirstMember(elements[i + kArrayMemberAhead]);
      }
      if (i + kArraySpanAhead + 1 < count) {
        prefetchObjectSpan(elements[i + kArraySpanAhead], elements[i + kArraySpanAhead + 1]);
      }
      const dynamic index(static_cast<std::int64_t>(i));
      const PrintLocation link{location, index, false};
      print(elements[i], &link);
    }
    lower();
    newline();
    out_.put(']');
  }

  void printObject(const dynamic& value, const PrintLocation* location) {
    const auto& map = value.items();
    if (map.empty()) {
      out_.literal("{}");
      return;
    }
    out_.put('{');
    raise();
    newline();
    bool first = true;
    const auto printOne = [&](const dynamic& key, const dynamic& member) {
      if (!first) {
        out_.put(',');
        newline();
      }
      first = false;
      printMember(key, member, location);
    };
    if (options_.sortKeys || options_.keyOrder) {
      std::vector<const dynamic::ObjectImpl::value_type*> members;
      members.reserve(map.size());
      for (const auto& member : map) {
        members.push_back(&member);
        prefetchPayload(member.second);
      }
      if (options_.keyOrder) {
        std::sort(members.begin(), members.end(), [&](const auto* a, const auto* b) {
          return options_.keyOrder(a->first, b->first);
        });
      } else {
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
      }
      for (const auto* member : members) {
        printOne(member->first, member->second);
      }
    } else {
      // Printing is bound by memory latency along the node list: while a
      // member prints, the node after the next one and the next one's
      // payload are requested (the next node was requested a step ago).
      const auto end = map.end();
      auto it = map.begin();
      if (it != end && std::next(it) != end) {
        prefetchNode(&*std::next(it));
      }
      while (it != end) {
        const auto& member = *it;
        if (++it != end) {
          const auto ahead = std::next(it);
          if (ahead != end) {
            prefetchNode(&*ahead);
          }
          prefetchPayload(it->second);
        }
        printOne(member.first, member.second);
      }
    }
    lower();
    newline();
    out_.put('}');
  }

  void printMember(const dynamic& key, const dynamic& value, const PrintLocation* parent) {
    const PrintLocation keyLink{parent, key, true};
    if (!options_.nonStringKeys && !key.isString()) {
      std::string message = "corval::toJson: JSON object key ";
      message += linkName(key, "<unprintable key>");
      message += " was not a string when serializing key at ";
      appendPath(&keyLink, message);
      throw print_error(message);
    }
    print(key, &keyLink);
    if (level_ == nullptr) {
      out_.put(':');
    } else {
      out_.literal(": ");
    }
    const PrintLocation valueLink{parent, key, false};
    print(value, &valueLink);
  }

  void raise() {
    if (level_ != nullptr) {
      ++*level_;
    }
  }
  void lower() {
    if (level_ != nullptr) {
      --*level_;
    }
  }
  void newline() {
    if (level_ != nullptr) {
      out_.put('\n');
      out_.fill(static_cast<std::size_t>(options_.indentWidth) * *level_, ' ');
    }
  }

  JsonOutput& out_;
  std::uint32_t* level_;
  const JsonOptions& options_;
};

}  // namespace

void appendJsonString(StringPiece text, std::string& out, const JsonOptions& options) {
  JsonOutput output(out, text.size() + 2);
  if (options.extraEscapes[0] != 0 || options.extraEscapes[1] != 0) {
    escapeString<true>(text, output, options);
  } else {
    escapeString<false>(text, output, options);
  }
}

std::array<std::uint64_t, 2> makeExtraEscapes(StringPiece chars) {
  std::array<std::uint64_t, 2> words{0, 0};
  for (char ch : chars) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c <= 127) {
      words[c / 64] |= std::uint64_t(1) << (c % 64);
    }
  }
  return words;
}

void appendDouble(double value, std::string& out, JsonOptions::DoubleMode mode,
                  std::uint32_t digits) {
  char buffer[256];
  out.append(buffer, formatDouble(value, mode, digits, buffer));
}

}  // namespace json

std::string toJson(const dynamic& value) { return toJson(value, json::JsonOptions()); }

std::string toJson(const dynamic& value, const json::JsonOptions& options) {
  std::string out;
  {
    json::JsonOutput output(out, 256);
    std::uint32_t level = 0;
    json::Printer printer(output, options.indented ? &level : nullptr, options);
    printer.print(value, nullptr);
  }
  return out;
}

std::string toReadableJson(const dynamic& value) {
  json::JsonOptions options;
  options.indented = true;
  options.sortKeys = true;
  return toJson(value, options);
}

void printAsRelaxedJson(const dynamic& value, std::ostream& out) {
  json::JsonOptions options;
  options.nonStringKeys = true;
  options.nanAndInfinity = true;
  out << toJson(value, options);
}

void printAsReadableJson(const dynamic& value, std::ostream& out) {
  json::JsonOptions options;
  options.nonStringKeys = true;
  options.indented = true;
  options.sortKeys = true;
  options.nanAndInfinity = true;
  out << toJson(value, options);
}

}  // namespace corval
