/*
 * Checks the Thrift binary protocol against hand-written bytes, in both directions. A table pairs
 * a write callback with its exact encoding and a read callback; one loop runs the writer, compares
 * hex, then feeds the expected bytes to fresh readers. Because the readers get the table's bytes
 * and not the writer's output, an error on one side does not hide one on the other. The remaining
 * tests cover returned byte counts, message header versions, invalid bools and reads that share
 * input buffers.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/test/ProtocolTestUtil.h"

namespace apache::thrift {
namespace {

using test::Bytes;
using test::hex;
using namespace protocol;

// The read callback must consume bytes to the last one, since the table loop compares the reader's
// position with their size.
struct EncodingCase {
  const char* name;
  std::function<void(BinaryProtocolWriter&)> write;
  Bytes bytes;
  std::function<void(BinaryProtocolReader&)> read;
};

std::vector<EncodingCase> encodingCases() {
  return {
      {"call heartbeat seq 1",
       [](auto& w) { w.writeMessageBegin("heartbeat", T_CALL, 1); },
       {0x80, 0x01, 0x00, 0x01, 0,   0,   0, 9, 'h', 'e', 'a',
        'r',  't',  'b',  'e',  'a', 't', 0, 0, 0,   1},
       [](auto& r) {
         // The first word 0x80010001 holds the version in its upper half and the call type 1 in
         // its low byte. The name length and the sequence id take four bytes each, high byte
         // first.
         std::string n;
         TMessageType t;
         std::int32_t s;
         r.readMessageBegin(n, t, s);
         EXPECT_EQ("heartbeat", n);
         EXPECT_EQ(T_CALL, t);
         EXPECT_EQ(1, s);
       }},
      {"i16 field 1 value -2",
       [](auto& w) {
         // The header is one type byte and a two-byte id. The name "f" leaves no trace in the
         // expected bytes.
         w.writeFieldBegin("f", T_I16, 1);
         w.writeI16(-2);
       },
       {0x06, 0x00, 0x01, 0xFF, 0xFE},
       [](auto& r) {
         std::string n;
         TType t;
         std::int16_t id;
         std::int16_t v;
         r.readFieldBegin(n, t, id);
         r.readI16(v);
         EXPECT_EQ(T_I16, t);
         EXPECT_EQ(1, id);
         EXPECT_EQ(-2, v);
       }},
      {"negative field id",
       [](auto& w) {
         // Ids are two's complement: 65536 - 300 = 65236 = 0xFED4.
         w.writeFieldBegin("f", T_I32, -300);
         w.writeI32(-1);
       },
       {0x08, 0xFE, 0xD4, 0xFF, 0xFF, 0xFF, 0xFF},
       [](auto& r) {
         std::string n;
         TType t;
         std::int16_t id;
         std::int32_t v;
         r.readFieldBegin(n, t, id);
         r.readI32(v);
         EXPECT_EQ(-300, id);
         EXPECT_EQ(-1, v);
       }},
      {"stop",
       [](auto& w) { w.writeFieldStop(); },
       {0x00},
       [](auto& r) {
         std::string n;
         TType t;
         // A stop is a single byte without an id, so the preset 5 must survive the read.
         std::int16_t id = 5;
         r.readFieldBegin(n, t, id);
         EXPECT_EQ(T_STOP, t);
         EXPECT_EQ(5, id);
       }},
      {"empty map",
       [](auto& w) { w.writeMapBegin(T_STRING, T_I64, 0); },
       {0x0B, 0x0A, 0, 0, 0, 0},
       [](auto& r) {
         // Even with no entries both type bytes and the four-byte count are present, six bytes in
         // all.
         TType k, v;
         std::uint32_t n;
         r.readMapBegin(k, v, n);
         EXPECT_EQ(T_STRING, k);
         EXPECT_EQ(T_I64, v);
         EXPECT_EQ(0u, n);
       }},
      {"list of bools",
       [](auto& w) {
         w.writeListBegin(T_BOOL, 2);
         w.writeBool(true);
         w.writeBool(false);
       },
       {0x02, 0, 0, 0, 2, 0x01, 0x00},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         bool a, b;
         r.readListBegin(t, n);
         r.readBool(a);
         r.readBool(b);
         EXPECT_EQ(2u, n);
         EXPECT_TRUE(a);
         EXPECT_FALSE(b);
       }},
      {"set of i64",
       [](auto& w) {
         // The minimum sets just the sign bit, so 0x80 coming first proves the byte order.
         w.writeSetBegin(T_I64, 1);
         w.writeI64(std::numeric_limits<std::int64_t>::min());
       },
       {0x0A, 0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 0},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         std::int64_t v;
         r.readSetBegin(t, n);
         r.readI64(v);
         EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), v);
       }},
      {"byte",
       [](auto& w) { w.writeByte(-128); },
       {0x80},
       [](auto& r) {
         std::int8_t v;
         r.readByte(v);
         EXPECT_EQ(-128, v);
       }},
      {"double 1.5",
       [](auto& w) { w.writeDouble(1.5); },
       {0x3F, 0xF8, 0, 0, 0, 0, 0, 0},
       [](auto& r) {
         // 1.5 has the exponent bits 0x3FF and the top fraction bit set, which gives 0x3FF8 and
         // six zero bytes.
         double v;
         r.readDouble(v);
         EXPECT_EQ(1.5, v);
       }},
      {"float -1",
       [](auto& w) { w.writeFloat(-1.0f); },
       {0xBF, 0x80, 0, 0},
       [](auto& r) {
         float v;
         r.readFloat(v);
         EXPECT_EQ(-1.0f, v);
       }},
      {"string",
       [](auto& w) { w.writeString("abc"); },
       {0, 0, 0, 3, 'a', 'b', 'c'},
       [](auto& r) {
         std::string s;
         r.readString(s);
         EXPECT_EQ("abc", s);
       }},
      {"empty binary",
       [](auto& w) { w.writeBinary(std::string_view()); },
       {0, 0, 0, 0},
       [](auto& r) {
         // Starts non-empty so that a zero length has to clear the old content.
         std::string s = "x";
         r.readBinary(s);
         EXPECT_EQ("", s);
       }},
      {"struct with fields",
       [](auto& w) {
         // Struct, field and map ends add no bytes. The 30 bytes are 3 + 8 for the i64 field, 3 +
         // 6 + 4 + 5 for the map field and 1 for the stop.
         w.writeStructBegin("S");
         w.writeFieldBegin("a", T_I64, 1);
         w.writeI64(0x0102030405060708);
         w.writeFieldEnd();
         w.writeFieldBegin("b", T_MAP, 2);
         w.writeMapBegin(T_I32, T_STRING, 1);
         w.writeI32(7);
         w.writeString("x");
         w.writeMapEnd();
         w.writeFieldEnd();
         w.writeFieldStop();
         w.writeStructEnd();
       },
       {0x0A, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0x0D, 0, 2,   0x08,
        0x0B, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0,    1, 'x', 0x00},
       [](auto& r) { r.skip(T_STRUCT); }},
  };
}

TEST(BinaryProtocolTest, EncodingTable) {
  for (const auto& c : encodingCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(c.bytes), hex(test::written<BinaryProtocolWriter>(c.write)));
    // With one byte per buffer, each multi-byte value crosses buffer borders and cannot be read
    // from one contiguous piece.
    for (bool split : {false, true}) {
      SCOPED_TRACE(split ? "one byte per buffer" : "one buffer");
      auto input = split ? test::byteBuffers(c.bytes) : test::oneBuffer(c.bytes);
      BinaryProtocolReader reader;
      reader.setInput(input.get());
      c.read(reader);
      EXPECT_EQ(c.bytes.size(), reader.getCursorPosition());
    }
  }
}

TEST(BinaryProtocolTest, WritersReturnTheBytesTheyAppend) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  BinaryProtocolWriter w;
  w.setOutput(&queue, 32);
  std::size_t total = 0;
  // Totals are compared after each call, so the first wrong count shows up at its own call. The
  // message header gives 4 + 4 + 6 + 4 = 18, and the field header after it raises the total to 21.
  auto check = [&](std::uint32_t returned) {
    total += returned;
    EXPECT_EQ(total, queue.chainLength());
  };
  check(w.writeMessageBegin("method", T_REPLY, 7));
  check(w.writeFieldBegin("f", T_STRING, 1));
  check(w.writeString(std::string(1000, 's')));
  check(w.writeListBegin(T_DOUBLE, 3));
  check(w.writeDouble(1));
  check(w.writeDouble(2));
  check(w.writeDouble(3));
  // The payload is a chain of 100 and 50 bytes, so the returned count has to cover both buffers
  // and not just the head.
  auto chain = corval::IOBuf::copyBuffer(std::string(100, 'a'));
  chain->prependChain(corval::IOBuf::copyBuffer(std::string(50, 'b')));
  check(w.writeBinary(*chain));
  check(w.writeFieldStop());
}

TEST(BinaryProtocolTest, MessageHeaderVersions) {
  // A negative first word must carry the right version; 0x80020001 read as signed is -2147352575.
  // A positive one is the name length of a header without version, refused in strict mode. The
  // last case shows that the third byte, 0x55, is ignored.
  const struct {
    Bytes bytes;
    bool strict;
    const char* error;  // null: accepted
  } cases[] = {
      {{0x80, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
       true,
       "Bad version identifier, sz=-2147352575"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, true, "Bad version identifier, sz=-1"},
      {{0x00, 0x00, 0x00, 0x09},
       true,
       "No version identifier... old protocol client in strict mode? sz=9"},
      {{0x00, 0x00, 0x00, 0x01, 'm', 0x02, 0, 0, 0, 5}, false, nullptr},
      {{0x80, 0x01, 0x55, 0x03, 0, 0, 0, 1, 'm', 0, 0, 0, 5}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    auto input = test::oneBuffer(c.bytes);
    BinaryProtocolReader reader;
    reader.setStrictRead(c.strict);
    reader.setInput(input.get());
    std::string name;
    TMessageType type;
    std::int32_t seqid;
    if (c.error == nullptr) {
      reader.readMessageBegin(name, type, seqid);
      EXPECT_EQ("m", name);
      EXPECT_EQ(5, seqid);
      continue;
    }
    try {
      reader.readMessageBegin(name, type, seqid);
      ADD_FAILURE();
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::BAD_VERSION, e.getType());
      EXPECT_STREQ(c.error, e.what());
    }
  }
}

TEST(BinaryProtocolTest, BoolBytesOtherThanZeroOrOne) {
  Bytes bytes = {0x02};
  auto input = test::oneBuffer(bytes);
  // Reading and skipping must both reject the byte. Each pass builds a new reader, so both start
  // at the same 0x02.
  for (bool skipping : {false, true}) {
    BinaryProtocolReader reader;
    reader.setInput(input.get());
    try {
      if (skipping) {
        reader.skip(T_BOOL);
      } else {
        bool value;
        reader.readBool(value);
      }
      ADD_FAILURE();
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::INVALID_DATA, e.getType());
      EXPECT_STREQ("Attempt to interpret value 2 as bool, probably the data is corrupted",
                   e.what());
    }
  }
  // Inside a fixed-width run the byte is passed over unchecked.
  Bytes list = {0x02, 0, 0, 0, 2, 0x02, 0x07};
  // Five header bytes and two bools, 0x02 and 0x07, make the 7 bytes that the skip has to pass
  // without throwing.
  auto listInput = test::oneBuffer(list);
  BinaryProtocolReader reader;
  reader.setInput(listInput.get());
  reader.skip(T_LIST);
  EXPECT_EQ(list.size(), reader.getCursorPosition());
}

TEST(BinaryProtocolTest, BinaryReadsShareTheInput) {
  Bytes bytes = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  // The cut after six bytes falls inside the payload, leaving "he" in the first buffer and "llo"
  // in the second.
  auto input = test::splitBuffers(bytes, {6});
  BinaryProtocolReader reader;
  reader.setInput(input.get());
  corval::IOBuf value;
  reader.readBinary(value);
  EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o'}), test::chainBytes(&value));
  // This holds while value is still alive, because value keeps a reference to the input's memory.
  EXPECT_TRUE(input->isShared());
}

}  // namespace
}  // namespace apache::thrift
