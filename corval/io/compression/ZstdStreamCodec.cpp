/*
 * Runs Zstandard frames in steps on contexts borrowed from the shared pools. The first step of a
 * frame takes a context and configures it, later steps continue with it, and finishing the frame
 * returns it, so an idle codec holds none. Both directions advance the caller's ranges through a
 * small guard object, which also works when the library reports an error. ZstdOptions owns the
 * parameter set that is applied to each compression context, and the factories translate levels
 * into such options.
 */
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/compression/Zstd.h"
#include "corval/io/compression/ZstdContextPools.h"
#include "zstd/zstd.h"

namespace corval::io::zstd {

namespace {

constexpr uint32_t kFrameMagic = 0xFD2FB528;

// zstd returns sizes and error codes in the same size_t. Passing each result through here turns
// errors into exceptions and leaves valid sizes usable by the caller.
size_t check(size_t result) {
  if (ZSTD_isError(result)) {
    throw std::runtime_error(std::string("ZSTD returned an error: ") + ZSTD_getErrorName(result));
  }
  return result;
}

[[noreturn]] void throwInvalidLevel(int level) {
  throw std::invalid_argument("ZSTD: invalid level: " + std::to_string(level));
}

// Zero is refused here, although zstd itself reads level 0 as its default.
int zstdLevel(int level) {
  switch (level) {
    case kLevelFastest:
    case kLevelDefault:
      return 1;
    case kLevelBest:
      return 19;
    default:
      if (level < 1 || level > ZSTD_maxCLevel()) {
        throwInvalidLevel(level);
      }
      return level;
  }
}

// Callers give the speed as a positive number, which is negated for zstd: 3 becomes level -3, and
// a higher number means faster but weaker compression.
int zstdFastLevel(int level) {
  switch (level) {
    case kLevelFastest:
      return -5;
    case kLevelDefault:
    case kLevelBest:
      return -1;
    default:
      if (level < 1) {
        throwInvalidLevel(level);
      }
      return -level;
  }
}

class ZSTDStreamCodec final : public StreamCodec {
 public:
  // The base is initialized first, so the level is read before the options are moved into the
  // member.
  explicit ZSTDStreamCodec(ZstdOptions options)
      : StreamCodec(options.level() > 0 ? CodecType::zstd : CodecType::zstdFast),
        options_(std::move(options)) {}

  ~ZSTDStreamCodec() override {
    dctx_.reset();
    cctx_.reset();
  }

  std::vector<std::string> validPrefixes() const override;
  using Codec::canUncompress;
  bool canUncompress(const IOBuf* data, OptionalLength uncompressedLength) const override;

 private:
  bool doNeedsUncompressedLength() const override { return false; }
  uint64_t doMaxCompressedLength(uint64_t uncompressedLength) const override;
  OptionalLength doGetUncompressedLength(const IOBuf* data,
                                         OptionalLength uncompressedLength) const override;
  // Drops whichever context is held, even in the middle of a frame; the next step then begins a
  // new frame with a fresh setup.
  void doResetStream() override {
    cctx_.reset();
    dctx_.reset();
  }
  bool doCompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) override;
  bool doUncompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) override;

  ZstdOptions options_;
  // Both references start empty but tied to their pool, so constructing a codec creates the pools
  // without taking a context.
  CompressionContextPool<ZSTD_CCtx>::ContextRef cctx_{&zstdCCtxPool()};
  CompressionContextPool<ZSTD_DCtx>::ContextRef dctx_{&zstdDCtxPool()};
};

std::vector<std::string> ZSTDStreamCodec::validPrefixes() const {
  return {std::string("\x28\xB5\x2F\xFD", 4)};
}

bool ZSTDStreamCodec::canUncompress(const IOBuf* data, OptionalLength) const {
  uint8_t magic[4];
  Cursor cursor(data);
  if (cursor.pullAtMost(magic, sizeof magic) != sizeof magic) {
    return false;
  }
  // The magic number is stored little-endian: bytes 28 B5 2F FD combine to 0xFD2FB528.
  const uint32_t value = magic[0] | uint32_t{magic[1]} << 8 | uint32_t{magic[2]} << 16 |
                         uint32_t{magic[3]} << 24;
  return value == kFrameMagic;
}

uint64_t ZSTDStreamCodec::doMaxCompressedLength(uint64_t uncompressedLength) const {
  return ZSTD_compressBound(uncompressedLength);
}

OptionalLength ZSTDStreamCodec::doGetUncompressedLength(const IOBuf* data,
                                                        OptionalLength uncompressedLength) const {
  // Only the first element: a header split across elements reads as unknown.
  const unsigned long long declared = ZSTD_getFrameContentSize(data->data(), data->length());
  // The frame does not state its size, or its header cannot be read from these bytes, so the
  // caller's value, possibly none, stands.
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) {
    return uncompressedLength;
  }
  // A size in the header must agree with the one given: 100 from the caller against 120 in the
  // frame throws before any decoding.
  if (uncompressedLength && *uncompressedLength != declared) {
    throw std::runtime_error("ZSTD: invalid uncompressed length");
  }
  return declared;
}

// Moves both ranges past what one library call used, even when it failed.
struct RangeAdvance {
  ByteRange& input;
  MutableByteRange& output;
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  ZSTD_outBuffer out{output.data(), output.size(), 0};

  ~RangeAdvance() {
    input.advance(in.pos);
    output.advance(out.pos);
  }
};

bool ZSTDStreamCodec::doCompressStream(ByteRange& input, MutableByteRange& output,
                                       FlushOp flushOp) {
  // Setup belongs to the start of a frame: the pooled context has default parameters, and the
  // pledged size must be set before any input goes in. With a known length zstd can write it into
  // the header, and it reports an error if the input does not match.
  if (!cctx_) {
    cctx_ = zstdCCtxPool().get();
    check(ZSTD_CCtx_setParametersUsingCCtxParams(cctx_.get(), options_.params()));
    check(ZSTD_CCtx_setPledgedSrcSize(cctx_.get(),
                                      uncompressedLength().value_or(ZSTD_CONTENTSIZE_UNKNOWN)));
  }
  RangeAdvance ranges{input, output};
  // The values 0, 1 and 2 of FlushOp coincide with zstd's continue, flush and end directives,
  // which is what permits the cast below. Renumbering either enum would break it.
  const auto op = static_cast<int32_t>(flushOp);
  if (op < 0 || op > 2) {
    throw std::invalid_argument("ZSTDStreamCodec: Invalid flush");
  }
  // The result is a lower bound on the bytes still to be written out, so a flush or end is
  // complete at 0 and otherwise needs another call with more output space.
  const size_t pending = check(ZSTD_compressStream2(cctx_.get(), &ranges.out, &ranges.in,
                                                    static_cast<ZSTD_EndDirective>(op)));
  if (flushOp == FlushOp::none || pending != 0) {
    return false;
  }
  // A completed flush keeps the context, because the same frame goes on; a completed end gives it
  // back.
  if (flushOp == FlushOp::end) {
    doResetStream();
  }
  return true;
}

bool ZSTDStreamCodec::doUncompressStream(ByteRange& input, MutableByteRange& output, FlushOp) {
  if (!dctx_) {
    dctx_ = zstdDCtxPool().get();
    // Must precede the first decoding call, since zstd checks the window when it reads the frame
    // header.
    if (options_.maxWindowSize() != 0) {
      check(ZSTD_DCtx_setMaxWindowSize(dctx_.get(), options_.maxWindowSize()));
    }
  }
  RangeAdvance ranges{input, output};
  // Zero means that the frame is fully decoded and all its output delivered. Any other value is a
  // hint for the next input size, so the frame needs more input or output space.
  if (check(ZSTD_decompressStream(dctx_.get(), &ranges.out, &ranges.in)) != 0) {
    return false;
  }
  doResetStream();
  return true;
}

}  // namespace

ZstdOptions::ZstdOptions(int level) : params_(ZSTD_createCCtxParams()), level_(level) {
  if (params_ == nullptr) {
    throw std::bad_alloc();
  }
  // The destructor does not run for an object whose constructor throws, so the parameter set is
  // freed by hand here.
  try {
    check(ZSTD_CCtxParams_init(params_, level));
    check(ZSTD_CCtxParams_setParameter(params_, ZSTD_c_contentSizeFlag, 1));
  } catch (...) {
    ZSTD_freeCCtxParams(params_);
    throw;
  }
}

// Leaves null in the source, so that one object owns the parameter set. A moved-from options
// object has no parameters and must not be used to build a codec.
ZstdOptions::ZstdOptions(ZstdOptions&& other) noexcept
    : params_(std::exchange(other.params_, nullptr)),
      maxWindowSize_(other.maxWindowSize_),
      level_(other.level_) {}

ZstdOptions& ZstdOptions::operator=(ZstdOptions&& other) noexcept {
  // On self-assignment, freeing first would destroy the very set that is to be kept.
  if (this != &other) {
    ZSTD_freeCCtxParams(params_);
    params_ = std::exchange(other.params_, nullptr);
    maxWindowSize_ = other.maxWindowSize_;
    level_ = other.level_;
  }
  return *this;
}

ZstdOptions::~ZstdOptions() { ZSTD_freeCCtxParams(params_); }

// The level is recorded after zstd accepts it, so a refused value leaves level() unchanged. The
// codec's type is fixed from level() at construction, so changes must come before that.
void ZstdOptions::set(int parameter, int value) {
  check(ZSTD_CCtxParams_setParameter(params_, static_cast<ZSTD_cParameter>(parameter), value));
  if (parameter == ZSTD_c_compressionLevel) {
    level_ = value;
  }
}

std::unique_ptr<StreamCodec> createZstdStreamCodec(ZstdOptions options) {
  return std::make_unique<ZSTDStreamCodec>(std::move(options));
}

std::unique_ptr<Codec> createZstdCodec(int level, CodecType type) {
  return createZstdStreamCodec(level, type);
}

// The type argument is ignored: the mapped level is at least 1 here, which already selects type 8.
std::unique_ptr<StreamCodec> createZstdStreamCodec(int level, CodecType) {
  return createZstdStreamCodec(ZstdOptions(zstdLevel(level)));
}

std::unique_ptr<Codec> createZstdFastCodec(int level, CodecType type) {
  return createZstdFastStreamCodec(level, type);
}

// The mapped level is negative here, so the codec gets type 12.
std::unique_ptr<StreamCodec> createZstdFastStreamCodec(int level, CodecType) {
  return createZstdStreamCodec(ZstdOptions(zstdFastLevel(level)));
}

}  // namespace corval::io::zstd
