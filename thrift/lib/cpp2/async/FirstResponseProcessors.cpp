#include "thrift/lib/cpp2/async/FirstResponseProcessors.h"

#include <utility>

#include <glog/logging.h>

#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"

namespace apache::thrift {

namespace {

// The legacy message of a first response that arrived as a payload.
corval::exception_wrapper processFirstResponse(std::uint16_t protocolId,
                                               std::string_view methodName,
                                               FirstResponseData& firstResponse) {
  std::int32_t messageType = kMessageTypeReply;
  return toLegacyResponse(protocolId, methodName, firstResponse, messageType);
}

// The legacy message of an ERROR frame: a substitute exception reply, or
// the error.
corval::Try<FirstResponseData> decodeStreamResponseError(rocket::RocketException&& error,
                                                         std::uint16_t protocolId,
                                                         std::string_view methodName) {
  std::int32_t messageType = kMessageTypeReply;
  corval::Try<FirstResponseData> result;
  decodeResponseError(std::move(error), protocolId, messageType, result);
  if (result.hasValue()) {
    if (corval::exception_wrapper failed =
            toLegacyResponse(protocolId, methodName, result.value(), messageType)) {
      return corval::Try<FirstResponseData>(std::move(failed));
    }
  }
  return result;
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
