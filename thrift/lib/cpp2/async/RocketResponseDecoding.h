#pragma once
// Turns what a Rocket call's first response is (a PAYLOAD or an ERROR
// frame) into one Try<FirstResponseData>, and that into the legacy message
// the generated code decodes. On the wire a response is the bare result
// struct; the generated code reads an envelope (reply or exception, sequence
// id 0, the method's name) in front of it, which toLegacyResponse puts
// there. Server failures reported in an ERROR frame become a substitute
// reply: a serialized TApplicationException with message type 3 and an "ex"
// header, so generated code decodes them like an exception the server
// serialized itself.
// Nothing here throws; threads: the caller's (the client's event base).
#include <cstdint>
#include <memory>
#include <string_view>

#include "corval/Try.h"
#include "corval/io/IOBuf.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift {

// The reply body (may be null) and its metadata.
struct FirstResponseData {
  std::unique_ptr<corval::IOBuf> payload;
  ResponseMetadata metadata;
};

// Thrift message type of a normal reply and of an exception reply.
inline constexpr std::int32_t kMessageTypeReply = 2;
inline constexpr std::int32_t kMessageTypeException = 3;

// Decodes an ERROR frame's content. REJECTED, CANCELED, INVALID and
// EXCEEDED_INGRESS_MEM_LIMIT become a substitute reply serialized with
// `protocolId` (and `messageType` is set to 3); any other code, or error data
// that does not decode, becomes an exception (messageType unchanged).
// `result` is replaced.
void decodeResponseError(rocket::RocketException&& error, std::uint16_t protocolId,
                         std::int32_t& messageType, corval::Try<FirstResponseData>& result);

// Splits a reply payload into its metadata record and (decompressed) body.
// Throws std::out_of_range "metadata size mismatch" when the metadata record
// is shorter than declared, the Compact reader's or decompression errors.
FirstResponseData unpackFirstResponse(rocket::Payload&& payload);

// unpackFirstResponse with every exception captured in the Try.
corval::Try<FirstResponseData> makeFirstResponseTry(rocket::Payload&& payload) noexcept;

// Makes `response.payload` the legacy message of the response. Its exception
// metadata is applied first: the description's headers go into
// `response.metadata.otherMetadata`, and every exception but a declared one
// replaces the data by a TApplicationException with the exception's text.
// `messageType` is the type of the data as it stands (2, or 3 for a
// substitute reply) and on return the envelope's. Returns an error, leaving
// the response unusable, for exception metadata this client cannot use
// (see classifyReply) and for a protocol other than Binary (0) and Compact
// (2), which have no envelope ("Invalid protocol from client").
corval::exception_wrapper toLegacyResponse(std::uint16_t protocolId, std::string_view methodName,
                                           FirstResponseData& response,
                                           std::int32_t& messageType) noexcept;

}  // namespace apache::thrift
