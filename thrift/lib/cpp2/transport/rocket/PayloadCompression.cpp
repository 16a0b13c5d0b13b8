/*
 * Runs payload buffers through the codec that codecTypeFor picks, with compression errors passed
 * on as thrown and decompression errors turned into a TApplicationException.
 */
#include "thrift/lib/cpp2/transport/rocket/PayloadCompression.h"

#include <fmt/format.h>

#include <exception>

#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp/TApplicationException.h"

namespace apache::thrift::rocket {

namespace {

corval::io::CodecType codecTypeFor(CompressionKind algorithm) {
  switch (algorithm) {
    case CompressionKind::NONE: return corval::io::CodecType::noCompression;
    case CompressionKind::ZLIB: return corval::io::CodecType::zlib;
    // A CompressionKind without a case of its own, including one added later, gets Zstandard.
    default: return corval::io::CodecType::zstd;
  }
}

}  // namespace

void compressBuffer(std::unique_ptr<corval::IOBuf>& data, CompressionKind algorithm) {
  auto codec = corval::io::getCodec(codecTypeFor(algorithm), corval::io::kLevelDefault);
  // Assigned only after compress returns, so data keeps its old buffer if the codec throws.
  data = codec->compress(data.get());
}

std::unique_ptr<corval::IOBuf> uncompressPayload(std::unique_ptr<corval::IOBuf> data,
                                                 CompressionKind algorithm) {
  try {
    // Inside the try, so a std::exception from getting the codec is reported as INVALID_TRANSFORM
    // too.
    auto codec = corval::io::getCodec(codecTypeFor(algorithm), corval::io::kLevelDefault);
    return codec->uncompress(data.get());
  } catch (const std::exception& e) {
    throw TApplicationException(TApplicationException::INVALID_TRANSFORM,
                                fmt::format("decompression failure: {}", e.what()));
  }
}

}  // namespace apache::thrift::rocket
