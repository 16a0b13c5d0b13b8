// Reply decoding of request-response calls, one table over what a server
// may answer: normal replies, declared, proxy and application exceptions,
// missing or unusable metadata, and ERROR frames; and the legacy messages
// the bare replies become, byte by byte in both protocols.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/async/test/RocketClientChannelTestUtil.h"
#include "thrift/lib/cpp2/protocol/Base64.h"

namespace apache::thrift {
namespace {

using test::PeerFrame;
using test::PeerSend;
using test::ScriptedPeer;
using AppType = TApplicationException::TApplicationExceptionType;

// The explicit length is needed because the last byte is zero: built from the literal alone, the
// string would stop after two bytes.
const std::string kReplyData = std::string("\x15\x04\x00", 3);

// Passing nullopt leaves that field out of the description altogether, which is how the cases test
// missing texts and a missing variant. The description itself is present in each result.
ResponseMetadata exceptionMetadata(std::optional<ExceptionVariant> variant,
                                   std::optional<std::string> name = "MyError",
                                   std::optional<std::string> what = "it broke") {
  ResponseMetadata metadata;
  ExceptionDescription description;
  description.name_utf8 = std::move(name);
  description.what_utf8 = std::move(what);
  description.metadata = std::move(variant);
  // Two steps: emplace() makes the optional descriptor present, then set() picks its member.
  // Stopping after the first gives the descriptor without a member that another case uses.
  metadata.payloadMetadata.emplace().set<PayloadDescriptor::exceptionMetadata>(
      std::move(description));
  return metadata;
}

// Without arguments the chosen member is default-constructed, so
// variantOf<ExceptionVariant::declaredException>() has the member set but no classification in it.
template <std::int32_t Tag, class... Args>
ExceptionVariant variantOf(Args&&... args) {
  ExceptionVariant variant;
  variant.set<Tag>(std::forward<Args>(args)...);
  return variant;
}

// The kind stays the same in every use; only the blame varies, and it decides whether an unknown
// exception gets an "ex" header.
ErrorCategorization classification(ErrorBlame blame) {
  ErrorCategorization c;
  c.kind = ErrorKind::PERMANENT;
  c.blame = blame;
  return c;
}

// The single frame both carries the data and completes the stream, so a call needs no further
// frame to finish.
std::string payloadFrame(std::uint32_t id, const ResponseMetadata& metadata,
                         const std::string& data = kReplyData) {
  return rocket::test::payloadFrame(id, test::kNextComplete, test::compactString(metadata), data);
}

// With no error record the frame's data is empty. That differs from a ResponseError with nothing
// set, which is still serialized and sent.
std::string errorFrame(std::uint32_t id, rocket::ErrorCode code,
                       const std::optional<ResponseError>& error) {
  return rocket::test::errorFrame(id, static_cast<std::uint32_t>(code),
                                  error ? test::compactString(*error) : std::string());
}

// The record behind the envelope the channel put in front of the reply,
// which must be the heartbeat's with `messageType`.
std::string recordOf(const ClientReceiveState& state, std::int32_t messageType) {
  // Joins the buffer chain first, as the envelope and the reply need not share a buffer. The
  // envelope is built with an empty body, so its size is where the record starts. It is made for
  // protocol id 2, so only Compact replies can be passed in.
  const std::string message = test::chainString(state.serializedResponse());
  const std::string envelope =
      test::legacyMessage(2, static_cast<std::uint8_t>(messageType), "heartbeat", "");
  EXPECT_EQ(envelope, message.substr(0, envelope.size()));
  // Throws std::out_of_range if the message is shorter than the envelope, which fails the test
  // instead of returning nonsense.
  return message.substr(envelope.size());
}

TApplicationException readException(const std::string& record) {
  // Starts with a type and text that no case expects, so a read that left the object untouched
  // would fail the comparison.
  TApplicationException ex(TApplicationException::PROTOCOL_ERROR, "unread");
  auto data = corval::IOBuf::copyBuffer(record.data(), record.size());
  CompactProtocolReader reader;
  // The reader gets a plain pointer, so the buffer has to stay alive until readCompact() is done.
  reader.setInput(data.get());
  ex.readCompact(reader);
  return ex;
}

std::string base64Of(const std::string& bytes) {
  return base64Encode(
      corval::ByteRange(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// One row of the table. If error is set, the call must fail and the fields after it are not looked
// at; otherwise they describe the reply in full.
struct ReplyCase {
  const char* name;
  // Takes the stream id because a frame must name the stream it answers, and that is known only
  // when the request arrives.
  std::function<std::string(std::uint32_t streamId)> answer;
  // Expected outcome: an error text (empty: any error), or a reply.
  std::optional<std::string> error;
  // Thrift message types: 2 is a reply and 3 an exception.
  std::int32_t messageType = 2;
  std::map<std::string, std::string> headers;  // exactly the read headers
  // For exception replies: the TApplicationException in the data.
  std::optional<std::pair<AppType, std::string>> appException;
  std::optional<std::int64_t> load;
};

// Leaves error unset, which is what marks the row as a success. The defaults describe a plain
// reply with no headers, exception or load.
ReplyCase reply(const char* name, std::function<std::string(std::uint32_t)> answer,
                std::int32_t messageType = 2, std::map<std::string, std::string> headers = {},
                std::optional<std::pair<AppType, std::string>> appException = std::nullopt,
                std::optional<std::int64_t> load = std::nullopt) {
  return ReplyCase{name,        std::move(answer),  std::nullopt,
                   messageType, std::move(headers), std::move(appException),
                   load};
}

// Always sets error, even when the text is empty: an empty text accepts any failure, while an
// unset one would mean success.
ReplyCase failure(const char* name, std::function<std::string(std::uint32_t)> answer,
                  std::string error) {
  return ReplyCase{name, std::move(answer), std::move(error), 2, {}, std::nullopt, std::nullopt};
}

std::vector<ReplyCase> replyCases() {
  ProxiedPayloadInfo proxiedInfo;
  auto proxied = [&](ResponseMetadata m) {
    m.proxiedPayloadMetadata = proxiedInfo;
    return m;
  };
  DeclaredExceptionInfo declared;
  declared.errorClassification = classification(ErrorBlame::SERVER);
  AppUnknownExceptionInfo clientBlamed;
  clientBlamed.errorClassification = classification(ErrorBlame::CLIENT);
  AppUnknownExceptionInfo serverBlamed;
  serverBlamed.errorClassification = classification(ErrorBlame::SERVER);
  ResponseError overload;
  overload.code = ResponseFailureCode::OVERLOAD;
  overload.what_utf8 = "busy";
  overload.load = 77;
  // Left without code, text or load to show what the client falls back to: type UNKNOWN and an
  // empty message.
  ResponseError noCode;

  ResponseMetadata normal;
  normal.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();
  ResponseMetadata withHeaders = normal;
  withHeaders.otherMetadata = StringMap{{"server", "s1"}};
  // A field of its own and not a header, so it must show up in getServerLoad() as 12 and not among
  // the read headers.
  withHeaders.load = 12;
  ResponseMetadata emptyDescriptor;
  // A descriptor with no member set stands in for what an older client sees when the server uses a
  // member it does not know.
  emptyDescriptor.payloadMetadata.emplace();

  // The expected "exm" header: the classification serialized in Compact and then base64 encoded,
  // so that binary data fits a header value.
  const std::string exm = base64Of(test::compactString(classification(ErrorBlame::SERVER)));
  const std::string dataBase64 = base64Of(kReplyData);

  // The position of a row matters: the peer finds it from the stream id, and the test pairs it
  // with the call of the same index.
  return {
      reply("normal reply", [=](std::uint32_t id) { return payloadFrame(id, normal); }),
      reply("no payload metadata",
            [](std::uint32_t id) { return payloadFrame(id, ResponseMetadata()); }),
      reply("no metadata at all",
            [](std::uint32_t id) {
              // Here the metadata is zero bytes long, while the row before sends a serialized
              // record with nothing set. Both must count as a normal reply.
              return rocket::test::payloadFrame(id, test::kNextComplete, "", kReplyData);
            }),
      reply(
          "headers and load", [=](std::uint32_t id) { return payloadFrame(id, withHeaders); }, 2,
          {{"server", "s1"}}, std::nullopt, 12),
      reply("declared exception",
            [=](std::uint32_t id) {
              // A declared exception is part of the method's result struct, so the message stays a
              // reply with its data unchanged. Name, text and classification are added as headers.
              return payloadFrame(
                  id, exceptionMetadata(variantOf<ExceptionVariant::declaredException>(declared)));
            },
            2, {{"uex", "MyError"}, {"uexw", "it broke"}, {"exm", exm}}),
      reply("declared exception without texts",
            [=](std::uint32_t id) {
              // Each header depends on its own field: without name, text and classification, none
              // of the three is written.
              return payloadFrame(
                  id, exceptionMetadata(variantOf<ExceptionVariant::declaredException>(),
                                        std::nullopt, std::nullopt));
            },
            2, {}),
      reply("proxied declared exception",
            [=](std::uint32_t id) {
              return payloadFrame(
                  id, proxied(exceptionMetadata(variantOf<ExceptionVariant::declaredException>())));
            },
            2, {{"puex", "MyError"}, {"puexw", "it broke"}}),
      reply(
          "proxy exception",
          [=](std::uint32_t id) {
            // The message handed over becomes a TApplicationException made from the text. The data
            // the server sent would otherwise be lost, so it is kept in base64 in a header.
            return payloadFrame(id,
                                exceptionMetadata(variantOf<ExceptionVariant::proxyException>()));
          },
          3,
          {{"servicerouter:sr_internal_error", dataBase64},
           {"uex", "MyError"},
           {"uexw", "it broke"}},
          std::make_pair(TApplicationException::UNKNOWN, std::string("it broke"))),
      reply(
          "proxied proxy exception",
          [=](std::uint32_t id) {
            return payloadFrame(
                id, proxied(exceptionMetadata(variantOf<ExceptionVariant::proxyException>())));
          },
          3, {{"servicerouter:sr_error", dataBase64}, {"puex", "MyError"}, {"puexw", "it broke"}},
          std::make_pair(TApplicationException::UNKNOWN, std::string("it broke"))),
      reply(
          "application client exception",
          [=](std::uint32_t id) {
            return payloadFrame(
                id,
                exceptionMetadata(variantOf<ExceptionVariant::DEPRECATED_appClientException>()));
          },
          3, {{"ex", "23"}, {"uex", "MyError"}, {"uexw", "it broke"}},
          std::make_pair(TApplicationException::UNKNOWN, std::string("it broke"))),
      reply(
          "application server exception without text",
          [=](std::uint32_t id) {
            // A missing text leaves out the "uexw" header and gives an empty exception message,
            // while the name is still reported.
            return payloadFrame(
                id, exceptionMetadata(variantOf<ExceptionVariant::DEPRECATED_appServerException>(),
                                      "E", std::nullopt));
          },
          3, {{"uex", "E"}}, std::make_pair(TApplicationException::UNKNOWN, std::string())),
      reply(
          "unknown exception blamed on the client",
          [=](std::uint32_t id) {
            // The same variant is used in the next row with the server blamed. Only the client's
            // blame adds the "ex" header; the other headers and the exception are equal.
            return payloadFrame(
                id,
                exceptionMetadata(variantOf<ExceptionVariant::appUnknownException>(clientBlamed)));
          },
          3, {{"ex", "23"}, {"uex", "MyError"}, {"uexw", "it broke"}},
          std::make_pair(TApplicationException::UNKNOWN, std::string("it broke"))),
      reply(
          "unknown exception blamed on the server",
          [=](std::uint32_t id) {
            return payloadFrame(
                id,
                exceptionMetadata(variantOf<ExceptionVariant::appUnknownException>(serverBlamed)));
          },
          3, {{"uex", "MyError"}, {"uexw", "it broke"}},
          std::make_pair(TApplicationException::UNKNOWN, std::string("it broke"))),
      failure(
          "exception metadata without variant",
          [](std::uint32_t id) { return payloadFrame(id, exceptionMetadata(std::nullopt)); },
          std::string("Missing payload exception metadata")),
      failure(
          "exception metadata with an empty variant",
          [](std::uint32_t id) { return payloadFrame(id, exceptionMetadata(ExceptionVariant())); },
          std::string("Missing payload exception metadata")),
      failure(
          "payload metadata member unknown to the client",
          [=](std::uint32_t id) { return payloadFrame(id, emptyDescriptor); },
          std::string("Invalid payload metadata type")),
      failure(
          "unreadable metadata",
          [](std::uint32_t id) {
            // The expected text is left empty because only the failure matters here, not how the
            // metadata reader words it.
            return rocket::test::payloadFrame(id, test::kNextComplete, std::string("\x0f", 1),
                                              kReplyData);
          },
          std::string()),
      reply(
          "rejected: overload",
          [=](std::uint32_t id) { return errorFrame(id, rocket::ErrorCode::REJECTED, overload); },
          3, {{"ex", "1"}},
          std::make_pair(TApplicationException::LOADSHEDDING, std::string("busy")), 77),
      reply(
          "invalid without code",
          [=](std::uint32_t id) { return errorFrame(id, rocket::ErrorCode::INVALID, noCode); }, 3,
          {{"ex", "0"}}, std::make_pair(TApplicationException::UNKNOWN, std::string())),
      reply(
          "ingress memory limit",
          [](std::uint32_t id) {
            // The frame has no data, so the type, the text and the "ex" header must all come from
            // the error code alone.
            return errorFrame(id, rocket::ErrorCode::EXCEEDED_INGRESS_MEM_LIMIT, std::nullopt);
          },
          3, {{"ex", "29"}},
          std::make_pair(TApplicationException::LOADSHEDDING,
                         std::string("Exceeded Ingress Memory Limit"))),
      failure(
          "application error frame",
          [](std::uint32_t id) {
            // The number in the expected text is this error code in decimal. The call fails
            // instead of getting an exception message as a reply.
            return errorFrame(id, rocket::ErrorCode::APPLICATION_ERROR, std::nullopt);
          },
          std::string("Unexpected error frame type: 513")),
  };
}

class RocketClientChannelReplyTest : public test::ChannelFixture {};

TEST_F(RocketClientChannelReplyTest, EveryKindOfReplyIsDecoded) {
  const std::vector<ReplyCase> cases = replyCases();
  ScriptedPeer peer([&cases](const PeerFrame& frame, const PeerSend& send) {
    if (frame.type() == test::kSetupFrame) {
      send(test::serverPushSetup(8));
    } else if (frame.type() == test::kRequestResponseFrame) {
      // Client streams have odd ids from 1 upwards, so ids 1, 3 and 5 give rows 0, 1 and 2. This
      // holds only on a new connection whose calls are made in table order.
      const std::size_t index = (frame.streamId() - 1) / 2;
      if (index < cases.size()) {
        send(cases[index].answer(frame.streamId()));
      }
    }
  });
  connect(peer);
  std::vector<std::shared_ptr<test::CallOutcome>> outcomes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // All calls are started before the loop waits for their outcomes, so a reply matched to the
    // wrong stream would show up as a mismatch in some row.
    outcomes.push_back(call());
  }
  // Waits for every outcome, failed or not, because the checks below read them all.
  loopUntil([&] {
    for (const auto& out : outcomes) {
      if (!out->done) {
        return false;
      }
    }
    return true;
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReplyCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const test::CallOutcome& out = *outcomes[i];
    // Even the calls that end in an error were sent, and they must be told so once.
    EXPECT_EQ(1, out.sent);
    if (c.error) {
      ASSERT_FALSE(out.reply);
      if (c.error->empty()) {
        EXPECT_NE("", out.errorText());
      } else {
        EXPECT_EQ(*c.error, out.errorText());
      }
      // A failed call has no reply, so the checks below would dereference an empty optional.
      continue;
    }
    ASSERT_TRUE(out.reply) << out.errorText();
    const ClientReceiveState& state = *out.reply;
    EXPECT_EQ(2, state.protocolId());
    EXPECT_EQ(c.messageType, state.messageType());
    ASSERT_NE(nullptr, state.header());
    EXPECT_EQ(transport::THRIFT_ROCKET_CLIENT_TYPE, state.header()->getClientType());
    // Compares the whole map, so a header that should not be there fails the case just as a
    // missing one does.
    EXPECT_EQ(c.headers, state.header()->getHeaders());
    EXPECT_EQ(c.load, state.header()->getServerLoad());
    ASSERT_TRUE(state.hasResponseBuffer());
    const std::string record = recordOf(state, c.messageType);
    // Exception messages are decoded and compared by type and text; other replies must carry the
    // server's bytes unchanged.
    if (c.appException) {
      TApplicationException ex = readException(record);
      EXPECT_EQ(c.appException->first, ex.getType());
      EXPECT_EQ(c.appException->second, ex.getMessage());
    } else {
      EXPECT_EQ(kReplyData, record);
    }
  }
  // Bad metadata and error frames end only their own call. If one of them closed the connection,
  // this would fail.
  EXPECT_TRUE(channel_->good());
}

// What the peer sends in each protocol (bare structs) and the exact message
// the generated code is handed.
struct WireCase {
  const char* name;
  // 0 is Binary and 2 is Compact. It is set on the request's header, and must come back in the
  // peer's view of the request and in the reply.
  std::uint16_t protocolId;
  std::function<std::string(std::uint32_t streamId)> answer;
  std::string message;
};

std::vector<WireCase> wireCases() {
  ResponseMetadata normal;
  normal.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();
  // No classification is given, so no blame is known; the message is expected to hold just the
  // text and the type UNKNOWN.
  ResponseMetadata unknown =
      exceptionMetadata(variantOf<ExceptionVariant::appUnknownException>(), "E", "it broke");
  ResponseError overload;
  overload.code = ResponseFailureCode::OVERLOAD;
  overload.what_utf8 = "busy";
  // A struct without fields is a single stop byte in either protocol.
  const std::string compactEmpty(1, '\0');
  const std::string binaryEmpty(1, '\0');
  // TApplicationException {1: message, 2: type}.
  const std::string compactBroke = std::string("\x18\x08it broke\x15\x00\x00", 13);
  const std::string binaryBroke =
      std::string("\x0b\x00\x01\x00\x00\x00\x08it broke\x08\x00\x02\x00\x00\x00\x00\x00", 23);
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, "\x04b" would be read as the single byte 0x4b and the text would lose its first
  // letter.
  const std::string compactBusy = std::string(
      "\x18\x04"
      "busy"
      "\x15\x16\x00",
      9);
  const std::string binaryBusy = std::string(
      "\x0b\x00\x01\x00\x00\x00\x04"
      "busy"
      "\x08\x00\x02\x00\x00\x00\x0b\x00",
      19);
  // Captures by value, as do the cases that use it, because the peer calls them after this
  // function has returned.
  auto reply = [=](std::uint32_t id, const std::string& data) {
    return payloadFrame(id, normal, data);
  };
  // Plain replies keep their data behind the envelope. In the exception rows the peer sends an
  // empty struct or no data struct at all, and the body is a TApplicationException the client
  // writes in the call's protocol.
  return {
      {"Compact reply", 2, [=](std::uint32_t id) { return reply(id, kReplyData); },
       test::legacyMessage(2, 2, "heartbeat", kReplyData)},
      {"Binary reply", 0, [=](std::uint32_t id) { return reply(id, binaryEmpty); },
       test::legacyMessage(0, 2, "heartbeat", binaryEmpty)},
      {"Compact application exception", 2,
       [=](std::uint32_t id) { return payloadFrame(id, unknown, compactEmpty); },
       test::legacyMessage(2, 3, "heartbeat", compactBroke)},
      {"Binary application exception", 0,
       [=](std::uint32_t id) { return payloadFrame(id, unknown, binaryEmpty); },
       test::legacyMessage(0, 3, "heartbeat", binaryBroke)},
      {"Compact ERROR frame", 2,
       [=](std::uint32_t id) { return errorFrame(id, rocket::ErrorCode::REJECTED, overload); },
       test::legacyMessage(2, 3, "heartbeat", compactBusy)},
      {"Binary ERROR frame", 0,
       [=](std::uint32_t id) { return errorFrame(id, rocket::ErrorCode::REJECTED, overload); },
       test::legacyMessage(0, 3, "heartbeat", binaryBusy)},
  };
}

TEST_F(RocketClientChannelReplyTest, BareRepliesBecomeLegacyMessagesInBothProtocols) {
  const std::vector<WireCase> cases = wireCases();
  std::vector<std::int32_t> protocolsAsked;
  ScriptedPeer peer([&](const PeerFrame& frame, const PeerSend& send) {
    if (frame.type() == test::kSetupFrame) {
      send(test::serverPushSetup(8));
    } else if (frame.type() == test::kRequestResponseFrame) {
      const std::size_t index = (frame.streamId() - 1) / 2;
      const auto protocol = test::requestMetadata(frame).protocol;
      // Recorded in order of arrival, which is the order of the cases. A request that names no
      // protocol is stored as -1, which matches no case.
      protocolsAsked.push_back(protocol ? static_cast<std::int32_t>(*protocol) : -1);
      if (index < cases.size()) {
        send(cases[index].answer(frame.streamId()));
      }
    }
  });
  connect(peer);
  std::vector<std::shared_ptr<test::CallOutcome>> outcomes;
  for (const WireCase& c : cases) {
    auto header = std::make_shared<transport::THeader>();
    header->setProtocolId(static_cast<std::int16_t>(c.protocolId));
    // The argument is the one-byte empty struct, which is valid in both protocols, so the same
    // bytes serve every row.
    outcomes.push_back(call(RpcOptions(), std::string(1, '\0'), std::move(header)));
  }
  loopUntil([&] {
    for (const auto& out : outcomes) {
      if (!out->done) {
        return false;
      }
    }
    return true;
  });
  // Has to stop the test on a mismatch, because the loop below indexes protocolsAsked by case.
  ASSERT_EQ(cases.size(), protocolsAsked.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const WireCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Works because the WireProtocol values sent in the metadata equal the protocol ids of the
    // header.
    EXPECT_EQ(c.protocolId, protocolsAsked[i]);
    const test::CallOutcome& out = *outcomes[i];
    ASSERT_TRUE(out.reply) << out.errorText();
    EXPECT_EQ(c.protocolId, out.reply->protocolId());
    // Compares the envelope and the body together, byte by byte, since generated code parses this
    // message from its first byte.
    EXPECT_EQ(c.message, test::chainString(out.reply->serializedResponse()));
  }
}

}  // namespace
}  // namespace apache::thrift
