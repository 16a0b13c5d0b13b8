#include "generated/VeskarServiceReplies.h"

#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "corval/io/IOBuf.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp/BadFieldAccess.h"
#include "thrift/lib/cpp/ContextStack.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/TProcessorEventHandler.h"
#include "thrift/lib/cpp2/async/Envelope.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"

namespace VeskarThrift {

using apache::thrift::BinaryProtocolReader;
using apache::thrift::ClientReceiveState;
using apache::thrift::CompactProtocolReader;
using apache::thrift::StreamPayload;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TType;
namespace protocol = apache::thrift::protocol;

namespace {

const corval::IOBuf& orEmpty(const corval::IOBuf* buffer) {
  static const corval::IOBuf kEmpty;
  return buffer != nullptr ? *buffer : kEmpty;
}

// Skips every field of a record up to its stop byte.
template <class Reader>
void skipRecord(Reader& reader) {
  std::string name;
  reader.readStructBegin(name);
  for (;;) {
    TType fieldType = protocol::T_STOP;
    std::int16_t fieldId = 0;
    reader.readFieldBegin(name, fieldType, fieldId);
    if (fieldType == protocol::T_STOP) {
      break;
    }
    reader.skip(fieldType);
    reader.readFieldEnd();
  }
  reader.readStructEnd();
}

template <class Reader>
corval::exception_wrapper readReply(Reader& reader, std::size_t length, std::int32_t messageType,
                                    ClientReceiveState& state, bool withHooks) {
  apache::thrift::ContextStack* ctx = withHooks ? state.ctx() : nullptr;
  if (ctx != nullptr) {
    ctx->preRead();
  }
  if (messageType == protocol::T_REPLY) {
    if (ctx != nullptr) {
      ctx->onReadData(apache::thrift::SerializedMessageRef{
          Reader::protocolType(), state.serializedResponse(), {}});
    }
    const std::size_t start = reader.getCursorPosition();
    skipRecord(reader);
    // A record that leaves bytes unread is not the whole reply: taking it
    // for one would report success for whatever the peer meant (a second
    // envelope, for one, reads as a few bool fields in Compact).
    if (const std::size_t end = reader.getCursorPosition(); end != length) {
      const std::size_t rest = length - end;
      return corval::make_exception_wrapper<TApplicationException>(
          TApplicationException::PROTOCOL_ERROR,
          fmt::format("Reply has {} byte{} after its result record", rest, rest == 1 ? "" : "s"));
    }
    if (ctx != nullptr) {
      ctx->postRead(state.header(), static_cast<std::uint32_t>(reader.getCursorPosition() - start));
    }
    return {};
  }
  if (messageType == protocol::T_EXCEPTION) {
    TApplicationException error;
    if constexpr (Reader::protocolType() == apache::thrift::T_COMPACT_PROTOCOL) {
      error.readCompact(reader);
    } else {
      error.readBinary(reader);
    }
    return corval::make_exception_wrapper<TApplicationException>(std::move(error));
  }
  skipRecord(reader);
  return corval::make_exception_wrapper<TApplicationException>(
      TApplicationException::INVALID_MESSAGE_TYPE, "");
}

// Sets a reader of the protocol over the reply record in `buffer` and
// decodes it.
template <class Reader>
corval::exception_wrapper recvWrappedWithReader(ClientReceiveState& state,
                                                const corval::IOBuf& buffer,
                                                std::int32_t messageType) {
  Reader reader;
  reader.setInput(&buffer);
  return readReply(reader, buffer.computeChainDataLength(), messageType, state, true);
}

corval::exception_wrapper decodeReply(ClientReceiveState& state, const corval::IOBuf& buffer,
                                      std::uint16_t protocolId, std::int32_t messageType) {
  try {
    if (protocolId == apache::thrift::T_COMPACT_PROTOCOL) {
      return recvWrappedWithReader<CompactProtocolReader>(state, buffer, messageType);
    }
    if (protocolId == apache::thrift::T_BINARY_PROTOCOL) {
      return recvWrappedWithReader<BinaryProtocolReader>(state, buffer, messageType);
    }
    return corval::make_exception_wrapper<TApplicationException>("Could not find Protocol");
  } catch (...) {
    return corval::exception_wrapper(std::current_exception());
  }
}

// {0: element} records. Returns whether field 0 was present.
template <class Reader, class Element>
bool readElementRecord(Reader& reader, Element& element) {
  constexpr TType kElementType =
      std::is_same_v<Element, std::string> ? protocol::T_STRING : protocol::T_STRUCT;
  bool present = false;
  std::string name;
  reader.readStructBegin(name);
  for (;;) {
    TType fieldType = protocol::T_STOP;
    std::int16_t fieldId = 0;
    reader.readFieldBegin(name, fieldType, fieldId);
    if (fieldType == protocol::T_STOP) {
      break;
    }
    if (fieldId == 0 && fieldType == kElementType) {
      if constexpr (std::is_same_v<Element, std::string>) {
        reader.readBinary(element);
      } else {
        element.read(reader);
      }
      present = true;
    } else {
      reader.skip(fieldType);
    }
    reader.readFieldEnd();
  }
  reader.readStructEnd();
  return present;
}

template <class Reader, class Element>
bool elementRecordHasElement(const corval::IOBuf& buffer) {
  Reader reader;
  reader.setInput(&buffer);
  Element ignored{};
  return readElementRecord(reader, ignored);
}

// An error record that holds an element where none may be: the peer broke
// the protocol.
corval::exception_wrapper elementInErrorRecord() {
  return corval::make_exception_wrapper<TApplicationException>(
      TApplicationException::PROTOCOL_ERROR, "Stream error record carries an element");
}

template <class Reader, class Element>
corval::exception_wrapper decodeStreamException(corval::exception_wrapper ew) {
  using apache::thrift::detail::EncodedError;
  using apache::thrift::detail::EncodedStreamError;
  using apache::thrift::detail::EncodedStreamRpcError;
  if (!ew) {
    return corval::make_exception_wrapper<TApplicationException>("empty stream error");
  }
  try {
    if (auto* encoded = ew.get_exception<EncodedError>()) {
      const corval::IOBuf& buffer = orEmpty(encoded->encoded.get());
      if (elementRecordHasElement<Reader, Element>(buffer)) {
        return elementInErrorRecord();
      }
      // No declared exceptions: the record is an application exception.
      Reader reader;
      reader.setInput(&buffer);
      TApplicationException error;
      if constexpr (Reader::protocolType() == apache::thrift::T_COMPACT_PROTOCOL) {
        error.readCompact(reader);
      } else {
        error.readBinary(reader);
      }
      return corval::make_exception_wrapper<TApplicationException>(std::move(error));
    }
    if (auto* encoded = ew.get_exception<EncodedStreamError>()) {
      const StreamPayload& payload = encoded->encoded;
      if (!payload.metadata.payloadMetadata) {
        apache::thrift::throw_bad_field_access();
      }
      const auto& description = payload.metadata.payloadMetadata
                                    ->get<apache::thrift::PayloadDescriptor::exceptionMetadata>();
      if (!description.metadata) {
        return corval::make_exception_wrapper<TApplicationException>(
            "Missing payload exception metadata");
      }
      if (description.metadata->getType() == apache::thrift::ExceptionVariant::declaredException) {
        if (elementRecordHasElement<Reader, Element>(orEmpty(payload.payload.get()))) {
          return elementInErrorRecord();
        }
        return corval::make_exception_wrapper<TApplicationException>(
            "Failed to parse declared exception");
      }
      return corval::make_exception_wrapper<TApplicationException>(
          description.what_utf8.value_or(""));
    }
    if (auto* encoded = ew.get_exception<EncodedStreamRpcError>()) {
      CompactProtocolReader reader;
      reader.setInput(&orEmpty(encoded->encoded.get()));
      apache::thrift::StreamError error;
      apache::thrift::readCompact(reader, error);
      const bool timeout =
          error.code && (*error.code == apache::thrift::StreamFailureCode::CREDIT_TIMEOUT ||
                         *error.code == apache::thrift::StreamFailureCode::CHUNK_TIMEOUT);
      return corval::make_exception_wrapper<TApplicationException>(
          timeout ? TApplicationException::TIMEOUT : TApplicationException::UNKNOWN,
          error.what_utf8.value_or(""));
    }
  } catch (...) {
    return corval::exception_wrapper(std::current_exception());
  }
  return ew;
}

template <class Reader, class Element>
corval::Try<Element> decodeStreamElement(corval::Try<StreamPayload>&& payload) {
  if (payload.hasValue()) {
    try {
      Reader reader;
      reader.setInput(&orEmpty(payload.value().payload.get()));
      Element element{};
      readElementRecord(reader, element);
      return corval::Try<Element>(std::move(element));
    } catch (...) {
      return corval::Try<Element>(corval::exception_wrapper(std::current_exception()));
    }
  }
  if (payload.hasException()) {
    return corval::Try<Element>(
        decodeStreamException<Reader, Element>(std::move(payload).exception()));
  }
  return corval::Try<Element>();
}

}  // namespace

corval::exception_wrapper decodeReplyMessage(ClientReceiveState& state) {
  apache::thrift::EnvelopedReply reply;
  reply.protocolId = state.protocolId();
  const corval::IOBuf* buffer = state.serializedResponse();
  if (buffer == nullptr) {
    return corval::make_exception_wrapper<TApplicationException>("recv_ called without result");
  }
  initFromEnvelopedReply(reply, buffer->clone());
  state.resetProtocolId(reply.protocolId);
  state.setMessageType(reply.messageType);
  return decodeReply(state, orEmpty(reply.buffer.get()), reply.protocolId, reply.messageType);
}

corval::Try<VideoPacket> decodeVideoElementBinary(corval::Try<StreamPayload>&& p) {
  return decodeStreamElement<BinaryProtocolReader, VideoPacket>(std::move(p));
}
corval::Try<VideoPacket> decodeVideoElementCompact(corval::Try<StreamPayload>&& p) {
  return decodeStreamElement<CompactProtocolReader, VideoPacket>(std::move(p));
}
corval::Try<std::string> decodeTraceElementBinary(corval::Try<StreamPayload>&& p) {
  return decodeStreamElement<BinaryProtocolReader, std::string>(std::move(p));
}
corval::Try<std::string> decodeTraceElementCompact(corval::Try<StreamPayload>&& p) {
  return decodeStreamElement<CompactProtocolReader, std::string>(std::move(p));
}

corval::exception_wrapper decodeStreamExceptionBinary(corval::exception_wrapper ew) {
  return decodeStreamException<BinaryProtocolReader, VideoPacket>(std::move(ew));
}
corval::exception_wrapper decodeStreamExceptionCompact(corval::exception_wrapper ew) {
  return decodeStreamException<CompactProtocolReader, VideoPacket>(std::move(ew));
}

}  // namespace VeskarThrift
