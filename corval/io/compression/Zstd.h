#pragma once

// Zstandard frames (RFC 8878) through this library's own Zstandard code:
// codec type 8 at the positive levels and type 12 at the negative (fast)
// levels. A codec holds a compression or decompression context only while a
// stream runs; it takes them from the process-wide pools of
// ZstdContextPools.h and gives them back when the frame completes, on
// resetStream and on destruction.
//
// Decompression refuses frames whose window is larger than the options'
// maxWindowSize, or than the decoder's own limit (2^27 bytes) when that is 0,
// so that a few bytes of a peer's frame cannot make the decoder allocate an
// unbounded window. Output is capped as for every stream codec
// (kDefaultMaxUncompressedLength without a given length). Decoding stops at
// the end of the first frame: bytes after it are refused in one-shot use.
//
// Thread: one thread at a time per codec; any number of codecs on any
// threads share the pools.

#include <cstdint>
#include <memory>

#include "corval/io/compression/StreamCodec.h"

struct ZSTD_CCtx_params_s;

namespace corval::io::zstd {

// The compression parameters and the decompression window limit of a codec.
// Move-only; owns its parameter set.
class ZstdOptions {
 public:
  // Every parameter at the defaults of `level` (any Zstandard level), with
  // the content size written into frame headers. Throws std::bad_alloc when
  // the parameter set cannot be allocated.
  explicit ZstdOptions(int level);
  ZstdOptions(ZstdOptions&& other) noexcept;
  ZstdOptions& operator=(ZstdOptions&& other) noexcept;
  ~ZstdOptions();

  // Sets one compression parameter (a ZSTD_cParameter id); throws
  // std::runtime_error "ZSTD returned an error: ..." when it is refused.
  // Setting the level (id 100) also changes level().
  void set(int parameter, int value);

  // Largest window accepted on decompression; 0 leaves the decoder's own
  // default limit.
  void setMaxWindowSize(uint64_t maxWindowSize) { maxWindowSize_ = maxWindowSize; }

  const ZSTD_CCtx_params_s* params() const { return params_; }
  uint64_t maxWindowSize() const { return maxWindowSize_; }
  int level() const { return level_; }

 private:
  ZSTD_CCtx_params_s* params_;
  uint64_t maxWindowSize_ = 0;
  int level_;
};

// A codec of type 8 when options.level() is above 0, else type 12.
std::unique_ptr<StreamCodec> createZstdStreamCodec(ZstdOptions options);

// Factories of the codec table. Type 8: kLevelFastest and kLevelDefault are
// level 1, kLevelBest level 19, else 1 to 22. Type 12: kLevelFastest is
// level -5, kLevelDefault and kLevelBest -1, and n >= 1 is level -n. Other
// levels throw std::invalid_argument "ZSTD: invalid level: N".
std::unique_ptr<Codec> createZstdCodec(int level, CodecType type);
std::unique_ptr<StreamCodec> createZstdStreamCodec(int level, CodecType type);
std::unique_ptr<Codec> createZstdFastCodec(int level, CodecType type);
std::unique_ptr<StreamCodec> createZstdFastStreamCodec(int level, CodecType type);

}  // namespace corval::io::zstd
