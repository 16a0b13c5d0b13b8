/*
 * Decoding runs in two stages that share FirstResponseData and the caller's message type. First,
 * an ERROR frame goes through decodeResponseError, or a payload through unpackFirstResponse, to
 * give a body with its metadata or an exception. Then toLegacyResponse applies the exception
 * metadata and wraps the body in an envelope. The message type ties the stages together: a
 * substitute reply sets it to 3 in the first stage, and the second writes that value into the
 * envelope, so the same variable must be passed to both.
 */
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "corval/ExceptionString.h"
#include "corval/ExceptionWrapper.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/ReplyExceptionMetadata.h"
#include "thrift/lib/cpp2/async/RpcTypes.h"
#include "thrift/lib/cpp2/protocol/Serializer.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadCompression.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"

namespace apache::thrift {

namespace {

using rocket::ErrorCode;
using AppType = TApplicationException::TApplicationExceptionType;

// The "ex" header code of a substitute reply; kNoExHeader means none.
constexpr int kNoExHeader = -1;

// How one failure looks to generated code: the number behind the "ex" header, or kNoExHeader for
// no header, and the type of the serialized TApplicationException.
struct SubstituteShape {
  int exCode;
  AppType type;
};

// Several codes may share a shape, and the "ex" number alone does not identify a failure:
// CHECKSUM_MISMATCH has 0 like an unknown failure and differs only in its exception type.
// OVERLOAD, for example, gives 1 with LOADSHEDDING. An absent code is treated like UNKNOWN.
SubstituteShape shapeForFailure(const std::optional<ResponseFailureCode>& code) {
  if (!code) {
    return {0, TApplicationException::UNKNOWN};
  }
  switch (*code) {
    case ResponseFailureCode::OVERLOAD:
      return {1, TApplicationException::LOADSHEDDING};
    case ResponseFailureCode::TASK_EXPIRED:
      return {2, TApplicationException::TIMEOUT};
    case ResponseFailureCode::QUEUE_OVERLOADED:
    case ResponseFailureCode::SHUTDOWN:
      return {5, TApplicationException::LOADSHEDDING};
    case ResponseFailureCode::INJECTED_FAILURE:
      return {14, TApplicationException::INJECTED_FAILURE};
    case ResponseFailureCode::REQUEST_PARSING_FAILURE:
      return {28, TApplicationException::UNSUPPORTED_CLIENT_TYPE};
    case ResponseFailureCode::QUEUE_TIMEOUT:
      return {15, TApplicationException::TIMEOUT};
    case ResponseFailureCode::RESPONSE_TOO_BIG:
      return {17, TApplicationException::INTERNAL_ERROR};
    case ResponseFailureCode::WRONG_RPC_KIND:
      return {21, TApplicationException::UNKNOWN_METHOD};
    case ResponseFailureCode::UNKNOWN_METHOD:
      return {25, TApplicationException::UNKNOWN_METHOD};
    case ResponseFailureCode::CHECKSUM_MISMATCH:
      return {0, TApplicationException::CHECKSUM_MISMATCH};
    // The one failure whose reply carries no "ex" header; the exception type alone tells it apart.
    case ResponseFailureCode::INTERRUPTION:
      return {kNoExHeader, TApplicationException::INTERRUPTION};
    case ResponseFailureCode::APP_OVERLOAD:
      return {22, TApplicationException::LOADSHEDDING};
    case ResponseFailureCode::UNKNOWN_INTERACTION_ID:
      return {26, TApplicationException::UNKNOWN};
    case ResponseFailureCode::INTERACTION_CONSTRUCTOR_ERROR:
      return {27, TApplicationException::UNKNOWN};
    case ResponseFailureCode::UNKNOWN:
      break;
  }
  // UNKNOWN and values outside the enumeration.
  return {0, TApplicationException::UNKNOWN};
}

// The Try returned holds a value, not an exception: the failure travels as serialized bytes in the
// body, and only the message type marks it as an exception reply.
corval::Try<FirstResponseData> substituteReply(ResponseMetadata metadata, AppType type,
                                               const std::string& message,
                                               std::uint16_t protocolId,
                                               std::int32_t& messageType) {
  const TApplicationException ex(type, message);
  messageType = kMessageTypeException;
  FirstResponseData data;
  data.payload = serializeErrorStruct(protocolId, ex);
  data.metadata = std::move(metadata);
  return corval::Try<FirstResponseData>(std::move(data));
}

// Unlike substituteReply, this yields a Try holding an exception and leaves the message type
// alone, as there is no body to put in an envelope.
corval::Try<FirstResponseData> appError(std::string message) {
  return corval::Try<FirstResponseData>(corval::make_exception_wrapper<TApplicationException>(
      TApplicationException::UNKNOWN, std::move(message)));
}

// The header map is optional and is created on first use; an "ex" entry already there is
// overwritten.
void setExHeader(ResponseMetadata& metadata, int code) {
  if (!metadata.otherMetadata) {
    metadata.otherMetadata.emplace();
  }
  (*metadata.otherMetadata)["ex"] = transport::THeader::errorCodeText(code);
}

}  // namespace

void decodeResponseError(rocket::RocketException&& error, std::uint16_t protocolId,
                         std::int32_t& messageType, corval::Try<FirstResponseData>& result) {
  // The outcome is built here and moved into `result` only at the end, so `result` keeps its old
  // value until decoding is over.
  corval::Try<FirstResponseData> local;
  const ErrorCode code = error.getErrorCode();
  // For these three codes the error data is read as a Compact ResponseError record, whose own
  // failure code, not the frame's, picks the shape.
  if (code == ErrorCode::REJECTED || code == ErrorCode::CANCELED || code == ErrorCode::INVALID) {
    ResponseError responseError;
    bool decoded = false;
    {
      const std::unique_ptr<corval::IOBuf> errorData = error.moveErrorData();
      try {
        rocket::readCompactRecord(responseError, errorData.get());
        decoded = true;
      } catch (...) {
        local = appError(fmt::format("Error parsing error frame: {}",
                                     corval::exceptionStr(std::current_exception()).c_str()));
      }
    }
    if (decoded) {
      const SubstituteShape shape = shapeForFailure(responseError.code);
      ResponseMetadata metadata;
      if (shape.exCode != kNoExHeader) {
        setExHeader(metadata, shape.exCode);
      }
      // The server's load is carried over, so a failed call can still report it.
      if (responseError.load) {
        metadata.load = *responseError.load;
      }
      local = substituteReply(std::move(metadata), shape.type,
                              responseError.what_utf8.value_or(std::string()), protocolId,
                              messageType);
    }
  } else if (code == ErrorCode::EXCEEDED_INGRESS_MEM_LIMIT) {
    // The error data is not read for this code; text and "ex" number are fixed.
    ResponseMetadata metadata;
    setExHeader(metadata, 29);
    local = substituteReply(std::move(metadata), TApplicationException::LOADSHEDDING,
                            "Exceeded Ingress Memory Limit", protocolId, messageType);
  } else {
    local = appError(fmt::format("Unexpected error frame type: {}", static_cast<std::uint32_t>(code)));
  }
  result = std::move(local);
}

FirstResponseData unpackFirstResponse(rocket::Payload&& payload) {
  FirstResponseData data;
  const std::size_t metadataSize = payload.metadataSize();
  if (metadataSize != 0) {
    // The record must fill exactly the declared size, since that size decides where the body
    // starts. With a declared size of 0 the metadata stays default and the whole buffer is body.
    if (rocket::readCompactRecord(data.metadata, &payload.buffer()) != metadataSize) {
      throw std::out_of_range("metadata size mismatch");
    }
  }
  std::unique_ptr<corval::IOBuf> chain = payload.moveBuffer();
  std::size_t toDrop = metadataSize;
  // Reading the record left its bytes in the chain, so they are dropped here, across buffers if
  // needed. With 10 metadata bytes and buffers of 4 and 20, the first is popped, leaving 6 to
  // drop, and the second is trimmed to 14. A buffer of exactly the remaining length is trimmed to
  // empty, not popped, so the body is then an empty buffer and not null.
  while (toDrop != 0 && chain) {
    if (chain->length() < toDrop) {
      toDrop -= chain->length();
      chain = chain->pop();
    } else {
      chain->trimStart(toDrop);
      toDrop = 0;
    }
  }
  // Must follow the trimming: the metadata is read uncompressed and names the compression, which
  // covers the body only.
  if (data.metadata.compression) {
    chain = rocket::uncompressPayload(std::move(chain), *data.metadata.compression);
  }
  data.payload = std::move(chain);
  return data;
}

corval::Try<FirstResponseData> makeFirstResponseTry(rocket::Payload&& payload) noexcept {
  try {
    return corval::Try<FirstResponseData>(unpackFirstResponse(std::move(payload)));
  } catch (...) {
    return corval::Try<FirstResponseData>(corval::exception_wrapper(std::current_exception()));
  }
}

corval::exception_wrapper toLegacyResponse(std::uint16_t protocolId, std::string_view methodName,
                                           FirstResponseData& response,
                                           std::int32_t& messageType) noexcept {
  ResponseMetadata& metadata = response.metadata;
  StringMap headers;
  ReplyDisposition disposition;
  // Runs before the envelope is added because it looks at the bare body. It fills `headers` and
  // `disposition`, which are used only when no error comes back.
  if (corval::exception_wrapper error =
          classifyReply(metadata.payloadMetadata, metadata.proxiedPayloadMetadata.has_value(),
                        response.payload.get(), headers, disposition)) {
    return error;
  }
  if (protocolId != T_BINARY_PROTOCOL && protocolId != T_COMPACT_PROTOCOL) {
    return corval::make_exception_wrapper<TApplicationException>("Invalid protocol from client");
  }
  try {
    if (!headers.empty()) {
      if (!metadata.otherMetadata) {
        metadata.otherMetadata.emplace();
      }
      // A header from the exception metadata replaces one of the same name that the response
      // already had.
      for (auto& [key, value] : headers) {
        (*metadata.otherMetadata)[key] = std::move(value);
      }
    }
    // The original body is discarded here, and the type becomes 3 even if the reply arrived as 2.
    if (disposition.replaceWithApplicationException) {
      messageType = kMessageTypeException;
      response.payload =
          LegacySerializedResponse(protocolId, methodName, TApplicationException(disposition.what))
              .buffer;
    } else {
      // The body is kept and put behind an envelope with sequence id 0. The type passes through
      // unchanged, so a substitute reply keeps its 3.
      response.payload =
          LegacySerializedResponse(protocolId, 0, static_cast<MessageType>(messageType), methodName,
                                   std::move(response.payload))
              .buffer;
    }
  } catch (...) {
    return corval::exception_wrapper(std::current_exception());
  }
  // An empty wrapper means success.
  return {};
}

}  // namespace apache::thrift
