/*
 * Turns record fields into compact JSON text and back, token by token, with a stack of open
 * containers deciding the punctuation. Each Context counts the items begun in its container; in an
 * object an even count before an item means a key and an odd one a value, so the separator follows
 * from the count. The writer emits it in writeContext, the reader consumes it in
 * ensureAndReadContext. The reader may take a separator early to look at the value behind it, and
 * contextConsumed_ keeps the next read from asking for it twice. Begin and end calls must pair up.
 */
#include "thrift/lib/cpp2/protocol/JSONProtocolCommon.h"

#include <cmath>
#include <limits>

#include <double-conversion/double-conversion.h>
#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/Conv.h"
#include "corval/dynamic.h"
#include "corval/json/JsonReader.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift {

using detail::json::Context;
using detail::json::ContextType;
using protocol::TProtocolException;

namespace {

[[noreturn]] void throwInvalid(const std::string& message) {
  throw TProtocolException(TProtocolException::INVALID_DATA, message);
}

bool isWhitespace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLowerLetter(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
bool isNumberByte(std::uint8_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}
// Leaves out '.' and the exponent letters, so an integer run stops in front of them: of 1.5 only
// the 1 is taken.
bool isIntegerByte(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

// Escaped form of one byte; returns its length.
std::size_t escapeByte(std::uint8_t c, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case 0x08:
      out[0] = '\\';
      out[1] = 'b';
      return 2;
    case 0x09:
      out[0] = '\\';
      out[1] = 't';
      return 2;
    case 0x0A:
      out[0] = '\\';
      out[1] = 'n';
      return 2;
    case 0x0C:
      out[0] = '\\';
      out[1] = 'f';
      return 2;
    case 0x0D:
      out[0] = '\\';
      out[1] = 'r';
      return 2;
    case '"':
      out[0] = '\\';
      out[1] = '"';
      return 2;
    case '\\':
      out[0] = '\\';
      out[1] = '\\';
      return 2;
    default:
      break;
  }
  if (c < 0x20) {
    out[0] = '\\';
    out[1] = 'u';
    out[2] = '0';
    out[3] = '0';
    out[4] = kHex[c >> 4];
    out[5] = kHex[c & 0x0F];
    return 6;
  }
  // Bytes from 0x80 up also pass unchanged, which keeps UTF-8 intact. Only unescaped bytes give
  // length 1, and writeString relies on that.
  out[0] = static_cast<char>(c);
  return 1;
}

// Plain decimals are used for exponents from -6 up to, but not including, 21; outside that range
// 1e21 becomes 1E21 and 1e-7 becomes 1E-7. The static is built once, on first use.
const double_conversion::DoubleToStringConverter& doubleConverter() {
  static const double_conversion::DoubleToStringConverter converter(
      double_conversion::DoubleToStringConverter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 6, 1);
  return converter;
}

}  // namespace

// ---- Writer.

std::uint32_t JSONProtocolWriterCommon::writeRaw(std::string_view text) {
  out_.push(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return static_cast<std::uint32_t>(text.size());
}

// Must run exactly once per item, before its text. For {"a":1,"b":2} the old counts 0, 1, 2, 3
// give nothing, ':', ',' and ':'. At the top level there is nothing to separate.
std::uint32_t JSONProtocolWriterCommon::writeContext() {
  if (contexts_.empty()) {
    return 0;
  }
  Context& top = contexts_.back();
  std::uint32_t old = top.count++;
  if (old == 0) {
    return 0;
  }
  if (top.type == ContextType::ARRAY) {
    return writeRaw(",");
  }
  return writeRaw(old % 2 == 1 ? ":" : ",");
}

std::uint32_t JSONProtocolWriterCommon::beginContainer(ContextType type, char open) {
  // The new container is itself an item of its parent, so the separator has to be settled before
  // the push makes the new context the top.
  std::uint32_t n = writeContext();
  contexts_.push_back(Context{type});
  return n + writeRaw(std::string_view(&open, 1));
}

std::uint32_t JSONProtocolWriterCommon::endContainer() {
  // An end without a matching begin aborts the process. The parent's count needs no change here,
  // because beginContainer already counted this container.
  CHECK(!contexts_.empty());
  ContextType type = contexts_.back().type;
  contexts_.pop_back();
  return writeRaw(type == ContextType::MAP ? "}" : "]");
}

std::uint32_t JSONProtocolWriterCommon::writeStructBegin(const char*) {
  return beginContainer(ContextType::MAP, '{');
}

std::uint32_t JSONProtocolWriterCommon::writeStructEnd() { return endContainer(); }

// The name is simply the key item of the open object; the value written next finds an odd count
// and puts the ':' in front of itself. The name must be a non-null, terminated string.
std::uint32_t JSONProtocolWriterCommon::writeFieldBegin(const char* name, TType, std::int16_t) {
  return writeString(name);
}

std::uint32_t JSONProtocolWriterCommon::writeString(std::string_view value) {
  // Every byte escapes to at most 6; count exactly only when that bound
  // could pass the limit.
  if (value.size() * 6 + 3 > detail::json::kMaxWriteSize) {
    // Starts at 3 for the two quotes and a possible separator. The check comes before
    // writeContext, so a refused string appends nothing and leaves the count alone.
    std::uint64_t total = 3;
    char scratch[6];
    for (char c : value) {
      total += escapeByte(static_cast<std::uint8_t>(c), scratch);
    }
    if (total > detail::json::kMaxWriteSize) {
      protocol::throwProtocolSizeLimit(total, detail::json::kMaxWriteSize);
    }
  }
  std::uint32_t n = writeContext();
  n += writeRaw("\"");
  char escaped[6];
  // Unescaped bytes are copied as whole runs rather than singly; runStart is the first byte not
  // yet written. For a"b the pieces are a, then \", then b.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::size_t len = escapeByte(static_cast<std::uint8_t>(value[i]), escaped);
    if (len == 1) {
      continue;
    }
    n += writeRaw(value.substr(runStart, i - runStart));
    n += writeRaw(std::string_view(escaped, len));
    runStart = i + 1;
  }
  n += writeRaw(value.substr(runStart));
  return n + writeRaw("\"");
}

std::uint32_t JSONProtocolWriterCommon::writeBool(bool value) {
  return writeContext() + writeRaw(value ? "true" : "false");
}

std::uint32_t JSONProtocolWriterCommon::writeQuotedRaw(std::string_view text) {
  return writeRaw("\"") + writeRaw(text) + writeRaw("\"");
}

std::uint32_t JSONProtocolWriterCommon::writeInteger(std::int64_t value) {
  std::uint32_t n = writeContext();
  std::string text = corval::to<std::string>(value);
  // writeContext has already counted this item, so an odd count now means it is a key, and JSON
  // keys must be strings: key 7 is written as "7".
  bool isKey = !contexts_.empty() && contexts_.back().type == ContextType::MAP &&
               contexts_.back().count % 2 == 1;
  return n + (isKey ? writeQuotedRaw(text) : writeRaw(text));
}

std::uint32_t JSONProtocolWriterCommon::writeDouble(double value) {
  std::uint32_t n = writeContext();
  char buffer[64];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  doubleConverter().ToShortest(value, &builder);
  // The builder has not been finalized, so the buffer has no terminator yet and the length must
  // come from position().
  std::string_view text(buffer, static_cast<std::size_t>(builder.position()));
  return n + (std::isfinite(value) ? writeRaw(text) : writeQuotedRaw(text));
}

std::uint32_t JSONProtocolWriterCommon::writeFloat(float value) {
  std::uint32_t n = writeContext();
  char buffer[64];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  // The single-precision form looks for the shortest digits that identify the float: 0.1f gives
  // 0.1, where widening to double first would give 0.10000000149011612.
  doubleConverter().ToShortestSingle(value, &builder);
  std::string_view text(buffer, static_cast<std::size_t>(builder.position()));
  return n + (std::isfinite(value) ? writeRaw(text) : writeQuotedRaw(text));
}

// ---- Reader.

void JSONProtocolReaderCommon::skipWhitespace() {
  // Input may be split over several buffers, so a chunk that is blank to its end sends the loop on
  // to the next one.
  for (;;) {
    corval::ByteRange bytes = cursor_.peekBytes();
    if (bytes.empty()) {
      return;
    }
    std::size_t i = 0;
    while (i < bytes.size() && isWhitespace(bytes[i])) {
      ++i;
    }
    cursor_.skip(i);
    if (i < bytes.size()) {
      return;
    }
  }
}

std::uint8_t JSONProtocolReaderCommon::peekByte() {
  corval::ByteRange bytes = cursor_.peekBytes();
  return bytes.empty() ? 0 : bytes[0];
}

void JSONProtocolReaderCommon::expectByte(char expected) {
  auto got = cursor_.read<std::uint8_t>();
  if (got != static_cast<std::uint8_t>(expected)) {
    throwInvalid(fmt::format("expected '{0}' (hex {1:#02x}), read '{2}' (hex {3:#02x})", expected,
                             static_cast<unsigned>(static_cast<std::uint8_t>(expected)),
                             static_cast<char>(got), static_cast<unsigned>(got)));
  }
}

// Consumes the separator due before the next item and counts that item. Repeated calls do nothing
// until beginValue or readNull clears the flag, which lets readFieldBegin read the ':' ahead of
// the value's own read.
void JSONProtocolReaderCommon::ensureAndReadContext() {
  if (contextConsumed_) {
    return;
  }
  contextConsumed_ = true;
  keyPosition_ = false;
  if (contexts_.empty()) {
    return;
  }
  Context& top = contexts_.back();
  std::uint32_t old = top.count++;
  if (top.type == ContextType::ARRAY) {
    if (old != 0) {
      skipWhitespace();
      expectByte(',');
    }
    return;
  }
  if (old % 2 == 0) {
    if (old != 0) {
      skipWhitespace();
      expectByte(',');
    }
    // Remembered for readInteger, which accepts quotes around a number only when it is a key.
    keyPosition_ = true;
  } else {
    skipWhitespace();
    expectByte(':');
  }
}

void JSONProtocolReaderCommon::beginReadContainer(ContextType type, char open) {
  // Reads the parent's separator, so it must come before the push; afterwards the count would go
  // to the new container.
  beginValue();
  contexts_.push_back(Context{type});
  skipWhitespace();
  expectByte(open);
}

// Does not go through beginValue: a closing bracket is no item, and no separator may be demanded
// before it.
void JSONProtocolReaderCommon::endReadContainer() {
  CHECK(!contexts_.empty());
  ContextType type = contexts_.back().type;
  contexts_.pop_back();
  skipWhitespace();
  expectByte(type == ContextType::MAP ? '}' : ']');
}

void JSONProtocolReaderCommon::readStructBegin() { beginReadContainer(ContextType::MAP, '{'); }

void JSONProtocolReaderCommon::readStructEnd() { endReadContainer(); }

void JSONProtocolReaderCommon::readFieldBegin(std::string& name, TType& fieldType,
                                              std::int16_t& fieldId) {
  for (;;) {
    skipWhitespace();
    // Tested before beginValue, which after a first member would insist on a ','. In this case
    // `name` keeps its former content.
    if (peekByte() == '}') {
      fieldType = protocol::T_STOP;
      fieldId = 0;
      return;
    }
    fieldId = std::numeric_limits<std::int16_t>::min();
    fieldType = protocol::T_VOID;
    beginValue();
    readJSONString(name);
    // Takes the ':' now so that the first byte of the value can be seen. The flag stays set, and
    // the caller's read or skip of the value then starts directly at it.
    ensureAndReadContext();
    skipWhitespace();
    if (peekByte() != 'n') {
      return;
    }
    // Drops the member and loops to the next name. Only null can start with 'n' in valid JSON, so
    // any other such word throws.
    readNull();
  }
}

void JSONProtocolReaderCommon::readString(std::string& value) {
  beginValue();
  readJSONString(value);
}

// Expects the separator to have been consumed already. With JSON parsing on, the loop only finds
// the closing quote and gathers the raw text; `out` stays empty until the parser succeeds.
void JSONProtocolReaderCommon::readJSONString(std::string& out) {
  skipWhitespace();
  expectByte('"');
  std::string json;
  out.clear();
  if (parseStringsAsJson_) {
    json.push_back('"');
  }
  for (;;) {
    auto c = cursor_.read<std::uint8_t>();
    if (c == '"') {
      break;
    }
    if (c != '\\') {
      (parseStringsAsJson_ ? json : out).push_back(static_cast<char>(c));
      continue;
    }
    auto e = cursor_.read<std::uint8_t>();
    static constexpr std::string_view kEscapes = "\"\\/bfnrtu";
    if (kEscapes.find(static_cast<char>(e)) == std::string_view::npos) {
      throwInvalid(std::string("Expected control char, got '") + static_cast<char>(e) + "'.");
    }
    if (parseStringsAsJson_) {
      json.push_back('\\');
      json.push_back(static_cast<char>(e));
      continue;
    }
    switch (e) {
      case 'b':
        out.push_back('\x08');
        break;
      case 'f':
        out.push_back('\x0C');
        break;
      case 'n':
        out.push_back('\x0A');
        break;
      case 'r':
        out.push_back('\x0D');
        break;
      case 't':
        out.push_back('\x09');
        break;
      case 'u': {
        expectByte('0');
        expectByte('0');
        int value = 0;
        for (int i = 0; i < 2; ++i) {
          auto h = cursor_.read<std::uint8_t>();
          int digit;
          if (h >= '0' && h <= '9') {
            digit = h - '0';
          } else if (h >= 'a' && h <= 'f') {
            digit = h - 'a' + 10;
          } else {
            throwInvalid(std::string("Expected hex val ([0-9a-f]); got '") + static_cast<char>(h) +
                         "'.");
          }
          value = value * 16 + digit;
        }
        out.push_back(static_cast<char>(value));
        break;
      }
      default:
        // Quote, backslash and slash stand for themselves; the check against kEscapes has excluded
        // everything else.
        out.push_back(static_cast<char>(e));
        break;
    }
  }
  if (!parseStringsAsJson_) {
    return;
  }
  json.push_back('"');
  // Whatever the parser or getString throws is turned into INVALID_DATA, so callers see one kind
  // of error for a malformed string.
  try {
    out = corval::parseJson(json).getString();
  } catch (const std::exception& ex) {
    throwInvalid(json + " is not a valid JSON string: " + ex.what());
  }
}

// Gathers the longest run of accepted bytes, across buffer boundaries, and leaves the first
// refused byte unread. The result may be empty, so each caller has to validate it.
std::string JSONProtocolReaderCommon::readRun(bool (*accept)(std::uint8_t)) {
  skipWhitespace();
  std::string run;
  for (;;) {
    corval::ByteRange bytes = cursor_.peekBytes();
    if (bytes.empty()) {
      return run;
    }
    std::size_t i = 0;
    while (i < bytes.size() && accept(bytes[i])) {
      ++i;
    }
    run.append(reinterpret_cast<const char*>(bytes.data()), i);
    cursor_.skip(i);
    if (i < bytes.size()) {
      return run;
    }
  }
}

void JSONProtocolReaderCommon::readNull() {
  std::string word = readRun(isLowerLetter);
  // The separator was consumed by the caller, so there is no beginValue here. Clearing the flag
  // makes the following item read its own separator; otherwise readFieldBegin would miss the ','
  // after a null member.
  contextConsumed_ = false;
  if (word != "null") {
    throwInvalid(word + " is not valid JSON");
  }
}

void JSONProtocolReaderCommon::readBool(bool& value) {
  beginValue();
  // Taking the whole run of letters makes "truex" fail here instead of being read as true with a
  // letter left over.
  std::string word = readRun(isLowerLetter);
  if (word == "true") {
    value = true;
  } else if (word == "false") {
    value = false;
  } else {
    throwInvalid(word + " is not a valid bool");
  }
}

template <class T>
void JSONProtocolReaderCommon::readInteger(T& value, const char* typeName) {
  beginValue();
  skipWhitespace();
  bool quoted = keyPosition_ && peekByte() == '"';
  if (quoted) {
    expectByte('"');
  }
  std::string text = readRun(isIntegerByte);
  if (quoted) {
    expectByte('"');
  }
  // The run filters bytes but not their order, so an empty text or 1-2 can get this far; the
  // conversion decides. `value` is assigned only on success.
  auto result = corval::tryTo<T>(text);
  if (!result) {
    throwInvalid(text + " is not a valid " + typeName);
  }
  value = *result;
}

void JSONProtocolReaderCommon::readByte(std::int8_t& value) { readInteger(value, "byte"); }
void JSONProtocolReaderCommon::readI16(std::int16_t& value) { readInteger(value, "i16"); }
void JSONProtocolReaderCommon::readI32(std::int32_t& value) { readInteger(value, "i32"); }
void JSONProtocolReaderCommon::readI64(std::int64_t& value) { readInteger(value, "i64"); }

void JSONProtocolReaderCommon::readDouble(double& value) {
  beginValue();
  skipWhitespace();
  if (peekByte() == '"') {
    std::string text;
    // Called directly instead of readString, whose beginValue would look for a second separator.
    // The names must match exactly, including case.
    readJSONString(text);
    if (text == "NaN") {
      value = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "-NaN") {
      value = -std::numeric_limits<double>::quiet_NaN();
    } else if (text == "Infinity") {
      value = std::numeric_limits<double>::infinity();
    } else if (text == "-Infinity") {
      value = -std::numeric_limits<double>::infinity();
    } else {
      throwInvalid(text + " is not a valid float/double");
    }
    return;
  }
  std::string text = readRun(isNumberByte);
  auto result = corval::tryTo<double>(text);
  if (!result) {
    throwInvalid(text + " is not a valid float/double");
  }
  value = *result;
}

void JSONProtocolReaderCommon::readFloat(float& value) {
  // Left unset because readDouble either assigns it or throws.
  double d;
  readDouble(d);
  value = static_cast<float>(d);
}

void JSONProtocolReaderCommon::skip(TType) { skipValue(0); }

void JSONProtocolReaderCommon::skipValue(int depth) {
  beginValue();
  skipWhitespace();
  std::uint8_t c = peekByte();
  // peekByte gives 0 both at the end and for a real zero byte. Only the end is handled here; a
  // zero byte is refused further down.
  if (c == 0 && cursor_.isAtEnd()) {
    throwInvalid(std::string(1, '\0') + " is not a valid start to a JSON field");
  }
  if (c == '"') {
    std::string ignored;
    readJSONString(ignored);
    return;
  }
  if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
    std::string text = readRun(isNumberByte);
    // The number is converted only to validate it, and the result is dropped.
    if (!corval::tryTo<double>(text)) {
      throwInvalid(text + " is not a valid float/double");
    }
    return;
  }
  if (c == 't' || c == 'f') {
    std::string word = readRun(isLowerLetter);
    if (word != "true" && word != "false") {
      throwInvalid(word + " is not a valid bool");
    }
    return;
  }
  if (c == 'n') {
    readNull();
    return;
  }
  if (c != '[' && c != '{') {
    throwInvalid(std::string(1, static_cast<char>(c)) + " is not a valid start to a JSON field");
  }
  // Comes before the container is opened, so nesting is checked ahead of any recursion. The
  // recursive calls get copies of `depth`, so all items of one container start from the same
  // level.
  detail::enterSkipLevel(depth);
  bool isArray = c == '[';
  // The beginValue above has already consumed this value's separator and cleared the flag. Setting
  // it again stops the one inside beginReadContainer from reading another.
  contextConsumed_ = true;
  beginReadContainer(isArray ? ContextType::ARRAY : ContextType::MAP, static_cast<char>(c));
  for (;;) {
    skipWhitespace();
    if (peekByte() == (isArray ? ']' : '}')) {
      break;
    }
    // In an object this call takes the key and the next one the value; the context count supplies
    // the ',' and the ':' between them.
    skipValue(depth);
    if (!isArray) {
      skipValue(depth);
    }
  }
  endReadContainer();
}

}  // namespace apache::thrift
