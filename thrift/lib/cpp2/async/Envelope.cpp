/*
 * Splits a legacy reply into its envelope fields and the result record behind them. stripEnvelope
 * picks the reader from the first byte, lets it parse the header and cuts off as many bytes as it
 * read. initFromEnvelopedReply copies protocol and message type into the reply or, when parsing
 * yields nothing, builds a serialized exception in their place. The input chain is used up on
 * success and failure alike.
 */
#include "thrift/lib/cpp2/async/Envelope.h"

#include <exception>

#include <glog/logging.h>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/Thrift.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/Serializer.h"

namespace apache::thrift {

namespace {

constexpr std::uint8_t kCompactFirstByte = 0x82;
constexpr std::uint8_t kBinaryFirstByte = 0x80;

// Fills `envelope` except for protocolId, which the caller sets, and returns the envelope's length
// in bytes. The chain is only read here; trimming is left to stripEnvelope.
template <class Reader>
std::size_t readEnvelope(const corval::IOBuf& chain, MessageEnvelope& envelope) {
  Reader reader;
  reader.setInput(&chain);
  TMessageType messageType = protocol::T_CALL;
  reader.readMessageBegin(envelope.methodName, messageType, envelope.seqId);
  envelope.messageType = static_cast<std::int32_t>(messageType);
  return reader.getCursorPosition();
}

}  // namespace

std::optional<std::pair<MessageEnvelope, std::unique_ptr<corval::IOBuf>>> stripEnvelope(
    std::unique_ptr<corval::IOBuf> chain) {
  corval::IOBufQueue queue;
  if (chain) {
    queue.append(std::move(chain));
  }
  // Drop empty buffers in front (the queue skips them when appending).
  std::unique_ptr<corval::IOBuf> data = queue.move();
  if (!data || data->computeChainDataLength() == 0) {
    LOG(ERROR) << "Payload is empty";
    return std::nullopt;
  }
  // The length check above guarantees a non-empty buffer, so this loop stops before the chain runs
  // out and data()[0] below is valid.
  while (data->length() == 0) {
    data = data->pop();
  }
  MessageEnvelope envelope;
  std::size_t length = 0;
  try {
    switch (data->data()[0]) {
      case kCompactFirstByte:
        envelope.protocolId = T_COMPACT_PROTOCOL;
        length = readEnvelope<CompactProtocolReader>(*data, envelope);
        break;
      case kBinaryFirstByte:
        envelope.protocolId = T_BINARY_PROTOCOL;
        length = readEnvelope<BinaryProtocolReader>(*data, envelope);
        break;
      default:
        LOG(ERROR) << "Unknown protocol: " << static_cast<int>(data->data()[0]);
        return std::nullopt;
    }
  } catch (const TException& ex) {
    LOG(ERROR) << "Invalid envelope: " << ex.what();
    return std::nullopt;
  } catch (const std::out_of_range& ex) {
    // The cursor's underflow: an envelope cut short.
    LOG(ERROR) << "Invalid envelope: " << ex.what();
    return std::nullopt;
  }
  // A strict Binary envelope naming "ping" takes 4 (version and type) + 4 (name length) + 4 (name)
  // + 4 (sequence id) = 16 bytes, so 16 are trimmed.
  queue.append(std::move(data));
  queue.trimStart(length);
  std::unique_ptr<corval::IOBuf> rest = queue.move();
  // An envelope with nothing behind it still yields a non-null, empty buffer, so a null
  // reply.buffer never results from a successful parse.
  if (!rest) {
    rest = corval::IOBuf::create(0);
  }
  return std::make_pair(std::move(envelope), std::move(rest));
}

void initFromEnvelopedReply(EnvelopedReply& reply, std::unique_ptr<corval::IOBuf> chain) {
  if (!chain) {
    return;
  }
  auto stripped = stripEnvelope(std::move(chain));
  if (stripped) {
    reply.protocolId = stripped->first.protocolId;
    reply.messageType = stripped->first.messageType;
    reply.buffer = std::move(stripped->second);
    return;
  }
  // The error is encoded in the protocol the caller preset: 0 stays Binary, while the default
  // 0xFFFF becomes 2, Compact.
  std::uint16_t protocolId = reply.protocolId;
  if (protocolId == EnvelopedReply::kNoProtocol) {
    protocolId = T_COMPACT_PROTOCOL;
  }
  LOG(ERROR) << "Couldn't parse envelope, would serialize the exception with " << protocolId;
  reply.protocolId = protocolId;
  reply.messageType = protocol::T_EXCEPTION;
  reply.buffer = serializeErrorStruct(
      protocolId,
      TApplicationException(TApplicationException::PROTOCOL_ERROR, "Invalid message envelope!"));
  if (!reply.buffer) {
    // A protocol other than Binary or Compact: nothing can be serialized in
    // it, so the reply is the same error in Compact.
    reply.protocolId = T_COMPACT_PROTOCOL;
    reply.buffer = serializeErrorStruct(
        T_COMPACT_PROTOCOL,
        TApplicationException(TApplicationException::PROTOCOL_ERROR, "Invalid message envelope!"));
  }
}

}  // namespace apache::thrift
