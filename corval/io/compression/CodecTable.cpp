// The codec table: one pair of factories per codec type id.

#include <stdexcept>
#include <string>

#include "corval/io/compression/Codec.h"
#include "corval/io/compression/NoCompressionCodec.h"
#include "corval/io/compression/StreamCodec.h"
#include "corval/io/compression/Zlib.h"
#include "corval/io/compression/Zstd.h"

namespace corval::io {

namespace {

// A null pointer means that the type lacks that kind of codec. Both functions receive the type, so
// one factory can serve several rows, as the zlib pair does for rows 4 and 9.
struct CodecFactory {
  std::unique_ptr<Codec> (*createCodec)(int level, CodecType type);
  std::unique_ptr<StreamCodec> (*createStreamCodec)(int level, CodecType type);
};

// The row position is the codec id, so rows must not be reordered or removed. Row 1 has a codec
// but no stream codec, so the two lookups can differ for one type.
constexpr CodecFactory codecFactoryTable[kNumCodecTypes] = {
    {nullptr, nullptr},                                    // 0 userDefined
    {NoCompressionCodec::create, nullptr},                 // 1 noCompression
    {nullptr, nullptr},                                    // 2
    {nullptr, nullptr},                                    // 3
    {zlib::createZlibCodec, zlib::createZlibStreamCodec},  // 4 zlib
    {nullptr, nullptr},                                    // 5
    {nullptr, nullptr},                                    // 6
    {nullptr, nullptr},                                    // 7
    {zstd::createZstdCodec, zstd::createZstdStreamCodec},  // 8 zstd
    {zlib::createZlibCodec, zlib::createZlibStreamCodec},  // 9 gzip
    {nullptr, nullptr},                                    // 10
    {nullptr, nullptr},                                    // 11
    {zstd::createZstdFastCodec, zstd::createZstdFastStreamCodec},  // 12 zstdFast
};

const CodecFactory& factoryFor(CodecType type) {
  const auto id = static_cast<int32_t>(type);
  // The unsigned casts let one comparison reject both ends: -1 becomes 4294967295, which is not
  // below 13.
  if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kNumCodecTypes)) {
    // A negative id prints as its 64-bit two's complement.
    throw std::invalid_argument("Compression type " +
                                std::to_string(static_cast<uint64_t>(static_cast<int64_t>(id))) +
                                " invalid");
  }
  return codecFactoryTable[id];
}

[[noreturn]] void throwNotSupported(CodecType type) {
  throw std::invalid_argument("Compression type " + std::to_string(static_cast<int32_t>(type)) +
                              " not supported");
}

}  // namespace

// Returns false just for ids within the table; an id outside it throws from factoryFor.
bool hasCodec(CodecType type) { return factoryFor(type).createCodec != nullptr; }

bool hasStreamCodec(CodecType type) { return factoryFor(type).createStreamCodec != nullptr; }

std::unique_ptr<Codec> getCodec(CodecType type, int level) {
  const CodecFactory& factory = factoryFor(type);
  if (factory.createCodec == nullptr) {
    throwNotSupported(type);
  }
  // The level goes on unchecked, symbolic values such as kLevelDefault included; the factory has
  // to interpret or reject it.
  return factory.createCodec(level, type);
}

// Works like getCodec on the other column, so noCompression is rejected here as not supported
// although getCodec builds it.
std::unique_ptr<StreamCodec> getStreamCodec(CodecType type, int level) {
  const CodecFactory& factory = factoryFor(type);
  if (factory.createStreamCodec == nullptr) {
    throwNotSupported(type);
  }
  return factory.createStreamCodec(level, type);
}

}  // namespace corval::io
