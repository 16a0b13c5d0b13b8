#pragma once

// Deflate data in the zlib (RFC 1950, codec type 4) and gzip (RFC 1952,
// codec type 9) wrappers, and, from explicit options, raw deflate (RFC 1951)
// and decompression that accepts either wrapper. The zlib library does the
// work; each codec keeps one zlib stream per direction for its lifetime and
// reuses it for later streams through zlib's reset calls.

#include <cstdint>
#include <memory>

#include "corval/io/compression/StreamCodec.h"

namespace corval::io::zlib {

enum class ZlibFormat : int32_t {
  zlib = 0,
  gzip = 1,
  raw = 2,
  autoDetect = 3,  // compresses as zlib; decompresses zlib or gzip
};

struct ZlibOptions {
  ZlibFormat format = ZlibFormat::zlib;  // values other than 1 to 3 act as zlib
  int32_t windowSize = 15;               // log2 of the window, 9 to 15
  int32_t memLevel = 8;                  // 1 to 9
  int32_t strategy = 0;                  // zlib strategy, 0 to 4
};

inline ZlibOptions defaultZlibOptions() { return {}; }
inline ZlibOptions defaultGzipOptions() { return {ZlibFormat::gzip, 15, 8, 0}; }

// `level` is 0 to 9 or a level constant (fastest 1, default 6, best 9).
// Throws std::invalid_argument for a level or option outside its range. The
// codec's type is zlib or gzip for those formats with window 15, else
// CodecType::userDefined.
std::unique_ptr<Codec> getZlibCodec(ZlibOptions options, int level = kLevelDefault);
std::unique_ptr<StreamCodec> getZlibStreamCodec(ZlibOptions options, int level = kLevelDefault);

// Factories of the codec table for types 4 and 9.
std::unique_ptr<Codec> createZlibCodec(int level, CodecType type);
std::unique_ptr<StreamCodec> createZlibStreamCodec(int level, CodecType type);

}  // namespace corval::io::zlib
