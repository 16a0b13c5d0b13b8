#include "thrift/lib/cpp2/async/FirstResponseProcessors.h"

#include <utility>

#include <glog/logging.h>

#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/ReplyExceptionMetadata.h"
#include "thrift/lib/cpp2/async/RpcTypes.h"
#include "thrift/lib/cpp2/protocol/Serializer.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"

namespace apache::thrift {

namespace {

std::unique_ptr<corval::IOBuf> exceptionReply(std::uint16_t protocolId, std::string_view methodName,
                                              std::unique_ptr<corval::IOBuf> exceptionStruct) {
  return writeEnvelope(protocolId, protocol::T_EXCEPTION, 0, methodName,
                       std::move(exceptionStruct));
}

// Envelopes exist for the Binary (0) and Compact (2) protocols only; a
// request made with another id gets an error instead of a reply.
bool hasEnvelope(std::uint16_t protocolId) { return protocolId == 0 || protocolId == 2; }

corval::exception_wrapper invalidProtocol() {
  return corval::make_exception_wrapper<TApplicationException>("Invalid protocol from client");
}

// The RocketClient hands a processor over before it uses these; reaching
// one is a transport bug, not worth ending the process for.
void unexpectedCall(const char* what) {
  LOG(ERROR) << "First-response processor called with " << what << " before the first response";
}

// An ERROR frame turned into what the caller's callback receives.
corval::Try<FirstResponseData> decodeErrorFrame(const corval::exception_wrapper& ew,
                                                std::uint16_t protocolId,
                                                std::string_view methodName) {
  const auto* rocketError = ew.get_exception<rocket::RocketException>();
  if (rocketError == nullptr) {
    return corval::Try<FirstResponseData>(ew);
  }
  rocket::RocketException copy(*rocketError);
  return decodeStreamResponseError(std::move(copy), protocolId, methodName);
}

// firstResponseArrived for both processors: a processed first response
// goes to `client`, which the server callback then talks to directly; with
// no client left or an unusable response, `rejectServer` ends the server
// side instead.
template <class ClientCallback, class ServerCallback, class RejectServer>
bool handOverFirstResponse(std::uint16_t protocolId, std::string_view methodName,
                           ClientCallback* client, FirstResponseData&& firstResponse,
                           corval::EventBase* eventBase, ServerCallback* serverCallback,
                           RejectServer rejectServer) {
  if (client == nullptr) {
    rejectServer();
    return false;
  }
  corval::exception_wrapper error = processFirstResponse(protocolId, methodName, firstResponse);
  if (!error) {
    serverCallback->setClientCallback(*client);
    return client->firstResponseArrived(std::move(firstResponse), eventBase, serverCallback);
  }
  rejectServer();
  client->firstResponseFailed(std::move(error));
  return false;
}

// firstResponseFailed for both processors. An ERROR frame that decodes to
// a substitute reply reaches the client as its first response, with
// `processor` as the server callback; as no server is behind it, a client
// still attached afterwards is ended with `endAfterReply`. `clientCallback`
// is the processor's own pointer: the client may detach while it runs.
template <class ClientCallback, class Processor, class EndAfterReply>
void deliverFirstResponseError(const corval::exception_wrapper& ew, std::uint16_t protocolId,
                               std::string_view methodName, ClientCallback* const& clientCallback,
                               corval::EventBase* evb, Processor* processor,
                               EndAfterReply endAfterReply) {
  corval::Try<FirstResponseData> decoded = decodeErrorFrame(ew, protocolId, methodName);
  if (decoded.hasException()) {
    if (clientCallback != nullptr) {
      clientCallback->firstResponseFailed(std::move(decoded.exception()));
    }
    return;
  }
  ClientCallback* client = clientCallback;
  if (client != nullptr &&
      client->firstResponseArrived(std::move(decoded.value()), evb, processor) &&
      clientCallback != nullptr) {
    endAfterReply(*clientCallback);
  }
}

corval::exception_wrapper firstResponseInterrupted() {
  return corval::make_exception_wrapper<TApplicationException>(TApplicationException::INTERRUPTION,
                                                               "process first response error");
}

}  // namespace

corval::exception_wrapper processFirstResponse(std::uint16_t protocolId,
                                               std::string_view methodName,
                                               FirstResponseData& firstResponse) {
  ResponseMetadata& metadata = firstResponse.metadata;
  StringMap headers;
  ReplyDisposition disposition;
  if (corval::exception_wrapper error =
          classifyReply(metadata.payloadMetadata, metadata.proxiedPayloadMetadata.has_value(),
                        firstResponse.payload.get(), headers, disposition)) {
    return error;
  }
  if (!headers.empty()) {
    if (!metadata.otherMetadata) {
      metadata.otherMetadata.emplace();
    }
    for (auto& [key, value] : headers) {
      (*metadata.otherMetadata)[key] = std::move(value);
    }
  }
  if (disposition.replaceWithApplicationException) {
    if (!hasEnvelope(protocolId)) {
      return invalidProtocol();
    }
    try {
      firstResponse.payload =
          exceptionReply(protocolId, methodName,
                         serializeErrorStruct(protocolId, TApplicationException(disposition.what)));
    } catch (...) {
      return corval::exception_wrapper(std::current_exception());
    }
  }
  return {};
}

corval::Try<FirstResponseData> decodeStreamResponseError(rocket::RocketException&& error,
                                                         std::uint16_t protocolId,
                                                         std::string_view methodName) {
  std::int32_t messageType = kMessageTypeReply;
  corval::Try<FirstResponseData> result;
  decodeResponseError(std::move(error), protocolId, messageType, result);
  if (result.hasValue() && messageType == kMessageTypeException) {
    if (!hasEnvelope(protocolId)) {
      return corval::Try<FirstResponseData>(invalidProtocol());
    }
    result.value().payload =
        exceptionReply(protocolId, methodName, std::move(result.value().payload));
  }
  return result;
}

// ---- Streams ----

bool FirstRequestProcessorStream::firstResponseArrived(FirstResponseData&& firstResponse,
                                                       corval::EventBase* eventBase,
                                                       StreamServerCallback* serverCallback) {
  std::unique_ptr<FirstRequestProcessorStream> self(this);
  return handOverFirstResponse(protocolId_, methodName_.view(), clientCallback_,
                               std::move(firstResponse), eventBase, serverCallback,
                               [serverCallback] { serverCallback->cancel(); });
}

void FirstRequestProcessorStream::firstResponseFailed(corval::exception_wrapper ew) {
  CHECK(ew) << "first-response error without an exception";
  std::unique_ptr<FirstRequestProcessorStream> self(this);
  deliverFirstResponseError(ew, protocolId_, methodName_.view(), clientCallback_, evb_, this,
                            [](StreamClientCallback& client) { client.streamCompleted(); });
}

bool FirstRequestProcessorStream::elementArrived(StreamPayload&&) {
  unexpectedCall("a stream element");
  return false;
}

void FirstRequestProcessorStream::streamFailed(corval::exception_wrapper) {
  unexpectedCall("a stream error");
}

void FirstRequestProcessorStream::streamCompleted() { unexpectedCall("a stream completion"); }

void FirstRequestProcessorStream::setServerCallback(StreamServerCallback&) {
  unexpectedCall("a new server callback");
}

// ---- Sinks ----

bool FirstRequestProcessorSink::firstResponseArrived(FirstResponseData&& firstResponse,
                                                     corval::EventBase* eventBase,
                                                     SinkServerCallback* serverCallback) {
  std::unique_ptr<FirstRequestProcessorSink> self(this);
  return handOverFirstResponse(
      protocolId_, methodName_.view(), clientCallback_, std::move(firstResponse), eventBase,
      serverCallback, [serverCallback] { serverCallback->sinkError(firstResponseInterrupted()); });
}

void FirstRequestProcessorSink::firstResponseFailed(corval::exception_wrapper ew) {
  CHECK(ew) << "first-response error without an exception";
  std::unique_ptr<FirstRequestProcessorSink> self(this);
  deliverFirstResponseError(
      ew, protocolId_, methodName_.view(), clientCallback_, evb_, this,
      [](SinkClientCallback& client) {
        client.finalResponseFailed(corval::make_exception_wrapper<TApplicationException>(
            TApplicationException::INTERRUPTION, "Initial response error"));
      });
}

void FirstRequestProcessorSink::finalResponseArrived(StreamPayload&&) {
  unexpectedCall("a final response");
}

void FirstRequestProcessorSink::finalResponseFailed(corval::exception_wrapper) {
  unexpectedCall("a final response error");
}

void FirstRequestProcessorSink::creditsGranted(std::uint64_t) { unexpectedCall("sink credits"); }

void FirstRequestProcessorSink::setServerCallback(SinkServerCallback&) {
  unexpectedCall("a new server callback");
}

}  // namespace apache::thrift
