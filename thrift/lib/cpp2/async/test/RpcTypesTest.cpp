/*
 * Checks how a serialized body is turned into a legacy message, with a protocol envelope in front,
 * and back into a bare struct. Fixed byte strings give the expected envelopes, and the cases build
 * requests and responses in Compact and Binary, then remove, renumber or omit the envelope. Others
 * cover where the envelope is stored, which conversions abort, and how compressed payloads are
 * restored or rejected.
 */
#include "thrift/lib/cpp2/async/RpcTypes.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift {
namespace {

using corval::IOBuf;

// The length is passed because the last byte is zero, which would end a C string.
std::unique_ptr<IOBuf> body3() { return IOBuf::copyBuffer("\x15\x02\x00", 3); }

// Both envelopes contain zero bytes, so explicit lengths are needed. The Binary one has 4 bytes of
// version and type, 4 of name length, 4 of name and 4 of sequence id, 16 in all.
const std::string kCompactPing = std::string("\x82\x42\x00\x04ping", 8);
const std::string kBinaryPing =
    std::string("\x80\x01\x00\x02\x00\x00\x00\x04ping\x00\x00\x00\x00", 16);

TEST(RpcTypesTest, RocketResponsesBecomeLegacyReplies) {
  LegacySerializedResponse compact(T_COMPACT_PROTOCOL, "ping", body3());
  EXPECT_EQ(compact.buffer->toString(), kCompactPing + "\x15\x02" + std::string(1, '\0'));
  EXPECT_EQ(compact.buffer->countChainElements(), 2U);
  LegacySerializedResponse binary(T_BINARY_PROTOCOL, "ping", body3());
  EXPECT_EQ(binary.buffer->toString(), kBinaryPing + "\x15\x02" + std::string(1, '\0'));
}

TEST(RpcTypesTest, EnvelopeGoesIntoUnsharedHeadroom) {
  auto body = IOBuf::create(64);
  // The 32 bytes in front leave room for the 8-byte Compact envelope, so it can go into the same
  // storage; the unchanged buffer() address below proves that.
  body->advance(32);
  std::memcpy(body->writableTail(), "\x15\x02\x00", 3);
  body->append(3);
  const std::uint8_t* storage = body->buffer();
  LegacySerializedResponse response(T_COMPACT_PROTOCOL, "ping", std::move(body));
  EXPECT_FALSE(response.buffer->isChained());
  EXPECT_EQ(response.buffer->buffer(), storage);
  EXPECT_EQ(response.buffer->toString(), kCompactPing + "\x15\x02" + std::string(1, '\0'));

  // A shared body is left alone: the envelope is chained in front.
  auto shared = IOBuf::create(64);
  shared->advance(32);
  shared->append(3);
  auto other = shared->clone();
  // The Binary envelope needs 16 bytes and 32 are free, so it is the live clone in other, not lack
  // of space, that forces a chain.
  LegacySerializedRequest request(T_BINARY_PROTOCOL, 5, "ping", std::move(shared));
  EXPECT_TRUE(request.buffer->isChained());
}

TEST(RpcTypesTest, RequestsAndExceptionMessages) {
  LegacySerializedRequest request(T_COMPACT_PROTOCOL, "go", IOBuf::create(0));
  EXPECT_EQ(request.buffer->toString(), std::string("\x82\x22\x00\x02go", 6));
  TApplicationException error(TApplicationException::UNKNOWN_METHOD, "nope");
  LegacySerializedResponse exception(T_COMPACT_PROTOCOL, "go", error);
  ASSERT_NE(exception.buffer, nullptr);
  // The message header has to be read first, because the exception record follows it in the same
  // buffer.
  CompactProtocolReader reader;
  reader.setInput(exception.buffer.get());
  std::string name;
  MessageType type;
  std::int32_t seqid;
  reader.readMessageBegin(name, type, seqid);
  EXPECT_EQ(type, protocol::T_EXCEPTION);
  EXPECT_EQ(name, "go");
  TApplicationException back;
  back.readCompact(reader);
  EXPECT_EQ(back.getMessage(), "nope");
  EXPECT_EQ(serializeEnvelope(T_BINARY_PROTOCOL, protocol::T_REPLY, 0, "ping")->toString(),
            kBinaryPing);
}

TEST(RpcTypesTest, ExtractResponsePayload) {
  for (std::uint16_t protocolId : {T_COMPACT_PROTOCOL, T_BINARY_PROTOCOL}) {
    auto make = [&] { return LegacySerializedResponse(protocolId, "ping", body3()); };
    auto [type, bare] = extractResponsePayload(make(), false, protocolId, 7);
    EXPECT_EQ(type, protocol::T_REPLY);
    EXPECT_EQ(bare.buffer->toString(), std::string("\x15\x02\x00", 3));

    // With the flag set the envelope stays and gets the new sequence id 7. Id 0 below leaves the
    // bytes as they were.
    auto [type7, with7] = extractResponsePayload(make(), true, protocolId, 7);
    EXPECT_EQ(with7.buffer->toString(),
              LegacySerializedResponse(protocolId, 7, "ping", body3()).buffer->toString());

    std::string original = make().buffer->toString();
    auto [type0, same] = extractResponsePayload(make(), true, protocolId, 0);
    EXPECT_EQ(same.buffer->toString(), original);
  }
  auto [type, empty] = extractResponsePayload(LegacySerializedResponse(IOBuf::create(0)), false,
                                              T_COMPACT_PROTOCOL, 1);
  EXPECT_EQ(empty.buffer->computeChainDataLength(), 0U);
  // Id 9 is neither of the two protocols, so the bytes come back unchanged.
  auto [type9, passed] =
      extractResponsePayload(LegacySerializedResponse(IOBuf::copyBuffer("abc", 3)), false, 9, 1);
  EXPECT_EQ(passed.buffer->toString(), "abc");
}

TEST(RpcTypesTest, WrapAndPassPayloads) {
  auto wrapped =
      wrapResponsePayload(body3(), true, T_COMPACT_PROTOCOL, 0, protocol::T_REPLY, "ping");
  EXPECT_EQ(wrapped.buffer->toString(), kCompactPing + "\x15\x02" + std::string(1, '\0'));
  auto bare = wrapResponsePayload(body3(), false, T_COMPACT_PROTOCOL, 0, protocol::T_REPLY, "ping");
  EXPECT_EQ(bare.buffer->computeChainDataLength(), 3U);
  EXPECT_EQ(passResponsePayload(body3(), false).buffer->computeChainDataLength(), 3U);
  // A death test runs its statement in a child process, so the abort does not end the test run.
  EXPECT_DEATH(passResponsePayload(body3(), true), "Unsupported conversion to legacy response");
  EXPECT_DEATH(serializeEnvelope(1, protocol::T_CALL, 0, "x"), "Unsupported protocolId: 1");
}

TEST(RpcTypesTest, TransformAndCompressedRequests) {
  ResponsePayload payload{IOBuf::copyBuffer(std::string(2000, 'z'))};
  std::vector<std::uint16_t> ids{1};
  transformPayload(payload, ids, 0);
  EXPECT_LT(payload.buffer->computeChainDataLength(), 2000U);

  CompressedRequestBuffer compressed{std::move(payload.buffer), 1};
  // Cloned before either is unpacked: both must give the full text, so unpacking one must not use
  // up the other.
  CompressedRequestBuffer copy = compressed.clone();
  EXPECT_EQ(copy.uncompress()->toString(), std::string(2000, 'z'));
  EXPECT_EQ(compressed.uncompress()->toString(), std::string(2000, 'z'));

  CompressedRequestBuffer corrupt{IOBuf::copyBuffer("junk", 4), 1};
  try {
    corrupt.uncompress();
    FAIL();
  } catch (const TApplicationException& ex) {
    EXPECT_EQ(ex.getType(), TApplicationException::INVALID_TRANSFORM);
    // A result of 0 from rfind with start 0 means the message begins with this prefix; the text
    // after it is left open.
    EXPECT_EQ(ex.getMessage().rfind("decompression failure: ", 0), 0U);
  }
}

}  // namespace
}  // namespace apache::thrift
