#pragma once
// Replies in the legacy form, a message envelope (protocol, method name,
// message type, sequence id) in front of the result record, as the first
// response of a stream carries them.
//
// stripEnvelope parses and removes the envelope; initFromEnvelopedReply
// turns an enveloped reply into what the generated decoders read, putting a
// protocol-error reply in place of an unreadable envelope, so its caller
// always gets a usable reply. Failures are logged at ERROR. Plain functions;
// any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "corval/io/IOBuf.h"

namespace apache::thrift {

struct MessageEnvelope {
  std::uint16_t protocolId = 0;  // 0 Binary, 2 Compact
  std::string methodName;
  std::int32_t messageType = 0;
  std::int32_t seqId = 0;
};

// The envelope and the rest of the chain; nothing for an empty chain, an
// unknown first byte (0x82 Compact, 0x80 strict Binary) or a malformed
// envelope. Consumes the chain.
std::optional<std::pair<MessageEnvelope, std::unique_ptr<corval::IOBuf>>> stripEnvelope(
    std::unique_ptr<corval::IOBuf> chain);

// A reply as the generated decoders read it.
struct EnvelopedReply {
  static constexpr std::uint16_t kNoProtocol = 0xFFFF;
  std::uint16_t protocolId = kNoProtocol;
  std::int32_t messageType = 1;
  std::unique_ptr<corval::IOBuf> buffer;
};

// Null `chain`: `reply` is left alone. Otherwise the envelope's protocol and
// message type and the record behind it; for an unreadable envelope a
// TApplicationException PROTOCOL_ERROR "Invalid message envelope!" (message
// type 3) serialized in `reply.protocolId`, or Compact when that is unknown.
void initFromEnvelopedReply(EnvelopedReply& reply, std::unique_ptr<corval::IOBuf> chain);

}  // namespace apache::thrift
