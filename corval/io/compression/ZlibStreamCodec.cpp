/*
 * Drives zlib's deflate and inflate in steps, for whichever wrapper the options choose. A reset
 * merely sets a flag; the next step in either direction sees it, creates or resets that
 * direction's z_stream, and passes both ranges to a shared helper that moves them past what zlib
 * used. The return code and the counters left in the z_stream then tell whether the requested
 * flush, or the end of the stream, was reached. Both directions share the one flag, so a reset
 * must come between compressing and decompressing.
 */
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/compression/Zlib.h"

namespace corval::io::zlib {

namespace {

// zlib counts both ranges in 32 bits.
constexpr size_t kMaxStep = std::numeric_limits<uInt>::max();

// The named constants are matched before the range test, so they need not lie within 0 to 9
// themselves.
int mapLevel(int level) {
  switch (level) {
    case kLevelFastest:
      return 1;
    case kLevelDefault:
      return 6;
    case kLevelBest:
      return 9;
    default:
      if (level < 0 || level > 9) {
        throw std::invalid_argument("ZlibStreamCodec: invalid level: " + std::to_string(level));
      }
      return level;
  }
}

// A smaller window or another format gives userDefined, which also turns off prefix detection:
// validPrefixes is then empty and canUncompress returns false.
CodecType typeOf(const ZlibOptions& options) {
  if (options.windowSize == 15) {
    if (options.format == ZlibFormat::zlib) {
      return CodecType::zlib;
    }
    if (options.format == ZlibFormat::gzip) {
      return CodecType::gzip;
    }
  }
  return CodecType::userDefined;
}

int zlibFlush(FlushOp flushOp) {
  switch (flushOp) {
    case FlushOp::none:
      return Z_NO_FLUSH;
    case FlushOp::flush:
      // A sync flush ends on a byte boundary and keeps the window, so later data can still refer
      // back to earlier data.
      return Z_SYNC_FLUSH;
    case FlushOp::end:
      return Z_FINISH;
  }
  throw std::invalid_argument("ZlibStreamCodec: Invalid flush");
}

class ZlibStreamCodec final : public StreamCodec {
 public:
  ZlibStreamCodec(ZlibOptions options, int level);
  ~ZlibStreamCodec() override;

  std::vector<std::string> validPrefixes() const override;
  using Codec::canUncompress;
  bool canUncompress(const IOBuf* data, OptionalLength uncompressedLength) const override;

 private:
  uint64_t doMaxCompressedLength(uint64_t uncompressedLength) const override;
  // Touches no zlib state, so a reset costs nothing until the next step, and errors from zlib's
  // reset surface there.
  void doResetStream() override { needReset_ = true; }
  bool doCompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) override;
  bool doUncompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) override;

  void prepareDeflate();
  void prepareInflate();
  int deflateWindowBits() const;
  int inflateWindowBits() const;

  // Runs `step` on `stream` over the two ranges (each offered up to 32 bits'
  // worth) and advances the ranges by what zlib used, even when it throws.
  template <class Step>
  int run(z_stream& stream, ByteRange& input, MutableByteRange& output, FlushOp flushOp, Step step);

  ZlibOptions options_;
  // Each stays empty until its direction is first used. zlib's internal state points back to its
  // z_stream, so the struct must keep its address while the stream is open.
  std::optional<z_stream> deflateStream_;
  std::optional<z_stream> inflateStream_;
  int level_;
  // Cleared by whichever prepare function runs first. Switching direction without a reset would
  // skip the other one's setup and leave its optional possibly empty when it is dereferenced.
  bool needReset_ = true;
};

// The level is checked in the initializer list, before the options below. No zlib stream exists
// yet, so a throw from here has nothing to release.
ZlibStreamCodec::ZlibStreamCodec(ZlibOptions options, int level)
    : StreamCodec(typeOf(options)), options_(options), level_(mapLevel(level)) {
  if (options.windowSize < 9 || options.windowSize > 15) {
    throw std::invalid_argument("ZlibStreamCodec: invalid windowSize option: " +
                                std::to_string(options.windowSize));
  }
  if (options.memLevel < 1 || options.memLevel > 9) {
    throw std::invalid_argument("ZlibStreamCodec: invalid memLevel option: " +
                                std::to_string(options.memLevel));
  }
  if (options.strategy < 0 || options.strategy > 4) {
    throw std::invalid_argument("ZlibStreamCodec: invalid strategy: " +
                                std::to_string(options.strategy));
  }
}

ZlibStreamCodec::~ZlibStreamCodec() {
  if (deflateStream_) {
    deflateEnd(&*deflateStream_);
  }
  if (inflateStream_) {
    inflateEnd(&*inflateStream_);
  }
}

// A zlib header is two bytes whose big-endian value is a multiple of 31, with 8 in the low four
// bits of the first. That is few enough pairs to list: 16 first bytes times 8 settings of the top
// three flag bits, plus 4 pairs with a second valid check value, make the 132 reserved.
std::vector<std::string> ZlibStreamCodec::validPrefixes() const {
  switch (type()) {
    case CodecType::gzip:
      return {std::string("\x1F\x8B", 2)};
    case CodecType::zlib: {
      std::vector<std::string> prefixes;
      prefixes.reserve(132);
      for (unsigned cmf = 0x08; cmf <= 0xF8; cmf += 0x10) {
        for (unsigned flg = 0x00; flg <= 0xE0; flg += 0x20) {
          const unsigned p = cmf * 256 + flg;
          // Example: cmf 0x78 and flg 0x80 give p = 30848, remainder 3, check 28, so the second
          // byte is 0x9C.
          const unsigned check = 31 - p % 31;
          prefixes.push_back({static_cast<char>(cmf), static_cast<char>(flg + check)});
          // Here p is already a multiple of 31, so check values 0 and 31 both fit the five low
          // bits. For 0x7820 both 78 20 and 78 3F are valid headers.
          if (check == 31) {
            prefixes.push_back({static_cast<char>(cmf), static_cast<char>(flg)});
          }
        }
      }
      return prefixes;
    }
    default:
      return {};
  }
}

bool ZlibStreamCodec::canUncompress(const IOBuf* data, OptionalLength) const {
  if (type() != CodecType::zlib && type() != CodecType::gzip) {
    return false;
  }
  uint8_t header[2];
  Cursor cursor(data);
  // The cursor gathers the two bytes even when they lie in different buffers of the chain; shorter
  // data cannot be recognized.
  if (cursor.pullAtMost(header, sizeof header) != sizeof header) {
    return false;
  }
  if (type() == CodecType::gzip) {
    return header[0] == 0x1F && header[1] == 0x8B;
  }
  // Same rule as validPrefixes, tested by arithmetic: 78 9C gives 30876, which is 31 times 996,
  // and its low nibble of 0x78 is 8.
  const unsigned v = header[0] * 256u + header[1];
  return (v & 0x0F00) == 0x0800 && v % 31 == 0;
}

uint64_t ZlibStreamCodec::doMaxCompressedLength(uint64_t uncompressedLength) const {
  // The installed zlib's own bound without a stream (it assumes the 6-byte
  // zlib wrapper); gzip's wrapper is 12 bytes longer.
  const uint64_t bound = deflateBound(nullptr, uncompressedLength);
  return options_.format == ZlibFormat::gzip ? bound + 12 : bound;
}

// zlib encodes the wrapper in the window argument: with window 15, gzip passes 31, raw passes -15
// and zlib passes 15. autoDetect takes the default branch, since compression has to pick one
// wrapper.
int ZlibStreamCodec::deflateWindowBits() const {
  switch (options_.format) {
    case ZlibFormat::gzip:
      return options_.windowSize + 16;
    case ZlibFormat::raw:
      return -options_.windowSize;
    default:
      return options_.windowSize;
  }
}

int ZlibStreamCodec::inflateWindowBits() const {
  switch (options_.format) {
    case ZlibFormat::autoDetect:
      // Adding 32 makes inflate choose between zlib and gzip from the header, so window 15 becomes
      // 47.
      return options_.windowSize + 32;
    case ZlibFormat::raw:
      return -options_.windowSize;
    case ZlibFormat::gzip:
      return options_.windowSize + 16;
    default:
      return options_.windowSize;
  }
}

// Readies the deflate stream once per logical stream; later steps return at once, as a reset in
// the middle would discard data zlib still holds. The flag is cleared last, so a failed setup is
// tried again on the next call.
void ZlibStreamCodec::prepareDeflate() {
  if (!needReset_) {
    return;
  }
  if (deflateStream_) {
    const int rc = deflateReset(&*deflateStream_);
    if (rc != Z_OK) {
      // Ends the stream and empties the optional together, so that the destructor does not end it
      // twice and the next attempt starts with a full init.
      deflateEnd(&*deflateStream_);
      deflateStream_.reset();
      throw std::runtime_error("ZlibStreamCodec: deflateReset error: " + std::to_string(rc));
    }
  } else {
    // The zeroed struct matters: null allocator fields tell zlib to use its default allocation
    // functions.
    deflateStream_.emplace();
    *deflateStream_ = z_stream{};
    const int rc =
        deflateInit2_(&*deflateStream_, level_, Z_DEFLATED, deflateWindowBits(), options_.memLevel,
                      options_.strategy, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) {
      // A failed init leaves no stream to end, so emptying the optional is enough.
      deflateStream_.reset();
      throw std::runtime_error("ZlibStreamCodec: deflateInit error: " + std::to_string(rc));
    }
  }
  needReset_ = false;
}

// Mirrors prepareDeflate for the other direction. The level, memLevel and strategy play no part,
// since inflate needs just the window and wrapper.
void ZlibStreamCodec::prepareInflate() {
  if (!needReset_) {
    return;
  }
  if (inflateStream_) {
    const int rc = inflateReset(&*inflateStream_);
    if (rc != Z_OK) {
      inflateEnd(&*inflateStream_);
      inflateStream_.reset();
      throw std::runtime_error("ZlibStreamCodec: inflateReset error: " + std::to_string(rc));
    }
  } else {
    inflateStream_.emplace();
    *inflateStream_ = z_stream{};
    const int rc = inflateInit2_(&*inflateStream_, inflateWindowBits(), ZLIB_VERSION,
                                 static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) {
      inflateStream_.reset();
      throw std::runtime_error("ZlibStreamCodec: inflateInit error: " + std::to_string(rc));
    }
  }
  needReset_ = false;
}

template <class Step>
int ZlibStreamCodec::run(z_stream& stream, ByteRange& input, MutableByteRange& output,
                         FlushOp flushOp, Step step) {
  const uInt inOffered = static_cast<uInt>(std::min(input.size(), kMaxStep));
  const uInt outOffered = static_cast<uInt>(std::min(output.size(), kMaxStep));
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = inOffered;
  stream.next_out = output.data();
  stream.avail_out = outOffered;
  // Advances the ranges in its destructor, which runs on a normal return as well as on the throw
  // below. The callers therefore see updated ranges as soon as run returns.
  struct Advance {
    z_stream& stream;
    ByteRange& input;
    MutableByteRange& output;
    uInt inOffered;
    uInt outOffered;
    ~Advance() {
      input.advance(inOffered - stream.avail_in);
      output.advance(outOffered - stream.avail_out);
    }
  } advance{stream, input, output, inOffered, outOffered};
  int flush = zlibFlush(flushOp);
  // Example: with 5 GiB of input and FlushOp::end, the first step offers 4294967295 bytes without
  // finishing. If zlib takes them all, the next call offers the remaining 1073741825 bytes with
  // Z_FINISH.
  if (inOffered < input.size()) {
    // Finishing or flushing applies to the whole input, not to this part of it.
    flush = Z_NO_FLUSH;
  }
  const int rc = step(flush);
  // Z_BUF_ERROR means that zlib could make no progress with the space or input it had, which more
  // of either can cure. Other codes, including a request for a preset dictionary, end the stream
  // with an exception.
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
    throw std::runtime_error("ZlibStreamCodec: error: " + std::to_string(rc));
  }
  return rc;
}

bool ZlibStreamCodec::doCompressStream(ByteRange& input, MutableByteRange& output,
                                       FlushOp flushOp) {
  prepareDeflate();
  // zlib reports a stream error for a null output pointer, which run would throw. Returning false
  // makes this a step without progress instead.
  if (output.data() == nullptr) {
    return false;
  }
  z_stream& stream = *deflateStream_;
  const int rc =
      run(stream, input, output, flushOp, [&](int flush) { return deflate(&stream, flush); });
  switch (flushOp) {
    case FlushOp::flush:
      // Spare output space shows that deflate held nothing back; if the output is exactly full,
      // the caller must repeat the flush with more room. The input.size() test covers input beyond
      // the part offered in this step.
      return stream.avail_in == 0 && stream.avail_out > 0 && input.size() == 0;
    case FlushOp::end:
      return rc == Z_STREAM_END;
    default:
      return false;
  }
}

// Reports completion when inflate reaches the end of the stream and has checked its trailer. Bytes
// after that end stay in `input`; for gzip this means stopping after the first member.
bool ZlibStreamCodec::doUncompressStream(ByteRange& input, MutableByteRange& output,
                                         FlushOp flushOp) {
  prepareInflate();
  if (output.data() == nullptr) {
    return false;
  }
  z_stream& stream = *inflateStream_;
  const int rc =
      run(stream, input, output, flushOp, [&](int flush) { return inflate(&stream, flush); });
  return rc == Z_STREAM_END;
}

}  // namespace

std::unique_ptr<Codec> getZlibCodec(ZlibOptions options, int level) {
  return std::make_unique<ZlibStreamCodec>(options, level);
}

std::unique_ptr<StreamCodec> getZlibStreamCodec(ZlibOptions options, int level) {
  return std::make_unique<ZlibStreamCodec>(options, level);
}

// Any type other than gzip gets the zlib wrapper.
std::unique_ptr<Codec> createZlibCodec(int level, CodecType type) {
  return getZlibCodec(type == CodecType::gzip ? defaultGzipOptions() : defaultZlibOptions(), level);
}

std::unique_ptr<StreamCodec> createZlibStreamCodec(int level, CodecType type) {
  return getZlibStreamCodec(type == CodecType::gzip ? defaultGzipOptions() : defaultZlibOptions(),
                            level);
}

}  // namespace corval::io::zlib
