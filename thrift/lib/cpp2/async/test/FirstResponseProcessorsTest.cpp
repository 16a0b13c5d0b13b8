/*
 * Drives the objects that stand between a transport and the caller's stream or sink callback until
 * the first response is settled. A response put into a processor reaches the caller wrapped as a
 * reply message, after which the server side is pointed straight at the caller; a failure becomes
 * either a substitute first response or an error. ServerSide and ClientSide sit at the two ends
 * and log calls in order, so the tests can compare whole event lists. A processor serves one
 * request, so a new one is made for each outcome.
 */
#include "thrift/lib/cpp2/async/FirstResponseProcessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/test/ChannelTestUtil.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"

namespace apache::thrift {
namespace {

constexpr std::uint16_t kCompact = 2;

// The transport side of a stream or sink, recording what it is told.
struct ServerSide : StreamServerCallback, SinkServerCallback {
  // Only the calls the tests compare leave an entry; sendHeaders, sinkNext and sinkComplete just
  // report success.
  std::vector<std::string> events;
  // Borrowed pointer to the callback that takes over after the first response; it stays null if
  // the handover never happens.
  StreamClientCallback* streamClient = nullptr;
  SinkClientCallback* sinkClient = nullptr;
  std::string sinkErrorText;

  bool requestN(std::uint64_t n) override {
    events.push_back("requestN " + std::to_string(n));
    return true;
  }
  void cancel() override { events.push_back("cancel"); }
  bool sendHeaders(HeadersPayload&&) override { return true; }
  void setClientCallback(StreamClientCallback& client) override {
    events.push_back("client set");
    streamClient = &client;
  }
  bool sinkNext(StreamPayload&&) override { return true; }
  void sinkError(corval::exception_wrapper ew) override {
    events.push_back("sinkError");
    sinkErrorText = ew.what().toStdString();
  }
  bool sinkComplete() override { return true; }
  // Logs the same text as the stream overload, so the pointer that gets filled is what tells a
  // sink from a stream.
  void setClientCallback(SinkClientCallback& client) override {
    events.push_back("client set");
    sinkClient = &client;
  }
};

// The caller's stream or sink callback, recording what it is told.
struct ClientSide : StreamClientCallback, SinkClientCallback {
  std::vector<std::string> events;
  // Stays empty until a first response arrives, so tests assert it before looking inside.
  std::optional<FirstResponseData> first;
  // Shared by firstResponseFailed and finalResponseFailed; the last event says which of them set
  // it.
  std::string errorText;
  // Returned from firstResponseArrived. False plays a caller that refuses the stream and must hear
  // nothing more.
  bool acceptFirst = true;

  bool firstResponseArrived(FirstResponseData&& response, corval::EventBase*,
                            StreamServerCallback*) override {
    events.push_back("first");
    // Moved in rather than referenced, so the payload can still be read after the processor has
    // deleted itself.
    first.emplace(std::move(response));
    return acceptFirst;
  }
  bool firstResponseArrived(FirstResponseData&& response, corval::EventBase*,
                            SinkServerCallback*) override {
    events.push_back("first");
    first.emplace(std::move(response));
    return acceptFirst;
  }
  void firstResponseFailed(corval::exception_wrapper ew) override {
    events.push_back("firstFailed");
    errorText = ew.what().toStdString();
  }
  bool elementArrived(StreamPayload&&) override { return true; }
  void streamFailed(corval::exception_wrapper) override {}
  void streamCompleted() override { events.push_back("complete"); }
  bool headersArrived(HeadersPayload&&) override { return true; }
  void setServerCallback(StreamServerCallback&) override {}
  void finalResponseArrived(StreamPayload&&) override {}
  void finalResponseFailed(corval::exception_wrapper ew) override {
    events.push_back("finalFailed");
    errorText = ew.what().toStdString();
  }
  void creditsGranted(std::uint64_t) override {}
  void setServerCallback(SinkServerCallback&) override {}
};

// Builds a first response with a one-byte payload. With exception set, the metadata describes an
// exception "Bad" of the given kind, and nullopt leaves the kind out, which a processor cannot
// use. With exception false the variant is ignored and the metadata marks a normal response.
FirstResponseData response(std::optional<ExceptionVariant> variant, bool exception = true) {
  FirstResponseData data;
  // The length is given because a string made from this literal alone would be empty.
  data.payload = corval::IOBuf::copyBuffer(std::string("\x00", 1));
  if (!exception) {
    data.metadata.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();
    return data;
  }
  ExceptionDescription description;
  description.name_utf8 = "Bad";
  description.what_utf8 = "went wrong";
  description.metadata = std::move(variant);
  data.metadata.payloadMetadata.emplace().set<PayloadDescriptor::exceptionMetadata>(
      std::move(description));
  return data;
}

// A Compact exception message of "subscribe" holding TApplicationException
// {1: what, 2: type}.
std::string exceptionMessage(const std::string& what, char type = 0) {
  // Message type 3 is an exception, where ordinary replies use 2. Compact stores a non-negative
  // integer doubled, so type 3 would be written as 6. Both the text length and the doubled type
  // are written as one byte, so this works for texts up to 127 bytes and types up to 63.
  return test::legacyMessage(kCompact, 3, "subscribe",
                             std::string{'\x18', static_cast<char>(what.size())} + what +
                                 std::string{'\x15', static_cast<char>(type * 2), '\0'});
}

// Each processor deletes itself; ASan reports one that does not.
FirstRequestProcessorStream* streamProcessor(ClientSide& client) {
  // The processor keeps the address of client, so the client has to outlive it.
  return new FirstRequestProcessorStream(kCompact, BorrowedOrOwnedString("subscribe"), &client,
                                         nullptr);
}
FirstRequestProcessorSink* sinkProcessor(ClientSide& client) {
  return new FirstRequestProcessorSink(kCompact, BorrowedOrOwnedString("subscribe"), &client,
                                       nullptr);
}

TEST(FirstResponseProcessorsTest, NormalFirstResponseHandsTheStreamOver) {
  ServerSide server;
  ClientSide client;
  // True tells the transport to carry on with the stream; from here the server side talks to the
  // client directly.
  EXPECT_TRUE(streamProcessor(client)->firstResponseArrived(response(std::nullopt, false), nullptr,
                                                            &server));
  EXPECT_EQ(std::vector<std::string>{"client set"}, server.events);
  // ClientSide has two callback bases, so the cast picks the stream one, the same subobject the
  // server was given.
  EXPECT_EQ(static_cast<StreamClientCallback*>(&client), server.streamClient);
  EXPECT_EQ(std::vector<std::string>{"first"}, client.events);
  // The bare struct behind a reply envelope, for the generated code.
  EXPECT_EQ(test::legacyMessage(kCompact, 2, "subscribe", std::string(1, '\0')),
            test::chainString(client.first->payload.get()));
}

TEST(FirstResponseProcessorsTest, StreamAndSinkFirstResponsesBecomeReplyMessagesInBothProtocols) {
  constexpr std::uint16_t kBinary = 0;
  // A result struct with one field: {1: i32 7}.
  const std::string compactRecord("\x15\x0e\x00", 3);
  const std::string binaryRecord("\x08\x00\x01\x00\x00\x00\x07\x00", 8);
  // Both records hold the same value in different encodings. The processor must choose the
  // envelope by protocol id and pass the record bytes through unchanged.
  for (const auto& [protocolId, record] :
       {std::pair{kCompact, compactRecord}, std::pair{kBinary, binaryRecord}}) {
    SCOPED_TRACE(protocolId);
    const std::string expected = test::legacyMessage(protocolId, 2, "subscribe", record);
    FirstResponseData first = response(std::nullopt, /*exception=*/false);
    first.payload = corval::IOBuf::copyBuffer(record);
    ServerSide server;
    ClientSide streamClient;
    (new FirstRequestProcessorStream(protocolId, BorrowedOrOwnedString("subscribe"), &streamClient,
                                     nullptr))
        ->firstResponseArrived(std::move(first), nullptr, &server);
    ASSERT_TRUE(streamClient.first);
    EXPECT_EQ(expected, test::chainString(streamClient.first->payload.get()));

    // Unlike the stream's response, this one carries no payload metadata at all, and the sink
    // processor must wrap it all the same.
    FirstResponseData sinkFirst;
    sinkFirst.payload = corval::IOBuf::copyBuffer(record);
    ClientSide sinkClient;
    (new FirstRequestProcessorSink(protocolId, BorrowedOrOwnedString("subscribe"), &sinkClient,
                                   nullptr))
        ->firstResponseArrived(std::move(sinkFirst), nullptr, &server);
    ASSERT_TRUE(sinkClient.first);
    EXPECT_EQ(expected, test::chainString(sinkClient.first->payload.get()));
  }
}

TEST(FirstResponseProcessorsTest, DeclaredExceptionKeepsTheDataAndAddsHeaders) {
  ServerSide server;
  ClientSide client;
  ExceptionVariant declared;
  // A declared exception is part of the method's result struct, so the payload stays and the
  // message is still an ordinary reply. Name and text are only copied to the "uex" and "uexw"
  // headers.
  declared.set<ExceptionVariant::declaredException>();
  streamProcessor(client)->firstResponseArrived(response(declared), nullptr, &server);
  ASSERT_TRUE(client.first);
  EXPECT_EQ(test::legacyMessage(kCompact, 2, "subscribe", std::string(1, '\0')),
            test::chainString(client.first->payload.get()));
  EXPECT_EQ((StringMap{{"uex", "Bad"}, {"uexw", "went wrong"}}),
            client.first->metadata.otherMetadata);
}

TEST(FirstResponseProcessorsTest, OtherExceptionsBecomeAnExceptionReplyEnvelope) {
  ServerSide server;
  ClientSide client;
  ExceptionVariant unknown;
  // This kind has no field in the result struct, so the payload is replaced by an exception
  // message built from the description's text, with type 0. The headers are the same as for a
  // declared exception.
  unknown.set<ExceptionVariant::appUnknownException>();
  streamProcessor(client)->firstResponseArrived(response(unknown), nullptr, &server);
  ASSERT_TRUE(client.first);
  EXPECT_EQ(exceptionMessage("went wrong"), test::chainString(client.first->payload.get()));
  EXPECT_EQ((StringMap{{"uex", "Bad"}, {"uexw", "went wrong"}}),
            client.first->metadata.otherMetadata);
}

TEST(FirstResponseProcessorsTest, UnusableMetadataCancelsTheStream) {
  ServerSide server;
  ClientSide client;
  // The metadata says exception but not which kind. Both ends are told: the server gets a cancel,
  // the caller gets a failure and never a first response, and false tells the transport to stop.
  EXPECT_FALSE(
      streamProcessor(client)->firstResponseArrived(response(std::nullopt), nullptr, &server));
  EXPECT_EQ(std::vector<std::string>{"cancel"}, server.events);
  EXPECT_EQ(std::vector<std::string>{"firstFailed"}, client.events);
  EXPECT_EQ("apache::thrift::TApplicationException: Missing payload exception metadata",
            client.errorText);
}

TEST(FirstResponseProcessorsTest, SinkFirstResponseThatFailsProcessingFailsTheSink) {
  ServerSide server;
  ClientSide client;
  // Here the variant is present but holds no alternative, which is as unusable as a missing one. A
  // sink reports this to the server with sinkError instead of a cancel, using a general text.
  EXPECT_FALSE(
      sinkProcessor(client)->firstResponseArrived(response(ExceptionVariant()), nullptr, &server));
  EXPECT_EQ(std::vector<std::string>{"sinkError"}, server.events);
  EXPECT_EQ("apache::thrift::TApplicationException: process first response error",
            server.sinkErrorText);
  EXPECT_EQ(std::vector<std::string>{"firstFailed"}, client.events);
}

// Builds the exception for a request the server turned down: a ResponseError serialized in Compact
// becomes the data of a REJECTED error frame. The processor has to decode those bytes to recover
// the code and the text.
rocket::RocketException rejected(ResponseFailureCode code, const std::string& what) {
  ResponseError error;
  error.code = code;
  error.what_utf8 = what;
  const std::string bytes = test::compactString(error);
  return rocket::RocketException(rocket::ErrorCode::REJECTED,
                                 corval::IOBuf::copyBuffer(bytes.data(), bytes.size()));
}

TEST(FirstResponseProcessorsTest, ErrorFrameBecomesAFirstResponseThenTheEnd) {
  ClientSide streamClient;
  // No server side takes part, since an error frame leaves no stream to continue. The processor
  // makes up a first response that carries the error and then completes the stream itself.
  streamProcessor(streamClient)
      ->firstResponseFailed(corval::make_exception_wrapper<rocket::RocketException>(
          rejected(ResponseFailureCode::APP_OVERLOAD, "slow down")));
  EXPECT_EQ((std::vector<std::string>{"first", "complete"}), streamClient.events);
  ASSERT_TRUE(streamClient.first);
  // The failure code also travels as a header, so APP_OVERLOAD can be recognised without decoding
  // the payload.
  EXPECT_EQ((StringMap{{"ex", "22"}}), streamClient.first->metadata.otherMetadata);
  // The substitute reply is wrapped like a server's exception reply.
  const std::string data = test::chainString(streamClient.first->payload.get());
  EXPECT_EQ(exceptionMessage("slow down", TApplicationException::LOADSHEDDING), data);

  ClientSide refusing;
  // After a refusal the caller must not be called again, so "complete" is missing from the events.
  refusing.acceptFirst = false;
  streamProcessor(refusing)->firstResponseFailed(
      corval::make_exception_wrapper<rocket::RocketException>(
          rejected(ResponseFailureCode::OVERLOAD, "x")));
  EXPECT_EQ(std::vector<std::string>{"first"}, refusing.events);

  ClientSide sinkClient;
  sinkProcessor(sinkClient)
      ->firstResponseFailed(corval::make_exception_wrapper<rocket::RocketException>(
          rejected(ResponseFailureCode::OVERLOAD, "x")));
  // A sink ends with a final response, not a completion, so the substitute first response is
  // followed by a failed final one.
  EXPECT_EQ((std::vector<std::string>{"first", "finalFailed"}), sinkClient.events);
  EXPECT_EQ("apache::thrift::TApplicationException: Initial response error", sinkClient.errorText);
}

TEST(FirstResponseProcessorsTest, OtherErrorsPassUnchanged) {
  struct Case {
    const char* name;
    corval::exception_wrapper error;
    // The text includes the exception's type name, so it also shows whether the caller got the
    // original type or a TApplicationException.
    std::string expected;
  };
  // The runtime_error arrives as it was. The CONNECTION_CLOSE frame carries no ResponseError to
  // decode, so the caller gets a TApplicationException quoting its numeric code, 0x102 or 258.
  const Case cases[] = {
      {"transport error", corval::make_exception_wrapper<std::runtime_error>("gone"),
       "std::runtime_error: gone"},
      {"unexpected error frame",
       corval::make_exception_wrapper<rocket::RocketException>(rocket::ErrorCode::CONNECTION_CLOSE),
       "apache::thrift::TApplicationException: Unexpected error frame type: 258"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientSide streamClient;
    streamProcessor(streamClient)->firstResponseFailed(c.error);
    EXPECT_EQ(std::vector<std::string>{"firstFailed"}, streamClient.events);
    EXPECT_EQ(c.expected, streamClient.errorText);
    ClientSide sinkClient;
    sinkProcessor(sinkClient)->firstResponseFailed(c.error);
    EXPECT_EQ(std::vector<std::string>{"firstFailed"}, sinkClient.events);
    EXPECT_EQ(c.expected, sinkClient.errorText);
  }
}

TEST(FirstResponseProcessorsTest, ProtocolWithoutEnvelopeGivesAnErrorNotACrash) {
  // The processors have no envelope for this protocol id, so each path that would need one must
  // end in an error.
  constexpr std::uint16_t kJson = 1;
  ServerSide server;
  ClientSide client;
  ExceptionVariant unknown;
  unknown.set<ExceptionVariant::appUnknownException>();
  auto* processor =
      new FirstRequestProcessorStream(kJson, BorrowedOrOwnedString("subscribe"), &client, nullptr);
  EXPECT_FALSE(processor->firstResponseArrived(response(unknown), nullptr, &server));
  EXPECT_EQ(std::vector<std::string>{"cancel"}, server.events);
  EXPECT_EQ("apache::thrift::TApplicationException: Invalid protocol from client",
            client.errorText);
  // A normal first response has no envelope to go into either.
  ServerSide normalServer;
  ClientSide normalClient;
  EXPECT_FALSE((new FirstRequestProcessorStream(kJson, BorrowedOrOwnedString("subscribe"),
                                                &normalClient, nullptr))
                   ->firstResponseArrived(response(std::nullopt, false), nullptr, &normalServer));
  EXPECT_EQ(std::vector<std::string>{"cancel"}, normalServer.events);
  EXPECT_EQ(std::vector<std::string>{"firstFailed"}, normalClient.events);

  // The substitute reply for an error frame needs an envelope too. Without one the caller gets a
  // plain failure instead of "first" and "complete".
  ClientSide errorFrameClient;
  (new FirstRequestProcessorStream(kJson, BorrowedOrOwnedString("subscribe"), &errorFrameClient,
                                   nullptr))
      ->firstResponseFailed(corval::make_exception_wrapper<rocket::RocketException>(
          rejected(ResponseFailureCode::OVERLOAD, "x")));
  EXPECT_EQ(std::vector<std::string>{"firstFailed"}, errorFrameClient.events);
}

TEST(FirstResponseProcessorsTest, CancelledCallerIsNotCalledAgain) {
  ServerSide server;
  ClientSide client;
  auto* processor = streamProcessor(client);
  // The processor survives the cancel because the transport still has to deliver its answer. Only
  // when that arrives is the server told to cancel, and the caller, which may be gone by then, is
  // left alone.
  processor->cancel();
  EXPECT_FALSE(processor->firstResponseArrived(response(std::nullopt, false), nullptr, &server));
  EXPECT_EQ(std::vector<std::string>{"cancel"}, server.events);
  EXPECT_TRUE(client.events.empty());
}

}  // namespace
}  // namespace apache::thrift
