/*
 * Checks, without any connection, how error frames and first responses become what a caller sees.
 * An error frame that can be decoded turns into a substitute reply: the message type switches to
 * exception and the payload holds a serialized application exception. One that cannot be decoded
 * puts an exception into the result and leaves the message type alone. For ordinary responses, one
 * step splits the metadata from the data and another puts the legacy message envelope in front of
 * the data. The tests encode their inputs themselves and read the produced payloads back to
 * compare them.
 */
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/test/ChannelTestUtil.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"

namespace apache::thrift {
namespace {

using rocket::ErrorCode;
using rocket::RocketException;
using AppType = TApplicationException::TApplicationExceptionType;

// Protocol ids handed to the decoders, where they select the encoding of the exception or envelope
// that is produced.
constexpr std::uint16_t kCompact = 2;
constexpr std::uint16_t kBinary = 0;

// Serializes a record with the Compact writer. The result may be a chain of several buffers, so a
// caller that reads it through data() has to coalesce it first.
template <class Record>
std::unique_ptr<corval::IOBuf> compactBytes(const Record& record) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue, 1024);
  writeCompact(writer, record);
  return queue.move();
}

TApplicationException readCompactException(const corval::IOBuf* chain) {
  // Starts with a type and text that no test expects, so a read that fills in nothing is noticed.
  TApplicationException ex(TApplicationException::PROTOCOL_ERROR, "unread");
  CompactProtocolReader reader;
  reader.setInput(chain);
  ex.readCompact(reader);
  return ex;
}

// Call it only on a result that holds an exception. A different exception type yields the
// placeholder text, so the comparison fails with a readable message instead of following a null
// pointer.
std::string exceptionMessage(const corval::Try<FirstResponseData>& result) {
  const auto* ex = result.exception().get_exception<TApplicationException>();
  return ex == nullptr ? std::string("<not a TApplicationException>") : ex->getMessage();
}

struct DecodeCase {
  const char* name;
  std::optional<std::int32_t> code;  // ResponseError.code; nullopt = not set
  // The text expected under the "ex" key, which is not simply the code: codes 3 and 4 both arrive
  // as "5".
  std::optional<std::string> exHeader;  // nullopt = no otherMetadata at all
  AppType type;
};

// Runs each server code through three frame codes, because the substitute depends on
// ResponseError.code and not on which of those frames carried it. Codes past the table, negative
// ones and an unset one fall back to UNKNOWN with "0". CHECKSUM_MISMATCH also has "0" but keeps
// its own type, and INTERRUPTION carries no header.
TEST(RocketResponseDecodingTest, EveryFailureCodeBecomesItsSubstituteReply) {
  const DecodeCase cases[] = {
      {"OVERLOAD", 1, "1", TApplicationException::LOADSHEDDING},
      {"TASK_EXPIRED", 2, "2", TApplicationException::TIMEOUT},
      {"QUEUE_OVERLOADED", 3, "5", TApplicationException::LOADSHEDDING},
      {"SHUTDOWN", 4, "5", TApplicationException::LOADSHEDDING},
      {"INJECTED_FAILURE", 5, "14", TApplicationException::INJECTED_FAILURE},
      {"REQUEST_PARSING_FAILURE", 6, "28", TApplicationException::UNSUPPORTED_CLIENT_TYPE},
      {"QUEUE_TIMEOUT", 7, "15", TApplicationException::TIMEOUT},
      {"RESPONSE_TOO_BIG", 8, "17", TApplicationException::INTERNAL_ERROR},
      {"WRONG_RPC_KIND", 9, "21", TApplicationException::UNKNOWN_METHOD},
      {"UNKNOWN_METHOD", 10, "25", TApplicationException::UNKNOWN_METHOD},
      {"CHECKSUM_MISMATCH", 11, "0", TApplicationException::CHECKSUM_MISMATCH},
      {"INTERRUPTION", 12, std::nullopt, TApplicationException::INTERRUPTION},
      {"APP_OVERLOAD", 13, "22", TApplicationException::LOADSHEDDING},
      {"UNKNOWN_INTERACTION_ID", 14, "26", TApplicationException::UNKNOWN},
      {"INTERACTION_CONSTRUCTOR_ERROR", 15, "27", TApplicationException::UNKNOWN},
      {"UNKNOWN", 0, "0", TApplicationException::UNKNOWN},
      {"above the range", 16, "0", TApplicationException::UNKNOWN},
      {"negative", -3, "0", TApplicationException::UNKNOWN},
      {"not set", std::nullopt, "0", TApplicationException::UNKNOWN},
  };
  const ErrorCode frameCodes[] = {ErrorCode::REJECTED, ErrorCode::CANCELED, ErrorCode::INVALID};
  for (const DecodeCase& c : cases) {
    for (ErrorCode frameCode : frameCodes) {
      SCOPED_TRACE(::testing::Message() << c.name << " in frame code " << static_cast<std::uint32_t>(frameCode));
      ResponseError error;
      error.what_utf8 = std::string("server says ") + c.name;
      if (c.code) {
        // The cast lets numbers without an enumerator, such as 16 and -3, through to the decoder,
        // as a peer could send them.
        error.code = static_cast<ResponseFailureCode>(*c.code);
      }
      // Starts out as a reply so that the switch to exception is visible below.
      std::int32_t messageType = kMessageTypeReply;
      corval::Try<FirstResponseData> result;
      decodeResponseError(RocketException(frameCode, compactBytes(error)), kCompact, messageType,
                          result);
      // The result holds a value although the server failed, because the failure travels inside
      // the payload as a serialized exception.
      ASSERT_TRUE(result.hasValue());
      EXPECT_EQ(messageType, kMessageTypeException);
      const ResponseMetadata& metadata = result.value().metadata;
      if (c.exHeader) {
        ASSERT_TRUE(metadata.otherMetadata.has_value());
        EXPECT_EQ(*metadata.otherMetadata, (StringMap{{"ex", *c.exHeader}}));
      } else {
        EXPECT_FALSE(metadata.otherMetadata.has_value());
      }
      EXPECT_FALSE(metadata.load.has_value());
      const TApplicationException ex = readCompactException(result.value().payload.get());
      EXPECT_EQ(ex.getType(), c.type);
      // The server's own text must come through unchanged.
      EXPECT_EQ(ex.getMessage(), *error.what_utf8);
    }
  }
}

// The incoming error is Compact here too, while the protocol passed in is Binary. Reading the
// payload with the Binary reader shows that the argument governs the substitute's encoding, not
// that of the error frame.
TEST(RocketResponseDecodingTest, LoadIsCarriedAndAMissingMessageIsEmpty) {
  ResponseError error;
  error.code = ResponseFailureCode::TASK_EXPIRED;
  error.load = 1234;
  std::int32_t messageType = kMessageTypeReply;
  corval::Try<FirstResponseData> result;
  decodeResponseError(RocketException(ErrorCode::REJECTED, compactBytes(error)), kBinary,
                      messageType, result);
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value().metadata.load, std::optional<std::int64_t>(1234));
  TApplicationException ex(TApplicationException::PROTOCOL_ERROR, "unread");
  BinaryProtocolReader reader;
  reader.setInput(result.value().payload.get());
  ex.readBinary(reader);
  EXPECT_EQ(ex.getType(), TApplicationException::TIMEOUT);
  EXPECT_EQ(ex.getMessage(), "");
}

// This frame code comes without error data, so the type, the text and the "ex" value are supplied
// by the decoder itself.
TEST(RocketResponseDecodingTest, IngressLimitBecomesLoadshedding) {
  std::int32_t messageType = kMessageTypeReply;
  corval::Try<FirstResponseData> result;
  decodeResponseError(RocketException(ErrorCode::EXCEEDED_INGRESS_MEM_LIMIT), kCompact,
                      messageType, result);
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(messageType, kMessageTypeException);
  EXPECT_EQ(result.value().metadata.otherMetadata, std::optional<StringMap>(StringMap{{"ex", "29"}}));
  EXPECT_FALSE(result.value().metadata.load.has_value());
  const TApplicationException ex = readCompactException(result.value().payload.get());
  EXPECT_EQ(ex.getType(), TApplicationException::LOADSHEDDING);
  EXPECT_EQ(ex.getMessage(), "Exceeded Ingress Memory Limit");
}

// Covers two kinds of failure. A frame code the decoder does not handle is reported by its decimal
// value, so APPLICATION_ERROR, 0x201, shows as 513. A handled code whose data is absent, empty or
// malformed is reported as a parsing error.
TEST(RocketResponseDecodingTest, OtherFrameCodesAndBadErrorDataBecomeExceptions) {
  struct Case {
    ErrorCode code;
    std::unique_ptr<corval::IOBuf> data;
    std::string message;  // a trailing '*' means "starts with"
  };
  Case cases[] = {
      {ErrorCode::APPLICATION_ERROR, nullptr, "Unexpected error frame type: 513"},
      {ErrorCode::RESERVED_EXT, nullptr, "Unexpected error frame type: 4294967295"},
      {ErrorCode::CONNECTION_ERROR, nullptr, "Unexpected error frame type: 257"},
      {ErrorCode::REJECTED, nullptr, "Error parsing error frame: std::runtime_error: Underflow"},
      {ErrorCode::INVALID, corval::IOBuf::create(0), "Error parsing error frame: *"},
      // A string field whose declared length runs past the end.
      {ErrorCode::CANCELED, corval::IOBuf::copyBuffer(std::string("\x28\x20", 2)),
       "Error parsing error frame: *"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::int32_t messageType = kMessageTypeReply;
    // Starts with a value, so the check for an exception proves that the decoder replaced what was
    // there.
    corval::Try<FirstResponseData> result(FirstResponseData{});
    decodeResponseError(RocketException(c.code, std::move(c.data)), kCompact, messageType, result);
    ASSERT_TRUE(result.hasException());
    // No substitute payload was made, so the message type must stay as it was.
    EXPECT_EQ(messageType, kMessageTypeReply);
    const std::string message = exceptionMessage(result);
    if (c.message.back() == '*') {
      // Drops the star and compares only the start, since the rest comes from the parser's own
      // exception.
      EXPECT_EQ(message.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(result.exception().get_exception<TApplicationException>()->getType(),
              TApplicationException::UNKNOWN);
  }
}

TEST(RocketResponseDecodingTest, FirstResponseSplitsMetadataAcrossBuffers) {
  ResponseMetadata metadata;
  metadata.otherMetadata = StringMap{{"k", "some header value"}};
  auto metadataBytes = compactBytes(metadata);
  // Joins the chain into one buffer, so that data() and length() cover the whole encoding.
  metadataBytes->coalesce();
  const std::string encoded(reinterpret_cast<const char*>(metadataBytes->data()),
                            metadataBytes->length());
  // Metadata split over two buffers; the second also starts the data.
  const std::size_t cut = 3;
  auto chain = corval::IOBuf::copyBuffer(encoded.substr(0, cut));
  // Buffer chains are circular, so prepending to the head adds at the end. The order becomes three
  // bytes of metadata, then the remaining metadata with "body", then "-tail".
  chain->prependChain(corval::IOBuf::copyBuffer(encoded.substr(cut) + "body"));
  chain->prependChain(corval::IOBuf::copyBuffer(std::string("-tail")));
  auto result =
      makeFirstResponseTry(rocket::Payload::makeFromMetadataAndData(std::move(chain), encoded.size()));
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value().metadata, metadata);
  auto& payload = result.value().payload;
  // The first buffer held nothing but metadata and is gone. The second is trimmed to "body" and
  // the third is kept, so the data was not merged into a new buffer.
  EXPECT_EQ(payload->countChainElements(), 2u);
  payload->coalesce();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload->data()), payload->length()),
            "body-tail");
}

TEST(RocketResponseDecodingTest, FirstResponseWithoutMetadataKeepsTheChain) {
  // No metadata size is declared here, so nothing is parsed off: the metadata keeps its defaults
  // and the five bytes of "reply" remain as data.
  auto result = makeFirstResponseTry(rocket::Payload::makeFromData(std::string_view("reply")));
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.value().metadata, ResponseMetadata{});
  EXPECT_EQ(result.value().payload->computeChainDataLength(), 5u);
}

TEST(RocketResponseDecodingTest, MetadataShorterThanDeclaredIsAnError) {
  ResponseMetadata metadata;
  metadata.load = 7;
  auto chain = compactBytes(metadata);
  const std::size_t size = chain->computeChainDataLength();
  // Two further bytes make the declared size, one more than the real one, fit inside the payload.
  // The reader therefore does not run out of input, and the error has to come from comparing the
  // consumed size with the declared one.
  chain->prependChain(corval::IOBuf::copyBuffer(std::string("xx")));
  auto result =
      makeFirstResponseTry(rocket::Payload::makeFromMetadataAndData(std::move(chain), size + 1));
  ASSERT_TRUE(result.hasException());
  const auto* ex = result.exception().get_exception<std::out_of_range>();
  ASSERT_NE(ex, nullptr);
  EXPECT_STREQ(ex->what(), "metadata size mismatch");
}

// The bytes announce a binary field of 127 characters and then end. The parser's failure must be
// held in the result, not thrown at the caller.
TEST(RocketResponseDecodingTest, MalformedMetadataIsCaptured) {
  auto result = makeFirstResponseTry(rocket::Payload::makeFromMetadataAndData(
      corval::IOBuf::copyBuffer(std::string("\x38\x7f", 2)), 2));
  EXPECT_TRUE(result.hasException());
}

TEST(RocketResponseDecodingTest, HostileBytesNeverEscape) {
  // A fixed seed gives the same bytes on each run, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 47, so empty input is covered as well.
    std::string bytes(next() % 48, '\0');
    for (char& b : bytes) {
      b = static_cast<char>(next());
    }
    std::int32_t messageType = kMessageTypeReply;
    corval::Try<FirstResponseData> result;
    decodeResponseError(RocketException(ErrorCode::CANCELED, corval::IOBuf::copyBuffer(bytes)),
                        kCompact, messageType, result);
    // Random bytes may decode or fail. What counts is that nothing is thrown and that the result
    // is not left unset.
    EXPECT_TRUE(result.hasValue() || result.hasException());
    // The declared metadata size lies between 0 and the full length, both included, so it does not
    // go past the buffer.
    auto first = makeFirstResponseTry(rocket::Payload::makeFromMetadataAndData(
        corval::IOBuf::copyBuffer(bytes), bytes.empty() ? 0 : next() % (bytes.size() + 1)));
    EXPECT_TRUE(first.hasValue() || first.hasException());
  }
}

// Covers the three treatments of the data. A plain reply, a substitute exception and a declared
// exception keep their record behind the envelope. An unknown application exception has its record
// replaced and its message type turned from 2 to 3. In each case the response and the message type
// are changed in place.
TEST(RocketResponseDecodingTest, LegacyResponseIsTheEnvelopeBeforeTheBareStruct) {
  ExceptionVariant declared;
  declared.set<ExceptionVariant::declaredException>();
  ExceptionVariant unknown;
  unknown.set<ExceptionVariant::appUnknownException>();
  // Wraps a variant in metadata with the name "E" and the message "no", which turn up again in the
  // expected bytes and headers below.
  auto withException = [](const ExceptionVariant& variant) {
    ResponseMetadata metadata;
    ExceptionDescription description;
    description.name_utf8 = "E";
    description.what_utf8 = "no";
    description.metadata = variant;
    metadata.payloadMetadata.emplace().set<PayloadDescriptor::exceptionMetadata>(
        std::move(description));
    return metadata;
  };
  struct Case {
    const char* name;
    std::uint16_t protocolId;
    ResponseMetadata metadata;
    std::int32_t messageType;  // of the data as it stands
    std::string data;
    std::int32_t expectedType;
    std::string expectedRecord;
  };
  // 0x15 is field 1 of type i32, 0x0e is 7 in zigzag form (7 times 2), and the zero byte ends the
  // struct. The length is explicit because the literal contains that zero.
  const std::string record("\x15\x0e\x00", 3);  // Compact {1: i32 7}
  // The same struct in Binary: a type byte, a two-byte field id, the value in four bytes with the
  // high byte first, and a stop byte.
  const std::string binaryRecord("\x08\x00\x01\x00\x00\x00\x07\x00", 8);
  // In the two application exception rows the expected record is an exception struct with "no" in
  // field 1 and type 0 in field 2; the value 7 from the original data is gone.
  const Case cases[] = {
      {"Compact reply", kCompact, ResponseMetadata(), 2, record, 2, record},
      {"Binary reply", kBinary, ResponseMetadata(), 2, binaryRecord, 2, binaryRecord},
      {"Compact substitute exception", kCompact, ResponseMetadata(), 3, record, 3, record},
      {"Binary substitute exception", kBinary, ResponseMetadata(), 3, binaryRecord, 3,
       binaryRecord},
      {"declared exception keeps the data", kCompact, withException(declared), 2, record, 2,
       record},
      {"Compact application exception", kCompact, withException(unknown), 2, record, 3,
       std::string("\x18\x02no\x15\x00\x00", 7)},
      {"Binary application exception", kBinary, withException(unknown), 2, binaryRecord, 3,
       std::string("\x0b\x00\x01\x00\x00\x00\x02no\x08\x00\x02\x00\x00\x00\x00\x00", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstResponseData response;
    response.metadata = c.metadata;
    response.payload = corval::IOBuf::copyBuffer(c.data);
    std::int32_t messageType = c.messageType;
    // An empty wrapper means success, hence ASSERT_FALSE.
    ASSERT_FALSE(toLegacyResponse(c.protocolId, "ping", response, messageType));
    EXPECT_EQ(c.expectedType, messageType);
    EXPECT_EQ(test::legacyMessage(c.protocolId, static_cast<std::uint8_t>(c.expectedType), "ping",
                                  c.expectedRecord),
              test::chainString(response.payload.get()));
  }
  // Exception headers go into the metadata.
  FirstResponseData declaredResponse;
  declaredResponse.metadata = withException(declared);
  std::int32_t messageType = 2;
  ASSERT_FALSE(toLegacyResponse(kCompact, "ping", declaredResponse, messageType));
  EXPECT_EQ((StringMap{{"uex", "E"}, {"uexw", "no"}}), declaredResponse.metadata.otherMetadata);
  // No body at all: the envelope alone (which then fails to decode).
  FirstResponseData empty;
  // messageType is still 2, since the declared exception before left it alone, so a reply envelope
  // is expected again.
  ASSERT_FALSE(toLegacyResponse(kCompact, "ping", empty, messageType));
  EXPECT_EQ(test::legacyMessage(kCompact, 2, "ping", ""), test::chainString(empty.payload.get()));
  // Other protocols have no envelope.
  FirstResponseData json;
  json.payload = corval::IOBuf::copyBuffer(record);
  // Protocol 1 is neither Binary (0) nor Compact (2). The failure comes back as the return value
  // rather than being thrown.
  corval::exception_wrapper error = toLegacyResponse(1, "ping", json, messageType);
  ASSERT_TRUE(error);
  EXPECT_EQ("apache::thrift::TApplicationException: Invalid protocol from client",
            error.what().toStdString());
}

}  // namespace
}  // namespace apache::thrift
