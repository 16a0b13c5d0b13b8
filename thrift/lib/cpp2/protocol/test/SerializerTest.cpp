/*
 * Compares serialized application errors byte by byte with encodings written out by hand, in
 * Binary and in Compact, first as a bare struct and then inside a message envelope. Errors are
 * also read back through the record readers, which must pass over fields they do not know and keep
 * the old values of fields that are missing. An unknown protocol must give a null result and one
 * log line, which a log sink counts. The last tests cover the base64 helpers: the published
 * vectors, round trips and lenient decoding.
 */
#include <cstdint>
#include <string>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "thrift/lib/cpp2/protocol/Base64.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/Serializer.h"
#include "thrift/lib/cpp2/protocol/test/ProtocolTestUtil.h"

namespace apache::thrift {
namespace {

using test::Bytes;
using test::hex;

// Puts the characters of a text between two byte lists, so expected encodings stay readable.
// {0x18, 0x03}, "abc" and {0x15, 0x02, 0x00} give 18 03 61 62 63 15 02 00.
Bytes withText(Bytes prefix, const std::string& text, Bytes suffix) {
  prefix.insert(prefix.end(), text.begin(), text.end());
  prefix.insert(prefix.end(), suffix.begin(), suffix.end());
  return prefix;
}

// Field 1 is the message and field 2 the type as an i32. Compact writes integers in zigzag form,
// so type 1 appears there as 0x02 and in Binary as 00 00 00 01.
TEST(SerializerTest, ErrorStructInBothEncodings) {
  TApplicationException e(TApplicationException::UNKNOWN_METHOD, "abc");
  auto binary = serializeErrorStruct(T_BINARY_PROTOCOL, e);
  ASSERT_TRUE(binary);
  EXPECT_EQ(hex(withText({0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03}, "abc",
                         {0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00})),
            hex(test::chainBytes(binary.get())));
  auto compact = serializeErrorStruct(T_COMPACT_PROTOCOL, e);
  ASSERT_TRUE(compact);
  EXPECT_EQ(hex(withText({0x18, 0x03}, "abc", {0x15, 0x02, 0x00})),
            hex(test::chainBytes(compact.get())));

  // An empty message is still written as a field of length 0 and not left out.
  TApplicationException empty(TApplicationException::TIMEOUT, "");
  EXPECT_EQ(hex({0x0B, 0, 1, 0, 0, 0, 0, 0x08, 0, 2, 0, 0, 0, 12, 0x00}),
            hex(test::chainBytes(serializeErrorStruct(T_BINARY_PROTOCOL, empty).get())));
}

// In the Compact envelope 0x82 is the protocol id and 0x62 joins message type 3 (the top three
// bits) with version 2. The sequence id 5 and the name length follow as plain varints. Binary puts
// version and type into one word, 80 01 00 03, and the sequence id after the name.
TEST(SerializerTest, ErrorMessageHasTheExceptionEnvelope) {
  TApplicationException e(TApplicationException::INTERNAL_ERROR, "x");
  auto compact = serializeError(T_COMPACT_PROTOCOL, e, "ping", 5);
  EXPECT_EQ(hex(withText({0x82, 0x62, 0x05, 0x04}, "ping", {0x18, 0x01, 'x', 0x15, 0x0C, 0x00})),
            hex(test::chainBytes(compact.get())));
  auto binary = serializeError(T_BINARY_PROTOCOL, e, "ping", 5);
  EXPECT_EQ(hex(withText({0x80, 0x01, 0x00, 0x03, 0, 0, 0, 4}, "ping",
                         {0, 0, 0, 5, 0x0B, 0, 1, 0, 0, 0, 1, 'x', 0x08, 0, 2, 0, 0, 0, 6, 0})),
            hex(test::chainBytes(binary.get())));

  CompactProtocolReader reader;
  reader.setInput(compact.get());
  std::string name;
  protocol::TMessageType type;
  std::int32_t seqid;
  reader.readMessageBegin(name, type, seqid);
  EXPECT_EQ(protocol::T_EXCEPTION, type);
  TApplicationException read;
  // The returned count covers only the struct (18 01 'x' 15 0C 00), not the envelope already
  // consumed by readMessageBegin.
  EXPECT_EQ(6u, read.readCompact(reader));
  EXPECT_EQ(TApplicationException::INTERNAL_ERROR, read.getType());
  EXPECT_EQ("x", read.getMessage());
}

// Counts only ERROR lines with exactly this text, so other log output does not disturb the test.
// The message is built from pointer and length because glog does not promise a terminating zero.
class CountingSink : public google::LogSink {
 public:
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t length) override {
    if (severity == google::GLOG_ERROR &&
        std::string(message, length) == "Invalid protocol from client") {
      ++count;
    }
  }
  int count = 0;
};

TEST(SerializerTest, UnknownProtocolIsLoggedAndGivesNothing) {
  CountingSink sink;
  google::AddLogSink(&sink);
  TApplicationException e("m");
  EXPECT_EQ(nullptr, serializeErrorStruct(1, e));
  EXPECT_EQ(1, sink.count);
  EXPECT_EQ(nullptr, serializeError(3, e, "m", 1));
  // One more line, not two: serializeError must not report the same unknown protocol twice.
  EXPECT_EQ(2, sink.count);
  // glog keeps the raw pointer, so the sink has to be removed before it goes out of scope.
  google::RemoveLogSink(&sink);
}

// Reads one record from single-byte buffers into an exception that already has a type and a
// message. A caller can thus tell a field that was read from one that was left alone.
template <class Reader>
TApplicationException readRecord(const Bytes& bytes, std::uint32_t& consumed) {
  auto input = test::byteBuffers(bytes);
  Reader reader;
  reader.setInput(input.get());
  TApplicationException e(TApplicationException::LOADSHEDDING, "initial");
  if constexpr (std::is_same_v<Reader, CompactProtocolReader>) {
    consumed = e.readCompact(reader);
  } else {
    consumed = e.readBinary(reader);
  }
  return e;
}

// Compact: 0x38 is field 3, a string. 0x05 0x02 names field 1 in the long form, since the id goes
// backwards, and its type is i32 where a string is expected. 0x15 steps on to field 2, whose 0x0E
// is 7 in zigzag form.
TEST(SerializerTest, RecordReadersSkipUnknownAndMistypedFields) {
  std::uint32_t consumed = 0;
  // Field 3 (string), field 1 as i32 (mistyped), then field 2.
  Bytes compact = {0x38, 0x01, 'z', 0x05, 0x02, 0x0E, 0x15, 0x0E, 0x00};
  auto e = readRecord<CompactProtocolReader>(compact, consumed);
  EXPECT_EQ(compact.size(), consumed);
  EXPECT_EQ("initial", e.getMessage());
  EXPECT_EQ(TApplicationException::PROTOCOL_ERROR, e.getType());

  // Field 1 comes twice, first as an i32 and then as the string "ok". The wrong one must be
  // skipped without spoiling the right one. Field 2 is missing, so the type keeps its initial
  // value.
  Bytes binary = {0x0B, 0, 3,    0, 0, 0, 1, 'z', 0x08, 0,   1,   0,   0,
                  0,    9, 0x0B, 0, 1, 0, 0, 0,   2,    'o', 'k', 0x00};
  auto b = readRecord<BinaryProtocolReader>(binary, consumed);
  EXPECT_EQ(binary.size(), consumed);
  EXPECT_EQ("ok", b.getMessage());
  EXPECT_EQ(TApplicationException::LOADSHEDDING, b.getType());
}

TEST(Base64Test, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    std::string plain(c.plain);
    EXPECT_EQ(c.encoded, base64Encode(corval::ByteRange(
                             reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())));
    auto decoded = base64Decode(c.encoded);
    EXPECT_EQ(plain, decoded->toString()) << c.encoded;
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  Bytes all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
  }
  // Steps of 37 leave the remainders 0, 1 and 2 modulo 3 in turn, so each kind of padding is met.
  // Every started group of three bytes gives four characters: 37 bytes make 13 groups and 52
  // characters.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::string text = base64Encode(corval::ByteRange(all.data(), n));
    EXPECT_EQ(4 * ((n + 2) / 3), text.size());
    EXPECT_EQ(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)),
              test::chainBytes(base64Decode(text).get()));
  }
  // These bytes split into the six-bit values 62, 63, 62, 63, the two places where the standard
  // alphabet differs from the URL variant.
  EXPECT_EQ("+/+/", base64Encode(corval::ByteRange(Bytes{0xFB, 0xFF, 0xBF}.data(), 3)));
}

// Only the characters before the padding count. Two of them carry 12 bits and give one byte, while
// a single one has 6 bits and gives none.
TEST(Base64Test, DecodingIgnoresHowManyPadsFollow) {
  for (const char* text : {"Zg==", "Zg=", "Zg", "Zg======"}) {
    EXPECT_EQ("f", base64Decode(text)->toString()) << text;
  }
  EXPECT_EQ("", base64Decode("Z")->toString());
  EXPECT_EQ("", base64Decode("====")->toString());
  // Characters outside the alphabet are not validated: no failure, some bytes.
  EXPECT_EQ(3u, base64Decode("*#!?")->computeChainDataLength());
}

}  // namespace
}  // namespace apache::thrift
