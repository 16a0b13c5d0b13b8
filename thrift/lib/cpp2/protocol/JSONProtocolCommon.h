#pragma once

// The name-keyed JSON encoding of Thrift records: a record is a JSON object
// whose member names are the field names (no ids, no type tags).
//
// JSONProtocolWriterCommon appends compact JSON (no blanks) to an
// IOBufQueue; every operation returns the bytes it appended.
// JSONProtocolReaderCommon reads through a cursor over an IOBuf chain,
// accepting blanks (space, tab, line feed, carriage return) around every
// token. Reader failures throw TProtocolException INVALID_DATA (or the
// cursor's std::out_of_range when the input ends inside a token). `skip`
// follows at most 64 nested arrays and objects.
//
// A generated reader drives the reader as readStructBegin, then
// readFieldBegin until it reports T_STOP (resolving each name with
// lookupFieldByName and reading or skipping the value), then readStructEnd.
// A member whose value is null is dropped as if it were absent.
//
// One thread at a time; the queue and the input must outlive the object.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/protocol/Protocol.h"

namespace apache::thrift {

namespace detail::json {

enum class ContextType : std::uint8_t { MAP = 0, ARRAY = 1 };

struct Context {
  ContextType type;
  std::uint32_t count = 0;
};

inline constexpr std::uint64_t kMaxWriteSize = 2147483647;

}  // namespace detail::json

class JSONProtocolWriterCommon {
 public:
  void setOutput(corval::IOBufQueue* queue,
                 std::size_t growth = detail::kDefaultWriterGrowth) noexcept {
    out_.reset(queue, growth);
  }

  std::uint32_t writeStructBegin(const char* name);
  std::uint32_t writeStructEnd();
  std::uint32_t writeFieldBegin(const char* name, TType fieldType, std::int16_t fieldId);
  std::uint32_t writeFieldEnd() { return 0; }
  std::uint32_t writeFieldStop() { return 0; }
  // One string more than 2^31 - 1 bytes long once written fails with the
  // size-limit error.
  std::uint32_t writeString(std::string_view value);
  std::uint32_t writeBool(bool value);
  std::uint32_t writeByte(std::int8_t value) { return writeInteger(value); }
  std::uint32_t writeI16(std::int16_t value) { return writeInteger(value); }
  std::uint32_t writeI32(std::int32_t value) { return writeInteger(value); }
  std::uint32_t writeI64(std::int64_t value) { return writeInteger(value); }
  // Shortest text that reads back to the same value ("E" exponents); the
  // special values are written as the strings "NaN", "Infinity" and
  // "-Infinity", which is how the reader takes them.
  std::uint32_t writeDouble(double value);
  std::uint32_t writeFloat(float value);

  // A map of strings to strings as an object, in the map's order.
  template <class Map>
  std::uint32_t writeStringMap(const Map& map) {
    if (map.size() > detail::json::kMaxWriteSize) {
      protocol::throwProtocolSizeLimit(map.size(), detail::json::kMaxWriteSize);
    }
    std::uint32_t n = beginContainer(detail::json::ContextType::MAP, '{');
    for (const auto& [key, value] : map) {
      n += writeString(key);
      n += writeString(value);
    }
    return n + endContainer();
  }

 private:
  std::uint32_t writeContext();
  std::uint32_t writeRaw(std::string_view text);
  std::uint32_t beginContainer(detail::json::ContextType type, char open);
  std::uint32_t endContainer();
  std::uint32_t writeInteger(std::int64_t value);
  std::uint32_t writeQuotedRaw(std::string_view text);

  corval::io::QueueAppender out_;
  std::vector<detail::json::Context> contexts_;
};

class JSONProtocolReaderCommon {
 public:
  void setInput(const corval::IOBuf* input) { cursor_.reset(input); }
  void setInput(const corval::io::Cursor& cursor) { cursor_ = cursor; }
  corval::io::Cursor& getCursor() noexcept { return cursor_; }
  std::size_t getCursorPosition() const noexcept { return cursor_.getCurrentPosition(); }

  // With JSON parsing on, each string's text is decoded by the JSON parser
  // (full \u escapes, surrogate pairs into UTF-8); off, only \u00XX escapes
  // with lowercase hex digits are accepted, each giving one byte.
  void setParseStringsAsJson(bool on) noexcept { parseStringsAsJson_ = on; }

  void readStructBegin();
  void readStructEnd();
  // The next member name of the current object, with `fieldId` -32768 and
  // `fieldType` T_VOID for the caller's name lookup; or T_STOP and id 0 at
  // the end of the object (its "}" is left for readStructEnd).
  void readFieldBegin(std::string& name, TType& fieldType, std::int16_t& fieldId);
  void readFieldEnd() {}
  void readString(std::string& value);
  void readBool(bool& value);
  void readByte(std::int8_t& value);
  void readI16(std::int16_t& value);
  void readI32(std::int32_t& value);
  void readI64(std::int64_t& value);
  void readDouble(double& value);
  void readFloat(float& value);
  // A map of strings to strings; a repeated key keeps its last value.
  template <class Map>
  void readStringMap(Map& map) {
    beginReadContainer(detail::json::ContextType::MAP, '{');
    for (;;) {
      skipWhitespace();
      if (peekByte() == '}') {
        break;
      }
      std::string key;
      readString(key);
      readString(map[std::move(key)]);
    }
    endReadContainer();
  }
  // Consumes one complete JSON value of any shape; `type` is not used.
  void skip(TType type);

 private:
  void skipWhitespace();
  // The next byte without consuming it, or 0 at the end of the input.
  std::uint8_t peekByte();
  void expectByte(char expected);
  void ensureAndReadContext();
  void beginValue() {
    ensureAndReadContext();
    contextConsumed_ = false;
  }
  void beginReadContainer(detail::json::ContextType type, char open);
  void endReadContainer();
  void readJSONString(std::string& out);
  std::string readRun(bool (*accept)(std::uint8_t));
  void readNull();
  template <class T>
  void readInteger(T& value, const char* typeName);
  void skipValue(int depth);

  corval::io::Cursor cursor_;
  std::vector<detail::json::Context> contexts_;
  bool keyPosition_ = false;
  bool contextConsumed_ = false;
  bool parseStringsAsJson_ = true;
};

}  // namespace apache::thrift
