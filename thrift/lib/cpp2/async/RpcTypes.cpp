/*
 * Puts message envelopes in front of serialized bodies, strips or replaces them on responses, and
 * converts payloads through transforms and decompression. Both writing paths size the envelope
 * first and then let the protocol's own writer produce it. Reading runs the matching protocol
 * reader over the message and uses its cursor position as the envelope length. Buffers are passed
 * by unique_ptr, so a body handed in belongs to the result afterwards.
 */
#include "thrift/lib/cpp2/async/RpcTypes.h"

#include <cstring>
#include <string>

#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/io/Cursor.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/Serializer.h"

namespace apache::thrift {

namespace {

constexpr std::size_t kEnvelopeGrowth = 16320;

// Returns an upper bound for the envelope size, not the exact size. Binary needs 4 bytes each for
// version and type, name length and sequence id, so "ping" gives 4 + 12 = 16. Compact needs 2
// fixed bytes and two varints of at most 5 bytes each, which stays below the 15 allowed here.
std::size_t envelopeReserve(std::uint16_t protocolId, std::string_view methodName) {
  switch (protocolId) {
    case T_COMPACT_PROTOCOL:
      return methodName.size() + 15;
    case T_BINARY_PROTOCOL:
      return methodName.size() + 12;
    default:
      // LOG(FATAL) ends the process, which is why this branch has no return value.
      LOG(FATAL) << "Unsupported protocolId: " << protocolId;
  }
}

// Appends the envelope to `queue`; returns its length.
std::size_t appendEnvelope(corval::IOBufQueue& queue, std::uint16_t protocolId,
                           MessageType messageType, std::int32_t seqId,
                           std::string_view methodName) {
  if (protocolId == T_COMPACT_PROTOCOL) {
    CompactProtocolWriter writer;
    writer.setOutput(&queue, kEnvelopeGrowth);
    return writer.writeMessageBegin(methodName, messageType, seqId);
  }
  if (protocolId == T_BINARY_PROTOCOL) {
    BinaryProtocolWriter writer;
    writer.setOutput(&queue, kEnvelopeGrowth);
    return writer.writeMessageBegin(methodName, messageType, seqId);
  }
  LOG(FATAL) << "Unsupported protocolId: " << protocolId;
}

}  // namespace

std::unique_ptr<corval::IOBuf> serializeEnvelope(std::uint16_t protocolId, MessageType messageType,
                                                 std::int32_t seqId, std::string_view methodName) {
  std::size_t reserve = envelopeReserve(protocolId, methodName);
  corval::IOBufQueue queue;
  // Room for the whole envelope is supplied up front, so the writer can fill this one buffer
  // without growing the queue.
  queue.append(corval::IOBuf::create(reserve));
  appendEnvelope(queue, protocolId, messageType, seqId, methodName);
  return queue.move();
}

std::unique_ptr<corval::IOBuf> writeEnvelope(std::uint16_t protocolId, MessageType messageType,
                                             std::int32_t seqId, std::string_view methodName,
                                             std::unique_ptr<corval::IOBuf> body) {
  std::size_t reserve = envelopeReserve(protocolId, methodName);
  // All four conditions protect the in-place rewrite: a chained body has bytes in other buffers,
  // too little headroom would let the envelope overwrite the body, and writing into shared storage
  // would change what other holders see.
  if (body && !body->isChained() && body->headroom() >= reserve && !body->isSharedOne()) {
    // In place: the envelope goes to the start of the storage (it cannot
    // reach the body, which lies at least `reserve` bytes in), then the
    // body moves down behind it.
    const std::uint8_t* bodyStart = body->data();
    // Start and length must be saved before clear(), which drops the length to 0 and moves the
    // data pointer back to the start of the storage. The body bytes themselves stay where they
    // were.
    std::size_t bodyLength = body->length();
    body->clear();
    corval::IOBufQueue queue;
    queue.append(std::move(body));
    std::size_t envelopeLength = appendEnvelope(queue, protocolId, messageType, seqId, methodName);
    std::unique_ptr<corval::IOBuf> result = queue.move();
    // The ranges can overlap when the body is longer than the gap it moves across, so this must be
    // memmove. With 64 bytes of headroom, a 16-byte envelope and a 100-byte body, bytes 64 to 163
    // move to 16 to 115.
    std::memmove(result->writableTail(), bodyStart, bodyLength);
    result->append(bodyLength);
    CHECK_EQ(result->length(), envelopeLength + bodyLength);
    return result;
  }
  std::unique_ptr<corval::IOBuf> envelope =
      serializeEnvelope(protocolId, messageType, seqId, methodName);
  if (body) {
    // The chain is circular, so prepending to its head places the body after the envelope.
    envelope->prependChain(std::move(body));
  }
  return envelope;
}

LegacySerializedResponse::LegacySerializedResponse(std::uint16_t protocolId,
                                                   std::string_view methodName,
                                                   const TApplicationException& exception)
    : buffer(serializeError(protocolId, exception, methodName, 0)) {}

// Without an envelope the protocol id, sequence id, message type and name are ignored, and a null
// body stays null.
ResponsePayload wrapResponsePayload(std::unique_ptr<corval::IOBuf> body, bool includeEnvelope,
                                    std::uint16_t protocolId, std::int32_t seqId,
                                    MessageType messageType, std::string_view methodName) {
  if (includeEnvelope) {
    return ResponsePayload{
        writeEnvelope(protocolId, messageType, seqId, methodName, std::move(body))};
  }
  return ResponsePayload{std::move(body)};
}

ResponsePayload passResponsePayload(std::unique_ptr<corval::IOBuf> body, bool includeEnvelope) {
  LOG_IF(FATAL, includeEnvelope) << "Unsupported conversion to legacy response";
  return ResponsePayload{std::move(body)};
}

// Parses the old envelope for its length, type and method name, then chooses between three
// results: the untouched message, the bare body, or the body behind a new envelope that reuses the
// old name and type.
std::pair<MessageType, ResponsePayload> extractResponsePayload(LegacySerializedResponse response,
                                                               bool includeEnvelope,
                                                               std::uint16_t protocolId,
                                                               std::int32_t seqId) {
  std::unique_ptr<corval::IOBuf> buffer = std::move(response.buffer);
  std::string methodName;
  MessageType messageType = protocol::T_REPLY;
  std::int32_t oldSeqId = 0;
  std::size_t envelopeLength = 0;
  // Gives the reader a valid, empty input when the response has no buffer.
  corval::IOBuf empty;
  const corval::IOBuf* input = buffer ? buffer.get() : &empty;
  try {
    if (protocolId == T_COMPACT_PROTOCOL) {
      CompactProtocolReader reader;
      reader.setInput(input);
      reader.readMessageBegin(methodName, messageType, oldSeqId);
      envelopeLength = reader.getCursorPosition();
    } else if (protocolId == T_BINARY_PROTOCOL) {
      BinaryProtocolReader reader;
      reader.setInput(input);
      reader.readMessageBegin(methodName, messageType, oldSeqId);
      envelopeLength = reader.getCursorPosition();
    } else {
      LOG(ERROR) << "invalid protocolId: " << protocolId;
    }
  } catch (const std::exception& ex) {
    LOG(ERROR) << "Failed to parse header. Invalid message: " << ex.what();
    // A length of 0 makes the later trim remove nothing, so an unreadable message is passed on
    // whole.
    envelopeLength = 0;
  }
  // This test follows the parsing because the message type must be returned even when the bytes do
  // not change.
  if (seqId == 0 && includeEnvelope) {
    return {messageType, ResponsePayload{std::move(buffer)}};
  }
  corval::IOBufQueue rest;
  if (buffer) {
    rest.append(std::move(buffer));
  }
  // Trimming through a queue also works when the envelope spans several buffers of a chain.
  rest.trimStart(envelopeLength);
  std::unique_ptr<corval::IOBuf> body = rest.move();
  // An emptied queue yields null, so callers get a zero-length buffer from here on instead.
  if (!body) {
    body = corval::IOBuf::create(0);
  }
  if (!includeEnvelope) {
    return {messageType, ResponsePayload{std::move(body)}};
  }
  // The reading step only logged an unknown protocol id; appendEnvelope would end the process on
  // it, so the body is returned before that call.
  if (protocolId != T_COMPACT_PROTOCOL && protocolId != T_BINARY_PROTOCOL) {
    LOG(ERROR) << "invalid protocolId: " << protocolId;
    return {messageType, ResponsePayload{std::move(body)}};
  }
  corval::IOBufQueue out;
  try {
    appendEnvelope(out, protocolId, messageType, seqId, methodName);
  } catch (const std::exception&) {
    LOG(ERROR) << "Failed to write header.";
  }
  out.append(std::move(body));
  return {messageType, ResponsePayload{out.move()}};
}

// The list of transforms is passed by non-const reference, so THeader::transform may change it for
// the caller.
void transformPayload(ResponsePayload& payload, std::vector<std::uint16_t>& writeTransforms,
                      std::size_t minCompressBytes) {
  payload.buffer =
      transport::THeader::transform(std::move(payload.buffer), writeTransforms, minCompressBytes);
}

// For a compressed request the buffer is dropped on success and on failure alike, so a caller
// cannot retry after the exception. Codec errors of any std::exception type reach the caller as
// one TApplicationException.
std::unique_ptr<corval::IOBuf> CompressedRequestBuffer::uncompress() {
  if (compression == 0) {
    return std::move(buffer);
  }
  // The payload decompression of the Rocket transport: zlib for 1, Zstandard
  // for every other algorithm, no length hint.
  try {
    auto codec = corval::io::getCodec(
        compression == 1 ? corval::io::CodecType::zlib : corval::io::CodecType::zstd,
        corval::io::kLevelDefault);
    corval::IOBuf empty;
    std::unique_ptr<corval::IOBuf> plain = codec->uncompress(buffer ? buffer.get() : &empty);
    buffer.reset();
    return plain;
  } catch (const std::exception& ex) {
    buffer.reset();
    throw TApplicationException(TApplicationException::INVALID_TRANSFORM,
                                fmt::format("decompression failure: {}", ex.what()));
  }
}

// A null buffer stays null in the copy, and the algorithm goes along because the shared bytes are
// still compressed.
CompressedRequestBuffer CompressedRequestBuffer::clone() const {
  return CompressedRequestBuffer{buffer ? buffer->clone() : nullptr, compression};
}

}  // namespace apache::thrift
