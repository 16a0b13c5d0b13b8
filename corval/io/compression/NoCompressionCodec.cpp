/*
 * Passes payloads through unchanged by cloning the input chain in both directions, so the level
 * has no effect once create has accepted it.
 */
#include "corval/io/compression/NoCompressionCodec.h"

#include <stdexcept>
#include <string>

#include "corval/io/IOBuf.h"

namespace corval::io {

std::unique_ptr<Codec> NoCompressionCodec::create(int level, CodecType type) {
  switch (level) {
    case 0:
    case kLevelFastest:
    case kLevelDefault:
    case kLevelBest:
      return std::make_unique<NoCompressionCodec>(type);
    default:
      throw std::invalid_argument("NoCompressionCodec: invalid level " + std::to_string(level));
  }
}

std::unique_ptr<IOBuf> NoCompressionCodec::doCompress(const IOBuf* data) { return data->clone(); }

std::unique_ptr<IOBuf> NoCompressionCodec::doUncompress(const IOBuf* data,
                                                        OptionalLength uncompressedLength) {
  // Without a length there is nothing to check; with 10 bytes of data, a given length of 12
  // throws.
  if (uncompressedLength && *uncompressedLength != data->computeChainDataLength()) {
    throw std::runtime_error("NoCompressionCodec: invalid uncompressed length");
  }
  return data->clone();
}

}  // namespace corval::io
