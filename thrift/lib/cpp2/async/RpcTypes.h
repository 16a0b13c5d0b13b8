#pragma once

// Conversion between the legacy message form (envelope + struct) and the
// bare structs that the Rocket transport carries, for protocol ids 0
// (Binary) and 2 (Compact).
//
// An envelope is put in front of a body without copying the body: into the
// body's own headroom when it is one unshared buffer with room, else into a
// small new buffer chained in front. Protocol ids other than 0 and 2 are
// programming errors when writing (fatal); when reading they are logged and
// the payload is passed on as if it had no envelope.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/protocol/TType.h"

namespace apache::thrift {

using MessageType = protocol::TMessageType;

// The envelope followed by `body` (taken).
std::unique_ptr<corval::IOBuf> writeEnvelope(std::uint16_t protocolId, MessageType messageType,
                                             std::int32_t seqId, std::string_view methodName,
                                             std::unique_ptr<corval::IOBuf> body);
// Only the envelope.
std::unique_ptr<corval::IOBuf> serializeEnvelope(std::uint16_t protocolId, MessageType messageType,
                                                 std::int32_t seqId, std::string_view methodName);

// A complete legacy request: call envelope + argument struct.
struct LegacySerializedRequest {
  LegacySerializedRequest(std::uint16_t protocolId, std::string_view methodName,
                          std::unique_ptr<corval::IOBuf> body)
      : LegacySerializedRequest(protocolId, 0, methodName, std::move(body)) {}
  LegacySerializedRequest(std::uint16_t protocolId, std::int32_t seqId, std::string_view methodName,
                          std::unique_ptr<corval::IOBuf> body)
      : buffer(writeEnvelope(protocolId, protocol::T_CALL, seqId, methodName, std::move(body))) {}

  std::unique_ptr<corval::IOBuf> buffer;
};

// A complete legacy response: envelope + result struct, or an exception
// message.
struct LegacySerializedResponse {
  explicit LegacySerializedResponse(std::unique_ptr<corval::IOBuf> message)
      : buffer(std::move(message)) {}
  // A reply with sequence id 0: the form every Rocket response takes.
  LegacySerializedResponse(std::uint16_t protocolId, std::string_view methodName,
                           std::unique_ptr<corval::IOBuf> body)
      : LegacySerializedResponse(protocolId, 0, methodName, std::move(body)) {}
  LegacySerializedResponse(std::uint16_t protocolId, std::int32_t seqId,
                           std::string_view methodName, std::unique_ptr<corval::IOBuf> body)
      : LegacySerializedResponse(protocolId, seqId, protocol::T_REPLY, methodName,
                                 std::move(body)) {}
  LegacySerializedResponse(std::uint16_t protocolId, std::int32_t seqId, MessageType messageType,
                           std::string_view methodName, std::unique_ptr<corval::IOBuf> body)
      : buffer(writeEnvelope(protocolId, messageType, seqId, methodName, std::move(body))) {}
  // An exception message with sequence id 0 (the application-exception
  // serializer's output; null for an unknown protocol id).
  LegacySerializedResponse(std::uint16_t protocolId, std::string_view methodName,
                           const TApplicationException& exception);

  std::unique_ptr<corval::IOBuf> buffer;
};

// The bytes handed to the transport for one response.
struct ResponsePayload {
  std::unique_ptr<corval::IOBuf> buffer;
};

ResponsePayload wrapResponsePayload(std::unique_ptr<corval::IOBuf> body, bool includeEnvelope,
                                    std::uint16_t protocolId, std::int32_t seqId,
                                    MessageType messageType, std::string_view methodName);
// `includeEnvelope` must be false (fatal otherwise: no method data at hand).
ResponsePayload passResponsePayload(std::unique_ptr<corval::IOBuf> body, bool includeEnvelope);
// Strips the envelope of `response` and, with `includeEnvelope`, puts a new
// one with `seqId` in front (a `seqId` of 0 keeps the response unchanged).
// The message type is unspecified when no envelope could be read.
std::pair<MessageType, ResponsePayload> extractResponsePayload(LegacySerializedResponse response,
                                                               bool includeEnvelope,
                                                               std::uint16_t protocolId,
                                                               std::int32_t seqId);
// Replaces the payload by THeader::transform of it.
void transformPayload(ResponsePayload& payload, std::vector<std::uint16_t>& writeTransforms,
                      std::size_t minCompressBytes);

// A request struct with its compression algorithm (0 none, 1 zlib, 2 zstd).
struct CompressedRequestBuffer {
  std::unique_ptr<corval::IOBuf> buffer;
  std::int32_t compression = 0;

  // The plain request; gives up the buffer. Decompression failure:
  // TApplicationException INVALID_TRANSFORM "decompression failure: <text>".
  std::unique_ptr<corval::IOBuf> uncompress();
  // Shares the bytes.
  CompressedRequestBuffer clone() const;
};

}  // namespace apache::thrift
