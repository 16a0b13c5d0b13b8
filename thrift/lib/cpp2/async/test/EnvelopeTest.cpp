/*
 * Checks that a message envelope put in front of a body can be taken off again, and what happens
 * when it cannot. stripEnvelope answers an unreadable chain with an empty result, while
 * initFromEnvelopedReply turns the same failure into a serialized TApplicationException that the
 * caller can decode like a reply.
 */
#include "thrift/lib/cpp2/async/Envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/RpcTypes.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift {
namespace {

using corval::IOBuf;

// The explicit length keeps the trailing zero byte, which a string made from the literal alone
// would lose.
const std::string kBody("\x15\x02\x00", 3);

TEST(EnvelopeTest, StripsBothProtocols) {
  for (std::uint16_t protocolId :
       {std::uint16_t{T_COMPACT_PROTOCOL}, std::uint16_t{T_BINARY_PROTOCOL}}) {
    auto chain = writeEnvelope(protocolId, protocol::T_REPLY, 7, "subscribeToVideo",
                               IOBuf::copyBuffer(kBody));
    auto stripped = stripEnvelope(std::move(chain));
    ASSERT_TRUE(stripped) << protocolId;
    EXPECT_EQ(stripped->first.protocolId, protocolId);
    EXPECT_EQ(stripped->first.methodName, "subscribeToVideo");
    EXPECT_EQ(stripped->first.messageType, protocol::T_REPLY);
    EXPECT_EQ(stripped->first.seqId, 7);
    EXPECT_EQ(stripped->second->toString(), kBody);
  }
}

TEST(EnvelopeTest, EmptyFirstBufferIsSkipped) {
  auto chain = IOBuf::create(0);
  // Called on the head, prependChain adds at the tail of the circular chain, so the empty buffer
  // stays first and the protocol has to be detected from a later one.
  chain->prependChain(writeEnvelope(T_COMPACT_PROTOCOL, protocol::T_EXCEPTION, 0, "heartbeat",
                                    IOBuf::copyBuffer(kBody)));
  auto stripped = stripEnvelope(std::move(chain));
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->first.messageType, protocol::T_EXCEPTION);
  EXPECT_EQ(stripped->second->toString(), kBody);
}

TEST(EnvelopeTest, UnreadableEnvelopesYieldNothing) {
  const std::string cases[] = {
      std::string(),                         // empty
      std::string("\x81\x00", 2),            // unknown protocol
      std::string("\x82\x41\x00\x05hb", 6),  // name cut short
      kBody,                                 // no envelope at all
  };
  for (const std::string& bytes : cases) {
    EXPECT_FALSE(stripEnvelope(IOBuf::copyBuffer(bytes)));
  }
  // A null chain is accepted and gives the same empty result as an unreadable one.
  EXPECT_FALSE(stripEnvelope(nullptr));
}

TEST(EnvelopeTest, UnreadableEnvelopeBecomesAProtocolErrorReply) {
  for (std::uint16_t start : {EnvelopedReply::kNoProtocol, std::uint16_t{T_BINARY_PROTOCOL}}) {
    EnvelopedReply reply;
    reply.protocolId = start;
    initFromEnvelopedReply(reply, IOBuf::copyBuffer(std::string("\x81\x01", 2)));
    // A protocol set beforehand is kept for the error; with kNoProtocol the error falls back to
    // Compact.
    const std::uint16_t expected =
        start == T_BINARY_PROTOCOL ? T_BINARY_PROTOCOL : T_COMPACT_PROTOCOL;
    EXPECT_EQ(reply.protocolId, expected);
    EXPECT_EQ(reply.messageType, protocol::T_EXCEPTION);
    TApplicationException error;
    // The error must be read with the protocol the reply names, as the two encodings are not
    // interchangeable.
    if (expected == T_COMPACT_PROTOCOL) {
      CompactProtocolReader reader;
      reader.setInput(reply.buffer.get());
      error.readCompact(reader);
    } else {
      BinaryProtocolReader reader;
      reader.setInput(reply.buffer.get());
      error.readBinary(reader);
    }
    EXPECT_EQ(error.getType(), TApplicationException::PROTOCOL_ERROR);
    EXPECT_EQ(error.getMessage(), "Invalid message envelope!");
  }
}

TEST(EnvelopeTest, NullChainLeavesTheReplyAlone) {
  EnvelopedReply reply;
  // Null is not treated as a bad envelope: no error reply is made, and the protocol stays unset.
  initFromEnvelopedReply(reply, nullptr);
  EXPECT_EQ(reply.protocolId, EnvelopedReply::kNoProtocol);
  EXPECT_EQ(reply.buffer, nullptr);
}

}  // namespace
}  // namespace apache::thrift
