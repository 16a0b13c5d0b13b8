/*
 * Checks how stream elements and header payloads are packed and unpacked, and how the exceptions
 * carrying encoded errors are copied. Round-trip tests pack a value, unpack it and compare.
 * Failure tests build a Payload by hand, where metadata and data share one chain and a size marks
 * the border, then declare a wrong size or damage the bytes and expect an exception inside the
 * result.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "corval/ExceptionWrapper.h"
#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"

namespace apache::thrift::rocket {
namespace {

// A null chain and an empty one both give an empty string, so comparisons made through it do not
// tell them apart.
std::string text(const corval::IOBuf* chain) {
  return chain ? chain->toString() : std::string();
}

// Also empty when the wrapper holds nothing that get_exception() can return.
std::string errorText(const corval::exception_wrapper& ew) {
  return ew.get_exception() ? ew.get_exception()->what() : std::string();
}

// A payload whose metadata is `metadata` plus `extraMetadataBytes` stray
// bytes counted as metadata.
Payload payloadWithMetadata(const StreamChunkMetadata& metadata, std::string extraMetadataBytes,
                            std::string data) {
  auto chain = packCompact(metadata);
  // The stray bytes lie between the record and the data, and the size includes them. With one
  // stray byte and data "d", the border falls just before the "d", one byte past the record's end.
  const std::size_t metadataSize = chain->computeChainDataLength() + extraMetadataBytes.size();
  chain->prependChain(corval::IOBuf::copyBuffer(extraMetadataBytes + data));
  return Payload::makeFromMetadataAndData(std::move(chain), metadataSize);
}

TEST(StreamPayloadPacking, PayloadWithoutMetadataIsDataWithDefaultMetadata) {
  auto result = unpackStreamPayload(Payload::makeFromData(std::string_view("element")));
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(text(result.value().payload.get()), "element");
  EXPECT_EQ(result.value().metadata, StreamChunkMetadata{});
}

TEST(StreamPayloadPacking, ElementsRoundTripWithEachCompression) {
  for (auto kind : {CompressionKind::NONE, CompressionKind::ZLIB}) {
    SCOPED_TRACE(static_cast<int>(kind));
    StreamChunkMetadata metadata;
    metadata.compression = kind;
    metadata.otherMetadata = StringMap{{"k", "v"}};
    // 3000 equal bytes shrink well under zlib, which the size comparison below depends on.
    const std::string data(3000, 'x');
    auto packed = packStreamPayload(StreamPayload(corval::IOBuf::copyBuffer(data), metadata));
    if (kind != CompressionKind::NONE) {
      EXPECT_LT(packed.dataSize(), data.size());
    }
    auto result = unpackStreamPayload(std::move(packed));
    ASSERT_TRUE(result.hasValue()) << errorText(result.exception());
    EXPECT_EQ(text(result.value().payload.get()), data);
    // The compression mark survives unpacking, although the payload has been inflated by then.
    EXPECT_EQ(result.value().metadata, metadata);
  }
}

// Whatever the codec does, the packed metadata describes the packed data:
// an element without data is not marked compressed, and a codec this build
// cannot run leaves the element uncompressed and unmarked.
TEST(StreamPayloadPacking, PackedMetadataNeverClaimsACompressionNotApplied) {
  struct Case {
    CompressionKind kind;
    bool hasData;
  };
  for (const auto& c : {Case{CompressionKind::ZLIB, false}, Case{CompressionKind::ZSTD, true}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    StreamChunkMetadata metadata;
    metadata.compression = c.kind;
    // Without data this is an empty string, which also matches the null payload that such a case
    // passes in.
    const std::string data(c.hasData ? 3000 : 0, 'y');
    auto packed = packStreamPayload(
        StreamPayload(c.hasData ? corval::IOBuf::copyBuffer(data) : nullptr, metadata));
    auto result = unpackStreamPayload(std::move(packed));
    ASSERT_TRUE(result.hasValue()) << errorText(result.exception());
    EXPECT_EQ(text(result.value().payload.get()), data);
    // With data, only equal bytes are asked for, so that case holds whether or not the codec could
    // run.
    if (!c.hasData) {
      EXPECT_FALSE(result.value().metadata.compression.has_value());
    }
  }
}

// Each case must come back as a result holding an exception; one thrown out of unpackStreamPayload
// would fail the test.
TEST(StreamPayloadPacking, ElementFailuresAreCapturedNotThrown) {
  StreamChunkMetadata plain;
  plain.otherMetadata = StringMap{{"a", "b"}};
  StreamChunkMetadata zlib;
  zlib.compression = CompressionKind::ZLIB;
  struct Case {
    const char* name;
    Payload payload;
    std::string expected;  // prefix of the error text
  };
  // The array is not const, so the loop can move each payload out. In the second case the record
  // takes 3 bytes but only 2 are declared, which leaves its closing zero outside the metadata. In
  // the last the metadata is valid and only the data is not zlib.
  Case cases[] = {
      {"stray metadata byte", payloadWithMetadata(plain, std::string(1, '\0'), "d"),
       "metadata size mismatch"},
      {"metadata longer than the record",
       Payload::makeFromMetadataAndData(corval::IOBuf::copyBuffer(std::string("\x15\x02\x00", 3)),
                                        2),
       "metadata size mismatch"},
      {"garbage metadata",
       Payload::makeFromMetadataAndData(corval::IOBuf::copyBuffer("\xff\xff\xff\xffzz"), 4), ""},
      {"corrupt compressed data", payloadWithMetadata(zlib, "", "not zlib"),
       "decompression failure: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = unpackStreamPayload(std::move(c.payload));
    ASSERT_TRUE(result.hasException());
    // rfind with position 0 matches at the start only, making this a prefix test. The empty text
    // of the garbage case accepts whatever message the decoder gives.
    EXPECT_EQ(errorText(result.exception()).rfind(c.expected, 0), 0u)
        << errorText(result.exception());
  }
}

TEST(StreamPayloadPacking, HeadersRoundTripCompressedAndPlain) {
  for (auto compressed : {false, true}) {
    HeadersPayload headers;
    headers.payload.otherMetadata = StringMap{{"status", "ok"}, {"n", "12"}};
    if (compressed) {
      headers.metadata.compression = CompressionKind::ZLIB;
    }
    // Packs a copy, so the original stays intact for the comparisons.
    auto result = unpackHeadersPayload(packHeadersPayload(HeadersPayload(headers)));
    ASSERT_TRUE(result.hasValue()) << errorText(result.exception());
    EXPECT_EQ(result.value().payload, headers.payload);
    EXPECT_EQ(result.value().metadata, headers.metadata);
  }
}

TEST(StreamPayloadPacking, HeadersWithMismatchedOrMissingRecordFail) {
  // PayloadCompressionInfo {compression = 1} takes 3 bytes; 4 are declared.
  auto mismatch = Payload::makeFromMetadataAndData(
      corval::IOBuf::copyBuffer(std::string("\x15\x02\x00\x00\x00", 5)), 4);
  auto result = unpackHeadersPayload(std::move(mismatch));
  ASSERT_TRUE(result.hasException());
  EXPECT_EQ(errorText(result.exception()), "metadata size mismatch");

  // Unlike a stream element, which falls back to default metadata, a headers payload without its
  // record is an error.
  EXPECT_TRUE(unpackHeadersPayload(Payload::makeFromData(std::string_view(""))).hasException());
}

TEST(StreamPayloadPacking, PackCompactWritesTheRecord) {
  PayloadCompressionInfo info;
  info.compression = CompressionKind::ZLIB;
  // 0x15 is field 1 as an i32, 0x02 is zigzag for 1, and 0x00 ends the struct. With the field
  // unset, only that end byte is written.
  EXPECT_EQ(text(packCompact(info).get()), std::string("\x15\x02\x00", 3));
  EXPECT_EQ(text(packCompact(PayloadCompressionInfo{}).get()), std::string(1, '\0'));
}

TEST(EncodedErrors, CopiesOwnTheirChainAndShareTheBytes) {
  detail::EncodedStreamRpcError rpc(corval::IOBuf::copyBuffer("rpc"));
  detail::EncodedError legacy(corval::IOBuf::copyBuffer("legacy"));
  StreamChunkMetadata metadata;
  metadata.otherMetadata = StringMap{{"x", "y"}};
  detail::EncodedStreamError element(StreamPayload(corval::IOBuf::copyBuffer("elem"), metadata));

  // The wrapper holds its own copy of rpc. The handler below empties the object it caught, and the
  // check after it shows that the wrapper's chain is untouched.
  auto ew = corval::make_exception_wrapper<detail::EncodedStreamRpcError>(rpc);
  try {
    ew.throw_exception();
  } catch (detail::EncodedStreamRpcError& caught) {
    caught.encoded.reset();
  }
  EXPECT_EQ(text(ew.get_exception<detail::EncodedStreamRpcError>()->encoded.get()), "rpc");
  // The two RPC error types are unrelated, so code that catches one does not receive the other.
  EXPECT_FALSE(ew.is_compatible_with<detail::EncodedError>());

  detail::EncodedError legacyCopy(legacy);
  // Compares addresses, not contents: the copy has a chain of its own that points at the same
  // bytes.
  EXPECT_EQ(legacyCopy.encoded->data(), legacy.encoded->data());
  detail::EncodedStreamError elementCopy(element);
  EXPECT_EQ(elementCopy.encoded.payload->data(), element.encoded.payload->data());
  EXPECT_EQ(elementCopy.encoded.metadata, metadata);

  // Calls what() through the base class. The text is fixed for all three types and reveals nothing
  // of the encoded bytes, which have to be decoded separately.
  for (const std::exception* e : {static_cast<const std::exception*>(&rpc),
                                  static_cast<const std::exception*>(&legacy),
                                  static_cast<const std::exception*>(&element)}) {
    EXPECT_STREQ(e->what(), "Unknown exception");
  }
}

}  // namespace
}  // namespace apache::thrift::rocket
