#pragma once
// Turns what a Rocket request-response call ends with (a PAYLOAD or an
// ERROR frame) into one Try<FirstResponseData>. Server failures reported in
// an ERROR frame become a substitute reply: a serialized
// TApplicationException with message type 3 and an "ex" header, so generated
// code decodes them like an exception the server serialized itself.
// Nothing here throws; threads: the caller's (the client's event base).
#include <cstdint>
#include <memory>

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

}  // namespace apache::thrift
