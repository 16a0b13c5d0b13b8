/*
 * Checks three helpers around payloads: RocketException and its error data, compression and
 * decompression with their failure and size limits, and packPayload with its metadata. The packing
 * tests look at buffer addresses and chaining as well as content, because where the metadata is
 * written depends on the headroom and sharing of the data buffer. Compression settings are checked
 * only through the metadata field they set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corval/ExceptionWrapper.h"
#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadCompression.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/framing/test/FrameTestUtil.h"

namespace apache::thrift::rocket {
namespace {

using test::toBytes;

TEST(RocketException, WhatIsFixedAndThrownCopiesOwnTheirData) {
  auto ew = corval::make_exception_wrapper<RocketException>(
      ErrorCode::APPLICATION_ERROR, corval::IOBuf::copyBuffer(std::string("payload")));
  EXPECT_STREQ("RocketException", ew.get_exception()->what());
  try {
    ew.throw_exception();
  } catch (RocketException& caught) {
    EXPECT_EQ(ErrorCode::APPLICATION_ERROR, caught.getErrorCode());
    // Empties the caught exception. The one held by the wrapper must still have "payload" below,
    // so the two may not share their error data.
    caught.moveErrorData().reset();
  }
  auto* held = dynamic_cast<const RocketException*>(ew.get_exception());
  ASSERT_NE(nullptr, held);
  EXPECT_EQ("payload", toBytes(*held->errorData()));
  EXPECT_STREQ("RocketException", RocketException(ErrorCode::RESERVED_EXT).what());
}

TEST(PayloadCompression, RoundTripsByAlgorithm) {
  for (auto kind : {CompressionKind::NONE, CompressionKind::ZLIB, CompressionKind::ZSTD}) {
    std::unique_ptr<corval::IOBuf> data =
        corval::IOBuf::copyBuffer(std::string(5000, 'a') + "tail");
    // Works on the caller's pointer, so data holds the result. The distinct "tail" would expose
    // output cut short after the repeated bytes.
    compressBuffer(data, kind);
    auto back = uncompressPayload(std::move(data), kind);
    EXPECT_EQ(std::string(5000, 'a') + "tail", toBytes(*back));
  }
}

TEST(PayloadCompression, FailuresBecomeInvalidTransform) {
  // The cast value 3 must fail with the same exception type and message prefix as bytes that do
  // not decompress.
  for (auto kind : {CompressionKind::ZLIB, CompressionKind::ZSTD, static_cast<CompressionKind>(3)}) {
    try {
      uncompressPayload(corval::IOBuf::copyBuffer(std::string("not compressed")), kind);
      FAIL() << static_cast<int>(kind);
    } catch (const TApplicationException& e) {
      EXPECT_EQ(TApplicationException::INVALID_TRANSFORM, e.getType());
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(0, std::string(e.what()).rfind("decompression failure: ", 0)) << e.what();
    }
  }
}

TEST(PayloadCompression, OutputIsCapped) {
  // 80 MiB of zeros compress to under 1 MB; the reader stops at 64 MiB.
  const std::size_t size = std::size_t{80} << 20;
  auto big = corval::IOBuf::create(size);
  std::memset(big->writableData(), 0, size);
  // create() reserves capacity but leaves the length 0; append() makes the zeroed bytes count as
  // data.
  big->append(size);
  const struct {
    CompressionKind kind;
    corval::io::CodecType type;
  } cases[] = {{CompressionKind::ZLIB, corval::io::CodecType::zlib},
               {CompressionKind::ZSTD, corval::io::CodecType::zstd}};
  for (const auto& c : cases) {
    auto data = corval::io::getCodec(c.type, corval::io::kLevelFastest)->compress(big.get());
    // Keeps the input small, so that the refusal below comes from the output size and not from the
    // input's.
    ASSERT_LT(data->computeChainDataLength(), std::size_t{1} << 20);
    EXPECT_THROW(uncompressPayload(std::move(data), c.kind), TApplicationException);
  }
}

}  // namespace
}  // namespace apache::thrift::rocket

namespace apache::thrift::rocket {
namespace {

// The record takes 3 bytes in compact form: a field header, the value and a stop byte.
PayloadCompressionInfo zlibInfo() {
  PayloadCompressionInfo info;
  info.compression = CompressionKind::ZLIB;
  return info;
}

std::unique_ptr<corval::IOBuf> dataWithHeadroom(std::size_t headroom) {
  return corval::IOBuf::copyBuffer(std::string(200, 'd'), headroom);
}

// With 64 bytes of headroom on an unshared buffer, the 3 metadata bytes go directly in front of
// the 200 data bytes. One buffer of 203 bytes results, without a copy of the data.
TEST(PackPayload, UsesTheDataHeadroomWhenItIsPrivate) {
  auto data = dataWithHeadroom(64);
  const uint8_t* dataStart = data->data();
  auto payload = packPayload(zlibInfo(), std::move(data));
  EXPECT_FALSE(payload.buffer().isChained());
  EXPECT_EQ(3u, payload.metadataSize());
  EXPECT_EQ(203u, payload.metadataAndDataSize());
  EXPECT_EQ(dataStart - 3, payload.buffer().data()) << "the data bytes did not move";
  PayloadCompressionInfo back;
  EXPECT_EQ(3u, readCompactRecord(back, &payload.buffer()));
  EXPECT_EQ(zlibInfo(), back);
}

TEST(PackPayload, LinksANewBufferOtherwise) {
  auto shared = dataWithHeadroom(64);
  // The clone must stay alive through the loop: it keeps the storage shared, which rules out
  // writing into the headroom.
  auto keep = shared->clone();
  std::vector<std::unique_ptr<corval::IOBuf>> inputs;
  // Twenty bytes are not enough although the metadata needs 3, so the choice does not rest on the
  // final metadata size.
  inputs.push_back(dataWithHeadroom(20));
  inputs.push_back(std::move(shared));
  for (auto& data : inputs) {
    auto payload = packPayload(zlibInfo(), std::move(data));
    ASSERT_TRUE(payload.buffer().isChained());
    EXPECT_EQ(16u, payload.buffer().headroom());
    EXPECT_GE(payload.buffer().capacity(), 1024u);
    EXPECT_EQ(3u, payload.metadataSize());
    EXPECT_EQ(std::string(200, 'd'), toBytes(*payload.moveData()));
  }
  // Null data is accepted and packs as metadata with no data.
  EXPECT_EQ(0u, packPayload(zlibInfo(), nullptr).dataSize());
}

TEST(PackPayload, SinkCompressionSettings) {
  CompressionSettings zstd;
  zstd.codecConfig.emplace().set<CodecSettings::zstdConfig>();
  // The limit is exclusive: a size of 100 leaves compression unset and 101 selects it.
  zstd.compressionSizeLimit = 100;
  StreamChunkMetadata md;
  applyCompressionSettings(zstd, md, 100);
  EXPECT_FALSE(md.compression.has_value());
  applyCompressionSettings(zstd, md, 101);
  EXPECT_EQ(CompressionKind::ZSTD, md.compression);
  CompressionSettings zlib;
  zlib.codecConfig.emplace().set<CodecSettings::zlibConfig>();
  StreamChunkMetadata md2;
  // With no limit set, size 0 is still left alone and a single byte is enough to select
  // compression.
  applyCompressionSettings(zlib, md2, 0);
  EXPECT_FALSE(md2.compression.has_value());
  applyCompressionSettings(zlib, md2, 1);
  EXPECT_EQ(CompressionKind::ZLIB, md2.compression);
}

TEST(PackPayload, ReadCompactRecordOfNothingFails) {
  PayloadCompressionInfo info;
  try {
    // A null buffer must end in an exception, not a crash or an empty record. Any type not derived
    // from std::runtime_error would escape the catch and fail the test.
    readCompactRecord(info, nullptr);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Underflow", e.what());
  }
}

}  // namespace
}  // namespace apache::thrift::rocket
