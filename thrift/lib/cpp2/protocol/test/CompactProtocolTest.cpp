/*
 * Pins the Thrift compact protocol to exact bytes and checks that its reader accepts them. Small
 * factories build table cases from a value and its encoding, and one loop writes each case,
 * compares hex and reads the expected bytes back from whole and from split input. Much of the
 * table sits at the borders where the format changes shape: field deltas of 15 and 16, lists of 14
 * and 15, and each varint width. Separate tests cover what a table of round trips cannot show,
 * such as returned byte counts, caller-supplied field ids, rejected headers and types, and whether
 * binary data is shared or copied.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/test/ProtocolTestUtil.h"

namespace apache::thrift {
namespace {

using test::Bytes;
using test::hex;
using namespace protocol;

using WriteFn = std::function<void(CompactProtocolWriter&)>;
using ReadFn = std::function<void(CompactProtocolReader&)>;

// The bytes are both the expected output of write and the input of read, and read has to use them
// up completely.
struct EncodingCase {
  const char* name;
  WriteFn write;
  Bytes bytes;
  ReadFn read;  // reads the bytes back and checks the values
};

// One field of the given type and id in a fresh struct, then the stop byte.
WriteFn field(TType type, std::int16_t id,
              const std::function<void(CompactProtocolWriter&)>& value) {
  // Captures by copy, since the returned function runs long after the parameters, value included,
  // are gone.
  return [=](CompactProtocolWriter& w) {
    w.writeStructBegin("S");
    w.writeFieldBegin("f", type, id);
    value(w);
    w.writeFieldEnd();
    w.writeFieldStop();
    w.writeStructEnd();
  };
}

// Counterpart of field(): checks the type and id, lets value read the content, then requires the
// stop byte. A value callback that reads too little or too much makes the stop check fail.
ReadFn readField(TType type, std::int16_t id,
                 const std::function<void(CompactProtocolReader&)>& value) {
  return [=](CompactProtocolReader& r) {
    std::string name;
    TType t;
    std::int16_t fid = 0;
    r.readStructBegin(name);
    r.readFieldBegin(name, t, fid);
    EXPECT_EQ(type, t);
    EXPECT_EQ(id, fid);
    value(r);
    r.readFieldEnd();
    r.readFieldBegin(name, t, fid);
    EXPECT_EQ(T_STOP, t);
    r.readStructEnd();
  };
}

// Integers are zigzag mapped, n >= 0 to 2n and n < 0 to -2n - 1, then written in groups of seven
// bits, low group first, with the high bit set on all but the last byte. So -64 becomes 127 and
// fits in 0x7F, while 64 becomes 128 and needs 0x80 0x01.
template <class T>
EncodingCase i32Case(const char* name, T value, Bytes bytes) {
  return {name, [=](CompactProtocolWriter& w) { w.writeI32(value); }, bytes,
          [=](CompactProtocolReader& r) {
            std::int32_t v;
            r.readI32(v);
            EXPECT_EQ(value, v);
          }};
}

// An i64 takes up to ten bytes. 2^62 - 1 maps to 2^63 - 2, which fills nine groups of seven bits;
// 2^62 maps to 2^63, whose single remaining bit needs a tenth byte, 0x01.
EncodingCase i64Case(const char* name, std::int64_t value, Bytes bytes) {
  return {name, [=](CompactProtocolWriter& w) { w.writeI64(value); }, bytes,
          [=](CompactProtocolReader& r) {
            std::int64_t v;
            r.readI64(v);
            EXPECT_EQ(value, v);
          }};
}

// An i16 can take three bytes, one more than its fixed width: -32768 maps to 65535, which is 0xFF
// 0xFF 0x03.
EncodingCase i16Case(const char* name, std::int16_t value, Bytes bytes) {
  return {name, [=](CompactProtocolWriter& w) { w.writeI16(value); }, bytes,
          [=](CompactProtocolReader& r) {
            std::int16_t v;
            r.readI16(v);
            EXPECT_EQ(value, v);
          }};
}

std::vector<EncodingCase> encodingCases() {
  std::vector<EncodingCase> cases = {
      // Field headers: short form for deltas 1..15, long form otherwise.
      {"struct field 1",
       field(T_STRUCT, 1,
             [](auto& w) {
               // The header 0x1C is delta 1 in the high half and struct type 12 in the low half.
               // The two zero bytes are the inner stop and the outer stop.
               w.writeStructBegin("T");
               w.writeFieldStop();
               w.writeStructEnd();
             }),
       {0x1C, 0x00, 0x00},
       readField(T_STRUCT, 1, [](auto& r) { r.skip(T_STRUCT); })},
      {"bool true field 1",
       field(T_BOOL, 1, [](auto& w) { w.writeBool(true); }),
       {0x11, 0x00},
       readField(T_BOOL, 1,
                 [](auto& r) {
                   // Starts as the opposite of the expected value, so a read that stores nothing
                   // fails. The value sits in the header's type half, 1 for true, and no byte
                   // follows the header.
                   bool b = false;
                   r.readBool(b);
                   EXPECT_TRUE(b);
                 })},
      {"bool false field 1",
       field(T_BOOL, 1, [](auto& w) { w.writeBool(false); }),
       {0x12, 0x00},
       readField(T_BOOL, 1,
                 [](auto& r) {
                   // False is type 2 in the header, hence 0x12.
                   bool b = true;
                   r.readBool(b);
                   EXPECT_FALSE(b);
                 })},
      {"i32 field 0 long form",
       field(T_I32, 0, [](auto& w) { w.writeI32(0); }),
       {0x05, 0x00, 0x00, 0x00},
       readField(T_I32, 0,
                 [](auto& r) {
                   // A delta of 0 has no short form, as a zero high half announces that the id
                   // follows. The three zeros are the id, the value and the stop.
                   std::int32_t v;
                   r.readI32(v);
                   EXPECT_EQ(0, v);
                 })},
      {"i32 field -1 long form",
       field(T_I32, -1, [](auto& w) { w.writeI32(1); }),
       {0x05, 0x01, 0x02, 0x00},
       readField(T_I32, -1,
                 [](auto& r) {
                   // The long form stores the id itself as a zigzag varint, not a delta: id -1
                   // becomes 0x01, and the value 1 becomes 0x02.
                   std::int32_t v;
                   r.readI32(v);
                   EXPECT_EQ(1, v);
                 })},
      {"i32 field delta 15 short",
       field(T_I32, 15, [](auto& w) { w.writeI32(0); }),
       {0xF5, 0x00, 0x00},
       readField(T_I32, 15,
                 [](auto& r) {
                   // 15 is the largest delta that fits in four bits, so the header is still one
                   // byte, 0xF5.
                   std::int32_t v;
                   r.readI32(v);
                   EXPECT_EQ(0, v);
                 })},
      {"i32 field delta 16 long",
       field(T_I32, 16, [](auto& w) { w.writeI32(0); }),
       {0x05, 0x20, 0x00, 0x00},
       readField(T_I32, 16,
                 [](auto& r) {
                   // One more than the short form can hold. The id 16 is written zigzag as 32,
                   // which is 0x20.
                   std::int32_t v;
                   r.readI32(v);
                   EXPECT_EQ(0, v);
                 })},
      {"i64 field 32767 long",
       field(T_I64, 32767, [](auto& w) { w.writeI64(0); }),
       {0x06, 0xFE, 0xFF, 0x03, 0x00, 0x00},
       readField(T_I64, 32767,
                 [](auto& r) {
                   // The largest id maps to 65534 and takes three varint bytes, 0xFE 0xFF 0x03.
                   std::int64_t v;
                   r.readI64(v);
                   EXPECT_EQ(0, v);
                 })},
      {"i16 field -32768 long",
       field(T_I16, -32768, [](auto& w) { w.writeI16(0); }),
       {0x04, 0xFF, 0xFF, 0x03, 0x00, 0x00},
       readField(T_I16, -32768,
                 [](auto& r) {
                   // The smallest id maps to 65535, the widest id the long form has to carry.
                   std::int16_t v;
                   r.readI16(v);
                   EXPECT_EQ(0, v);
                 })},
      {"double field 1",
       field(T_DOUBLE, 1, [](auto& w) { w.writeDouble(1.0); }),
       {0x17, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00},
       readField(T_DOUBLE, 1,
                 [](auto& r) {
                   double v;
                   r.readDouble(v);
                   EXPECT_EQ(1.0, v);
                 })},
      {"float field 2",
       field(T_FLOAT, 2, [](auto& w) { w.writeFloat(-2.5f); }),
       {0x2D, 0xC0, 0x20, 0x00, 0x00, 0x00},
       readField(T_FLOAT, 2,
                 [](auto& r) {
                   // Float has type code 13, hence 0x2D for delta 2. The four bytes are
                   // 0xC0200000, high byte first.
                   float v;
                   r.readFloat(v);
                   EXPECT_EQ(-2.5f, v);
                 })},
      {"string field 3",
       field(T_STRING, 3, [](auto& w) { w.writeString("hi"); }),
       {0x38, 0x02, 'h', 'i', 0x00},
       readField(T_STRING, 3,
                 [](auto& r) {
                   // The length is a varint, so a short string costs one length byte.
                   std::string s;
                   r.readString(s);
                   EXPECT_EQ("hi", s);
                 })},
      {"byte field 1",
       field(T_BYTE, 1, [](auto& w) { w.writeByte(-1); }),
       {0x13, 0xFF, 0x00},
       readField(T_BYTE, 1,
                 [](auto& r) {
                   // A byte is stored raw: -1 is 0xFF here, where a zigzag integer would be 0x01.
                   std::int8_t v;
                   r.readByte(v);
                   EXPECT_EQ(-1, v);
                 })},
      {"stop alone",
       [](auto& w) { w.writeFieldStop(); },
       {0x00},
       [](auto& r) {
         std::string n;
         TType t;
         // The stop carries no id, so the reader must leave the 7 in place.
         std::int16_t id = 7;
         r.readFieldBegin(n, t, id);
         EXPECT_EQ(T_STOP, t);
         EXPECT_EQ(7, id);
       }},

      // Zigzag varints at every width boundary.
      i32Case("i32 0", 0, {0x00}),
      i32Case("i32 -1", -1, {0x01}),
      i32Case("i32 1", 1, {0x02}),
      i32Case("i32 -64", -64, {0x7F}),
      i32Case("i32 64", 64, {0x80, 0x01}),
      i32Case("i32 8191", 8191, {0xFE, 0x7F}),
      i32Case("i32 -8193", -8193, {0x81, 0x80, 0x01}),
      i32Case("i32 8192", 8192, {0x80, 0x80, 0x01}),
      i32Case("i32 1048575", 1048575, {0xFE, 0xFF, 0x7F}),
      i32Case("i32 1048576", 1048576, {0x80, 0x80, 0x80, 0x01}),
      i32Case("i32 134217727", 134217727, {0xFE, 0xFF, 0xFF, 0x7F}),
      i32Case("i32 134217728", 134217728, {0x80, 0x80, 0x80, 0x80, 0x01}),
      i32Case("i32 max", std::numeric_limits<std::int32_t>::max(), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}),
      i32Case("i32 min", std::numeric_limits<std::int32_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
      i16Case("i16 max", 32767, {0xFE, 0xFF, 0x03}),
      i16Case("i16 min", -32768, {0xFF, 0xFF, 0x03}),
      i16Case("i16 -2", -2, {0x03}),
      i64Case("i64 0", 0, {0x00}),
      i64Case("i64 63", 63, {0x7E}),
      i64Case("i64 -65", -65, {0x81, 0x01}),
      i64Case("i64 2^27", 1LL << 27, {0x80, 0x80, 0x80, 0x80, 0x01}),
      i64Case("i64 2^34", 1LL << 34, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
      i64Case("i64 2^41", 1LL << 41, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
      i64Case("i64 2^48", 1LL << 48, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
      i64Case("i64 2^55", 1LL << 55, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
      i64Case("i64 2^62 - 1", (1LL << 62) - 1,
              {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
      i64Case("i64 2^62", 1LL << 62, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
      i64Case("i64 max", std::numeric_limits<std::int64_t>::max(),
              {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
      i64Case("i64 min", std::numeric_limits<std::int64_t>::min(),
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),

      // Bools outside fields and as elements are one byte: 1 true, 2 false.
      {"bool list",
       [](auto& w) {
         // A short list header holds the count in the high half and the element type in the low
         // half, so three bools give 0x31.
         w.writeListBegin(T_BOOL, 3);
         w.writeBool(true);
         w.writeBool(false);
         w.writeBool(true);
         w.writeListEnd();
       },
       {0x31, 0x01, 0x02, 0x01},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readListBegin(t, n);
         EXPECT_EQ(T_BOOL, t);
         // A wrong count ends just this callback; the loop still goes on to check the position.
         ASSERT_EQ(3u, n);
         bool a, b, c;
         r.readBool(a);
         r.readBool(b);
         r.readBool(c);
         EXPECT_TRUE(a);
         EXPECT_FALSE(b);
         EXPECT_TRUE(c);
       }},
      {"bools packed in consecutive fields",
       [](auto& w) {
         // Ids 1 and 2 are both a delta of 1 and merge value and header into one byte. Id 40 is 38
         // away and takes the long form: type byte 0x01, which still carries true, then 40
         // zigzagged to 80, or 0x50.
         w.writeStructBegin("S");
         w.writeFieldBegin("a", T_BOOL, 1);
         w.writeBool(true);
         w.writeFieldEnd();
         w.writeFieldBegin("b", T_BOOL, 2);
         w.writeBool(false);
         w.writeFieldEnd();
         w.writeFieldBegin("c", T_BOOL, 40);
         w.writeBool(true);
         w.writeFieldEnd();
         w.writeFieldStop();
         w.writeStructEnd();
       },
       {0x11, 0x12, 0x01, 0x50, 0x00},
       [](auto& r) {
         std::string n;
         TType t;
         std::int16_t id;
         bool v;
         r.readStructBegin(n);
         r.readFieldBegin(n, t, id);
         EXPECT_EQ(1, id);
         r.readBool(v);
         EXPECT_TRUE(v);
         r.readFieldBegin(n, t, id);
         EXPECT_EQ(2, id);
         r.readBool(v);
         EXPECT_FALSE(v);
         r.readFieldBegin(n, t, id);
         EXPECT_EQ(40, id);
         EXPECT_EQ(T_BOOL, t);
         r.readBool(v);
         EXPECT_TRUE(v);
         r.readFieldBegin(n, t, id);
         EXPECT_EQ(T_STOP, t);
         r.readStructEnd();
       }},

      // Containers.
      {"empty map",
       [](auto& w) {
         // An empty map is the single count byte 0; its key and value types are not written.
         w.writeMapBegin(T_STRING, T_I32, 0);
         w.writeMapEnd();
       },
       {0x00},
       [](auto& r) {
         // All three start with wrong values, so the checks prove that the reader overwrites them.
         // With no types in the input, it must report T_STOP for both.
         TType k = T_I32, v = T_I32;
         std::uint32_t n = 9;
         r.readMapBegin(k, v, n);
         EXPECT_EQ(0u, n);
         EXPECT_EQ(T_STOP, k);
         EXPECT_EQ(T_STOP, v);
       }},
      {"string map",
       [](auto& w) {
         // The count 1 comes first, then one byte with the key type in the high half and the value
         // type in the low half. Each string follows its own length.
         w.writeMapBegin(T_STRING, T_STRING, 1);
         w.writeString("k");
         w.writeString("v");
       },
       {0x01, 0x88, 0x01, 'k', 0x01, 'v'},
       [](auto& r) {
         std::map<std::string, std::string> m;
         // Takes the whole map, header included, so no readMapBegin goes before it.
         r.readStringMap(m);
         EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), m);
       }},
      {"i32 to double map",
       [](auto& w) {
         w.writeMapBegin(T_I32, T_DOUBLE, 1);
         w.writeI32(2);
         w.writeDouble(0.5);
       },
       {0x01, 0x57, 0x04, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0},
       [](auto& r) {
         // The differing types show which half is which: in 0x57 the 5 is the i32 key and the 7 is
         // the double value.
         TType k, v;
         std::uint32_t n;
         r.readMapBegin(k, v, n);
         EXPECT_EQ(T_I32, k);
         EXPECT_EQ(T_DOUBLE, v);
         EXPECT_EQ(1u, n);
         std::int32_t key;
         double val;
         r.readI32(key);
         r.readDouble(val);
         EXPECT_EQ(2, key);
         EXPECT_EQ(0.5, val);
       }},
      {"list of 14 i32",
       [](auto& w) {
         // 14 is the largest count kept in the header byte, giving 0xE5. Each element i is stored
         // as 2i.
         w.writeListBegin(T_I32, 14);
         for (int i = 0; i < 14; ++i) w.writeI32(i);
       },
       {0xE5, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readListBegin(t, n);
         EXPECT_EQ(T_I32, t);
         ASSERT_EQ(14u, n);
         for (int i = 0; i < 14; ++i) {
           std::int32_t v;
           r.readI32(v);
           EXPECT_EQ(i, v);
         }
       }},
      {"list of 15 i32",
       [](auto& w) {
         // From 15 on, the high half is 15 as a marker and the count follows as a varint, hence
         // 0xF5 0x0F. In a field header the same 15 is a real delta.
         w.writeListBegin(T_I32, 15);
         for (int i = 0; i < 15; ++i) w.writeI32(0);
       },
       {0xF5, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readListBegin(t, n);
         EXPECT_EQ(15u, n);
         // The first element is skipped and the other 14 are read, so both ways must move on by
         // the same single byte for the final position to be 17.
         r.skip(T_I32);
         for (int i = 1; i < 15; ++i) {
           std::int32_t v;
           r.readI32(v);
         }
       }},
      {"set of strings",
       [](auto& w) {
         // Sets use the same header layout as lists: count 2 and string type 8 make 0x28.
         w.writeSetBegin(T_STRING, 2);
         w.writeString("a");
         w.writeString("");
       },
       {0x28, 0x01, 'a', 0x00},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readSetBegin(t, n);
         EXPECT_EQ(T_STRING, t);
         EXPECT_EQ(2u, n);
         // The preset "x" has to be cleared by the empty second string.
         std::string a, b = "x";
         r.readString(a);
         r.readString(b);
         EXPECT_EQ("a", a);
         EXPECT_EQ("", b);
       }},
      {"list of float",
       [](auto& w) {
         w.writeListBegin(T_FLOAT, 1);
         w.writeFloat(1.0f);
       },
       {0x1D, 0x3F, 0x80, 0x00, 0x00},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readListBegin(t, n);
         EXPECT_EQ(T_FLOAT, t);
         float f;
         r.readFloat(f);
         EXPECT_EQ(1.0f, f);
       }},
      {"list of structs",
       [](auto& w) {
         // Struct elements have no header of their own. 0x16 opens field 1 as i64, 0x01 is -1 in
         // zigzag form, and 0x00 ends the element.
         w.writeListBegin(T_STRUCT, 1);
         w.writeStructBegin("T");
         w.writeFieldBegin("x", T_I64, 1);
         w.writeI64(-1);
         w.writeFieldStop();
         w.writeStructEnd();
       },
       {0x1C, 0x16, 0x01, 0x00},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readListBegin(t, n);
         EXPECT_EQ(T_STRUCT, t);
         // The element is only skipped, so the loop's position check shows whether its stop byte
         // was consumed.
         r.skip(T_STRUCT);
       }},

      // Doubles and floats, most significant byte first.
      {"double -0.0",
       [](auto& w) { w.writeDouble(-0.0); },
       {0x80, 0, 0, 0, 0, 0, 0, 0},
       [](auto& r) {
         double d;
         r.readDouble(d);
         // -0.0 compares equal to 0.0, so the sign has to be checked by itself.
         EXPECT_TRUE(std::signbit(d));
         EXPECT_EQ(0.0, d);
       }},
      {"double pi",
       [](auto& w) { w.writeDouble(3.141592653589793); },
       {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
       [](auto& r) {
         double d;
         r.readDouble(d);
         EXPECT_EQ(3.141592653589793, d);
       }},
      {"double infinity",
       [](auto& w) { w.writeDouble(std::numeric_limits<double>::infinity()); },
       {0x7F, 0xF0, 0, 0, 0, 0, 0, 0},
       [](auto& r) {
         double d;
         r.readDouble(d);
         // isinf accepts either sign; the leading 0x7F in the expected bytes is what pins the
         // written value as positive.
         EXPECT_TRUE(std::isinf(d));
       }},
      {"float 0.1",
       [](auto& w) { w.writeFloat(0.1f); },
       {0x3D, 0xCC, 0xCC, 0xCD},
       [](auto& r) {
         float f;
         r.readFloat(f);
         // The f suffix matters: the double 0.1 would not equal the rounded float.
         EXPECT_EQ(0.1f, f);
       }},

      // Message headers.
      {"call heartbeat seq 1",
       [](auto& w) {
         // After the protocol id 0x82, the second byte holds the message type in its top three
         // bits and version 2 in the lower five: 1 * 32 + 2 = 0x22. The sequence id and the name
         // length are varints.
         w.writeMessageBegin("heartbeat", T_CALL, 1);
         w.writeMessageEnd();
       },
       {0x82, 0x22, 0x01, 0x09, 'h', 'e', 'a', 'r', 't', 'b', 'e', 'a', 't'},
       [](auto& r) {
         std::string n;
         TMessageType t;
         std::int32_t s;
         r.readMessageBegin(n, t, s);
         EXPECT_EQ("heartbeat", n);
         EXPECT_EQ(T_CALL, t);
         EXPECT_EQ(1, s);
       }},
      {"exception seq -1",
       [](auto& w) { w.writeMessageBegin("m", T_EXCEPTION, -1); },
       {0x82, 0x62, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 'm'},
       [](auto& r) {
         // Type 3 gives 3 * 32 + 2 = 0x62. The sequence id is a plain varint without zigzag, so -1
         // takes all 32 bits and five bytes.
         std::string n;
         TMessageType t;
         std::int32_t s;
         r.readMessageBegin(n, t, s);
         EXPECT_EQ("m", n);
         EXPECT_EQ(T_EXCEPTION, t);
         EXPECT_EQ(-1, s);
       }},
  };
  return cases;
}

TEST(CompactProtocolTest, EncodingTable) {
  for (const auto& c : encodingCases()) {
    SCOPED_TRACE(c.name);
    Bytes bytes = test::written<CompactProtocolWriter>(c.write);
    EXPECT_EQ(hex(c.bytes), hex(bytes));
    // Read back whole, and with every byte in a buffer of its own.
    for (bool split : {false, true}) {
      SCOPED_TRACE(split ? "one byte per buffer" : "one buffer");
      auto input = split ? test::byteBuffers(c.bytes) : test::oneBuffer(c.bytes);
      CompactProtocolReader reader;
      reader.setInput(input.get());
      c.read(reader);
      // Catches a reader that returns the right values but stops short of the end or runs past the
      // value.
      EXPECT_EQ(c.bytes.size(), reader.getCursorPosition());
    }
  }
}

TEST(CompactProtocolTest, WritersReturnTheBytesTheyAppend) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter w;
  w.setOutput(&queue, 64);
  std::size_t total = 0;
  // Compares running totals after each call, so a byte must be reported by the very call that
  // appends it.
  auto check = [&](std::uint32_t returned) {
    total += returned;
    EXPECT_EQ(total, queue.chainLength());
  };
  check(w.writeMessageBegin("name", T_REPLY, 300));
  check(w.writeStructBegin("S"));
  check(w.writeFieldBegin("f", T_I64, 100));
  check(w.writeI64(-123456789012345));
  // The header byte of a bool field depends on the value, which is known only at writeBool. The
  // two calls must still split their counts to match what each has put into the queue.
  check(w.writeFieldBegin("b", T_BOOL, 101));
  check(w.writeBool(true));
  check(w.writeFieldBegin("m", T_MAP, 102));
  check(w.writeMapBegin(T_STRING, T_STRING, 20));
  // Key lengths run from 0 to 190, so the length varint grows from one byte to two between 120 and
  // 130. The values of 200 bytes need two from the start.
  for (int i = 0; i < 20; ++i) {
    check(w.writeString(std::string(static_cast<std::size_t>(i * 10), 'k')));
    check(w.writeBinary(std::string(200, 'v')));
  }
  check(w.writeFieldBegin("l", T_LIST, 103));
  check(w.writeListBegin(T_DOUBLE, 100));
  for (int i = 0; i < 100; ++i) {
    check(w.writeDouble(i));
  }
  check(w.writeFieldStop());
  check(w.writeStructEnd());
  // Ending a message adds nothing, so the result must be exactly zero.
  EXPECT_EQ(w.writeMessageEnd(), 0u);
}

// The fourth argument is the previous field id, from which the delta is taken. Ids 3, 5 and 40
// after 0, 3 and 5 give deltas 3, 2 and 35: two short headers, 0x35 and 0x21, and one long one,
// 0x05 0x50.
TEST(CompactProtocolTest, CallerKnownPreviousFieldIds) {
  Bytes bytes = test::written<CompactProtocolWriter>([](auto& w) {
    w.writeStructBegin("S");
    w.writeFieldBegin("a", T_I32, 3, 0);
    w.writeI32(1);
    w.writeFieldBegin("b", T_BOOL, 5, 3);
    w.writeBool(true);
    w.writeFieldBegin("c", T_I32, 40, 5);
    w.writeI32(2);
    w.writeFieldStop();
    w.writeStructEnd();
  });
  EXPECT_EQ(hex({0x35, 0x02, 0x21, 0x05, 0x50, 0x04, 0x00}), hex(bytes));

  auto input = test::oneBuffer(bytes);
  CompactProtocolReader r;
  r.setInput(input.get());
  std::string name;
  TType type;
  std::int16_t id;
  r.readStructBegin(name);
  r.readFieldBegin(name, type, id, 0);
  EXPECT_EQ(3, id);
  r.skip(type);
  // A reader that tracked the id elsewhere passes it in.
  r.readFieldBegin(name, type, id, 3);
  EXPECT_EQ(5, id);
  EXPECT_EQ(T_BOOL, type);
  // The bool's value was in its header, so this skip must consume no input. Taking a byte here
  // would swallow the 0x05 that opens the next field.
  r.skip(type);
  r.readFieldBegin(name, type, id, 5);
  EXPECT_EQ(40, id);
}

TEST(CompactProtocolTest, StringMapKeepsLastValueOfRepeatedKey) {
  Bytes bytes = {0x02, 0x88, 0x01, 'k', 0x01, '1', 0x01, 'k', 0x01, '2'};
  auto input = test::oneBuffer(bytes);
  CompactProtocolReader reader;
  reader.setInput(input.get());
  std::map<std::string, std::string> map;
  // The count of 2 covers both entries with key "k". The second one must replace the first,
  // leaving a map of size one.
  reader.readStringMap(map);
  EXPECT_EQ((std::map<std::string, std::string>{{"k", "2"}}), map);
}

TEST(CompactProtocolTest, StringMapOfOtherTypesIsSkipped) {
  // {1: 2.0, 3: -1.0} as i32 -> double, followed by a marker byte.
  Bytes bytes = {0x02, 0x57, 0x02, 0x40, 0, 0, 0, 0, 0, 0,   0,
                 0x06, 0xBF, 0xF0, 0,    0, 0, 0, 0, 0, 0x7A};
  auto input = test::oneBuffer(bytes);
  CompactProtocolReader reader;
  reader.setInput(input.get());
  // Filled beforehand to show that a map of other types neither clears nor changes the caller's
  // map.
  std::map<std::string, std::string> map{{"kept", "yes"}};
  reader.readStringMap(map);
  EXPECT_EQ((std::map<std::string, std::string>{{"kept", "yes"}}), map);
  std::int8_t marker;
  // The map takes 2 header bytes and two entries of 1 + 8 bytes. Reading the marker next proves
  // that exactly these 20 bytes were skipped.
  reader.readByte(marker);
  EXPECT_EQ(0x7A, marker);
}

TEST(CompactProtocolTest, MessageHeaderErrors) {
  // 0x81 is a wrong protocol id. 0x21 and 0x23 are call messages of version 1 and 3, so an older
  // and a newer version are both refused. All report BAD_VERSION, and only the text tells them
  // apart.
  const struct {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{0x81, 0x22, 0x01, 0x00}, "Bad protocol identifier"},
      {{0x82, 0x21, 0x01, 0x00}, "Bad protocol version"},
      {{0x82, 0x23, 0x01, 0x00}, "Bad protocol version"},
  };
  for (const auto& c : cases) {
    auto input = test::oneBuffer(c.bytes);
    CompactProtocolReader reader;
    reader.setInput(input.get());
    std::string name;
    TMessageType type;
    std::int32_t seqid;
    try {
      reader.readMessageBegin(name, type, seqid);
      ADD_FAILURE() << hex(c.bytes);
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::BAD_VERSION, e.getType());
      EXPECT_STREQ(c.text, e.what());
    }
  }
}

TEST(CompactProtocolTest, UnknownCompactTypes) {
  // The codes 14 and 15 stand for no type. They are tried in field, list and set headers, and in a
  // map once as the key (0xE8) and once as the value (0x8F), with the other half a valid string
  // type.
  const struct {
    Bytes bytes;
    std::function<void(CompactProtocolReader&)> read;
    const char* text;
  } cases[] = {
      {{0x1E},
       [](auto& r) {
         std::string n;
         TType t;
         std::int16_t id;
         r.readFieldBegin(n, t, id);
       },
       "don't know what type: 14"},
      {{0x1F},
       [](auto& r) {
         std::string n;
         TType t;
         std::int16_t id;
         r.readFieldBegin(n, t, id);
       },
       "don't know what type: 15"},
      {{0x1E, 0x00},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readListBegin(t, n);
       },
       "don't know what type: 14"},
      {{0x1F},
       [](auto& r) {
         TType t;
         std::uint32_t n;
         r.readSetBegin(t, n);
       },
       "don't know what type: 15"},
      {{0x01, 0xE8, 0, 0},
       [](auto& r) {
         TType k, v;
         std::uint32_t n;
         r.readMapBegin(k, v, n);
       },
       "don't know what type: 14"},
      {{0x01, 0x8F, 0, 0},
       [](auto& r) {
         TType k, v;
         std::uint32_t n;
         r.readMapBegin(k, v, n);
       },
       "don't know what type: 15"},
  };
  for (const auto& c : cases) {
    auto input = test::oneBuffer(c.bytes);
    CompactProtocolReader reader;
    reader.setInput(input.get());
    try {
      c.read(reader);
      ADD_FAILURE() << hex(c.bytes);
    } catch (const TProtocolException& e) {
      // The bytes are streamed into each check because this loop sets no trace to name the failing
      // case.
      EXPECT_EQ(TProtocolException::UNKNOWN, e.getType()) << hex(c.bytes);
      EXPECT_STREQ(c.text, e.what()) << hex(c.bytes);
    }
  }
}

TEST(CompactProtocolTest, BinaryFromIOBufSharesManagedBuffers) {
  // A chain of two buffers, 15000 bytes together, so sharing has to work across a whole chain.
  auto payload = corval::IOBuf::copyBuffer(std::string(10000, 'p'));
  payload->prependChain(corval::IOBuf::copyBuffer(std::string(5000, 'q')));
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter w;
  w.setOutput(&queue, 256);
  w.writeI32(-3);
  // 15000 lies between 128 and 16383, so its length varint is two bytes.
  EXPECT_EQ(2u + 15000u, w.writeBinaryIOBuf(*payload));
  EXPECT_TRUE(payload->isShared());
  // Writing goes on behind the shared buffers, small IOBufs are packed.
  w.writeI32(77);
  // The temporary IOBuf is gone after this statement, so the queue must by then hold the bytes by
  // itself.
  w.writeBinaryIOBuf(*corval::IOBuf::copyBuffer(std::string("tiny")));
  w.writeFieldStop();

  // The reader works on a raw pointer into this chain, so out has to stay alive until the last
  // read.
  auto out = queue.move();
  CompactProtocolReader r;
  r.setInput(out.get());
  std::int32_t before;
  r.readI32(before);
  EXPECT_EQ(-3, before);
  std::unique_ptr<corval::IOBuf> read;
  r.readBinary(read);
  // Compares the joined bytes, which leaves the reader free to divide the chain differently from
  // the payload.
  EXPECT_EQ(test::chainBytes(payload.get()), test::chainBytes(read.get()));
  std::int32_t after;
  r.readI32(after);
  EXPECT_EQ(77, after);
  std::string tiny;
  r.readBinary(tiny);
  EXPECT_EQ("tiny", tiny);
  std::int8_t stop;
  // The stop is just a zero byte, so it can be read as a plain byte outside any struct.
  r.readByte(stop);
  EXPECT_EQ(0, stop);
  EXPECT_TRUE(r.getCursor().isAtEnd());
}

TEST(CompactProtocolTest, BinaryFromUnmanagedIOBufIsCopied) {
  std::string outside(3000, 'u');
  outside[0] = 'a';
  // wrapBuffer only points at the string's memory and does not own it, so outside must outlive
  // both buffers.
  auto first = corval::IOBuf::wrapBuffer(outside.data(), 1000);
  first->prependChain(corval::IOBuf::wrapBuffer(outside.data() + 1000, 2000));
  // The sharing mode may change who owns the memory but not the encoding, so both modes are held
  // to the same bytes.
  for (ExternalBufferSharing sharing : {COPY_EXTERNAL_BUFFER, SHARE_EXTERNAL_BUFFER}) {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    CompactProtocolWriter w(sharing);
    w.setOutput(&queue, 100);
    w.writeBinaryIOBuf(*first);
    // The length 3000 as a varint: the low seven bits are 56, giving 0xB8 with the continuation
    // bit, and 3000 / 128 = 23 is 0x17.
    Bytes expected = {0xB8, 0x17};
    expected.insert(expected.end(), outside.begin(), outside.end());
    EXPECT_EQ(expected, test::queueBytes(queue));
  }
  // A copy must not depend on the outside bytes afterwards.
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  {
    // Built without a sharing argument, and destroyed at the end of the block so that only the
    // queue is left to hold the data.
    CompactProtocolWriter w;
    w.setOutput(&queue, 100);
    w.writeBinaryIOBuf(*first);
  }
  outside[0] = 'b';
  // Index 2 is the first payload byte after the two length bytes. It would read 'b' if the queue
  // still pointed at the string.
  EXPECT_EQ('a', test::queueBytes(queue)[2]);
}

}  // namespace
}  // namespace apache::thrift
