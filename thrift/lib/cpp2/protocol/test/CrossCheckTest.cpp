// Our writers and readers against the independent JavaScript codec of the
// simulated headset: both writers must produce the same bytes for the same
// value, and each reader must read what the other side wrote.

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/test/GenericValue.h"
#include "thrift/lib/cpp2/protocol/test/JavaScriptCodec.h"
#include "thrift/lib/cpp2/protocol/test/ProtocolTestUtil.h"

namespace apache::thrift {
namespace {

using namespace protocol;
using test::Bytes;
using test::Value;

using test::javascript::codecAvailable;
using test::javascript::fromHex;
using test::javascript::runCodec;
using test::javascript::toHex;

// One value in two forms that must agree, down to the order of fields and map entries. `json` goes
// to the codec's encoder and is compared as text with what its decoder prints, while `value` goes
// through our writer and is compared with what our reader builds.
struct CrossCase {
  const char* name;
  // The value in the codec's typed JSON, written exactly as the codec prints it.
  std::string json;
  Value value;
};

Value i32(std::int64_t v) { return test::scalar(T_I32, v); }

// Each case is a struct at the top, since readValue below asks for T_STRUCT. The i64 numbers are
// quoted in the JSON because a JavaScript number holds whole numbers exactly only up to 2^53. The
// reals -0.5, 1.5 and 3.25 are sums of powers of two, so storing them as a float or as decimal
// text loses nothing.
std::vector<CrossCase> crossCases() {
  using test::listOf;
  using test::mapOf;
  using test::real;
  using test::scalar;
  using test::structOf;
  using test::text;
  // Fifteen is the smallest element count that no longer fits the compact list header: its four
  // size bits hold 0 to 14 directly, and 15 marks a size that follows as a varint. The values run
  // from -7000 to 7000 in steps of 1000, so they cover both signs and zero.
  Value fifteen = listOf(T_LIST, T_I32, {});
  std::string fifteenJson;
  for (int i = 0; i < 15; ++i) {
    fifteen.children.push_back(i32(i * 1000 - 7000));
    fifteenJson.append(i ? "," : "").append(R"({"type":"i32","value":)");
    fifteenJson.append(std::to_string(i * 1000 - 7000)).append("}");
  }
  // In compact form -64 becomes zigzag 127 and fits one varint byte, while 64 becomes 128 and
  // needs two. Field ids use a short header when they rise by 1 to 15: 15 after the initial 0
  // does, 31 after 15 rises by 16 and does not, and 30 after 31 goes backwards. The bytes 00 ff
  // are not UTF-8 text, hence `hex` in the JSON, and that string is built with an explicit length
  // because its first byte is a NUL.
  return {
      {"integers at their width boundaries",
       R"({"type":"struct","fields":[)"
       R"({"id":1,"value":{"type":"i32","value":-64}},)"
       R"({"id":2,"value":{"type":"i32","value":64}},)"
       R"({"id":3,"value":{"type":"i32","value":2147483647}},)"
       R"({"id":4,"value":{"type":"i32","value":-2147483648}},)"
       R"({"id":5,"value":{"type":"i64","value":"-9223372036854775808"}},)"
       R"({"id":6,"value":{"type":"i64","value":"9223372036854775807"}},)"
       R"({"id":7,"value":{"type":"i16","value":-32768}},)"
       R"({"id":8,"value":{"type":"byte","value":-1}},)"
       R"({"id":9,"value":{"type":"i64","value":"4611686018427387904"}}]})",
       structOf({{1, i32(-64)},
                 {2, i32(64)},
                 {3, i32(std::numeric_limits<std::int32_t>::max())},
                 {4, i32(std::numeric_limits<std::int32_t>::min())},
                 {5, scalar(T_I64, std::numeric_limits<std::int64_t>::min())},
                 {6, scalar(T_I64, std::numeric_limits<std::int64_t>::max())},
                 {7, scalar(T_I16, -32768)},
                 {8, scalar(T_BYTE, -1)},
                 {9, scalar(T_I64, std::int64_t{1} << 62)}})},
      {"field ids in short and long form, bools in headers",
       R"({"type":"struct","fields":[)"
       R"({"id":15,"value":{"type":"bool","value":true}},)"
       R"({"id":31,"value":{"type":"bool","value":false}},)"
       R"({"id":30,"value":{"type":"i32","value":0}},)"
       R"({"id":0,"value":{"type":"string","value":"zero"}},)"
       R"({"id":-1,"value":{"type":"double","value":-0.5}},)"
       R"({"id":300,"value":{"type":"float","value":1.5}},)"
       R"({"id":32767,"value":{"type":"struct","fields":[{"id":1,"value":{"type":"bool","value":true}}]}}]})",
       structOf({{15, scalar(T_BOOL, 1)},
                 {31, scalar(T_BOOL, 0)},
                 {30, i32(0)},
                 {0, text("zero")},
                 {-1, real(T_DOUBLE, -0.5)},
                 {300, real(T_FLOAT, 1.5)},
                 {32767, structOf({{1, scalar(T_BOOL, 1)}})}})},
      {"containers",
       R"({"type":"struct","fields":[)"
       R"({"id":1,"value":{"type":"list","elemType":"i32","values":[)" +
           fifteenJson +
           "]}},"
           R"({"id":2,"value":{"type":"map","keyType":"string","valueType":"string","entries":[)"
           R"([{"type":"string","value":"a"},{"type":"string","value":"1"}],)"
           R"([{"type":"string","value":"b"},{"type":"string","value":""}]]}},)"
           R"({"id":3,"value":{"type":"set","elemType":"bool","values":[{"type":"bool","value":true},{"type":"bool","value":false}]}},)"
           R"({"id":4,"value":{"type":"list","elemType":"double","values":[{"type":"double","value":3.25}]}},)"
           R"({"id":5,"value":{"type":"map","keyType":"i32","valueType":"list","entries":[)"
           R"([{"type":"i32","value":7},{"type":"list","elemType":"string","values":[{"type":"string","hex":"00ff"}]}]]}},)"
           R"({"id":6,"value":{"type":"list","elemType":"struct","values":[{"type":"struct","fields":[]}]}}]})",
       structOf({{1, fifteen},
                 {2, mapOf(T_STRING, T_STRING, {{text("a"), text("1")}, {text("b"), text("")}})},
                 {3, listOf(T_SET, T_BOOL, {scalar(T_BOOL, 1), scalar(T_BOOL, 0)})},
                 {4, listOf(T_LIST, T_DOUBLE, {real(T_DOUBLE, 3.25)})},
                 {5, mapOf(T_I32, T_LIST,
                           {{i32(7), listOf(T_LIST, T_STRING, {text(std::string("\0\xff", 2))})}})},
                 {6, listOf(T_LIST, T_STRUCT, {structOf({})})}})},
  };
}

template <class Writer>
Bytes writeValue(const Value& value) {
  return test::written<Writer>([&](Writer& w) { test::writeValue(w, value); });
}

template <class Reader>
Value readValue(const Bytes& bytes) {
  // The reader is given a bare pointer, so `input` has to stay alive until reading is over.
  auto input = test::oneBuffer(bytes);
  Reader reader;
  reader.setInput(input.get());
  Value value = test::readValue(reader, T_STRUCT);
  // Leftover bytes mean that the two sides disagree about where the struct ends, even if the value
  // looks right. This is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_EQ(bytes.size(), reader.getCursorPosition());
  return value;
}

template <class Writer, class Reader>
void crossCheck(const std::string& protocolName) {
  // GTEST_SKIP returns only from this function, which is enough because the calling tests do
  // nothing after it.
  if (!codecAvailable()) {
    GTEST_SKIP() << "node or the simulated headset's codec is missing";
  }
  for (const auto& c : crossCases()) {
    SCOPED_TRACE(std::string(c.name) + " / " + protocolName);
    // Both writers give the same bytes.
    std::string theirs = runCodec("encode --protocol " + protocolName, c.json);
    Bytes ours = writeValue<Writer>(c.value);
    // A mismatch does not stop the loop, so the two reads below still show whether either side can
    // decode the other's bytes.
    EXPECT_EQ(theirs, toHex(ours));
    // Our reader reads their bytes.
    EXPECT_TRUE(readValue<Reader>(fromHex(theirs)) == c.value);
    // Their reader reads our bytes.
    EXPECT_EQ(c.json, runCodec("decode --protocol " + protocolName, toHex(ours)));
  }
}

TEST(CrossCheckTest, Compact) {
  crossCheck<CompactProtocolWriter, CompactProtocolReader>("compact");
}

TEST(CrossCheckTest, Binary) { crossCheck<BinaryProtocolWriter, BinaryProtocolReader>("binary"); }

// The sequence id -1 sets all 32 bits, so a decoder that took them as unsigned would print
// 4294967295 and fail the text comparison.
TEST(CrossCheckTest, MessageEnvelopes) {
  if (!codecAvailable()) {
    GTEST_SKIP() << "node or the simulated headset's codec is missing";
  }
  const std::string json =
      R"({"name":"heartbeat","type":1,"seqId":-1,"body":{"type":"struct","fields":[]}})";
  for (const char* protocolName : {"compact", "binary"}) {
    bool compact = std::string(protocolName) == "compact";
    Bytes ours = compact ? test::written<CompactProtocolWriter>([](auto& w) {
      w.writeMessageBegin("heartbeat", T_CALL, -1);
      w.writeStructBegin("args");
      w.writeFieldStop();
      w.writeStructEnd();
      w.writeMessageEnd();
    })
                         : test::written<BinaryProtocolWriter>([](auto& w) {
                             w.writeMessageBegin("heartbeat", T_CALL, -1);
                             // An empty struct is a lone stop byte in both protocols, so these two
                             // calls already give the whole binary message.
                             w.writeFieldStop();
                           });
    EXPECT_EQ(runCodec(std::string("encode --message --protocol ") + protocolName, json),
              toHex(ours));
    EXPECT_EQ(json,
              runCodec(std::string("decode --message --protocol ") + protocolName, toHex(ours)));
  }
}

}  // namespace
}  // namespace apache::thrift
