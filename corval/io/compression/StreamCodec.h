#pragma once

// Base of the codecs that work incrementally. A caller feeds input in pieces
// through `compressStream` or `uncompressStream`; each call consumes from a
// caller-owned input range and writes into a caller-owned output range,
// moving the start of each past the bytes used. The class keeps the stream's
// state machine, checks the announced length, rejects calls that make no
// progress twice in a row, and builds the one-shot `compress`/`uncompress`
// on the streaming operations.
//
// One stream at a time per object, used by one thread at a time. After a
// failure inside a streaming call, start over with `resetStream`.

#include <cstdint>
#include <memory>

#include "corval/Range.h"
#include "corval/io/compression/Codec.h"

namespace corval::io {

enum class StreamState : int32_t {
  reset = 0,          // fresh stream, nothing fed yet
  compressing = 1,    // no flush pending
  compressFlush = 2,  // a flush was asked for and is not complete
  compressEnd = 3,    // the end was asked for and is not complete
  uncompressing = 4,
  finished = 5,  // only resetStream starts another stream
};

enum class FlushOp : int32_t {
  none = 0,   // more input follows; output may be held back
  flush = 1,  // make everything so far decodable, then continue
  end = 2,    // no more input; finish the stream
};

// One-shot decompression without a given length stops with an error once the
// output passes this many bytes, so that a few input bytes cannot expand
// without bound. It equals the RPC layers' payload limit; callers that
// expect more pass the exact length.
inline constexpr uint64_t kDefaultMaxUncompressedLength = uint64_t{64} << 20;

class StreamCodec : public Codec {
 public:
  // Whether `compressStream` needs the uncompressed length announced.
  bool needsDataLength() const { return doNeedsDataLength(); }

  // Abandons any stream in progress and starts a new one whose uncompressed
  // length, when given, must match what is fed or produced.
  void resetStream(OptionalLength uncompressedLength = std::nullopt);

  // One compression step; returns true when the requested flush or end is
  // complete (never for FlushOp::none).
  bool compressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp = FlushOp::none);

  // One decompression step; returns true once the end of the compressed
  // stream has been reached.
  bool uncompressStream(ByteRange& input, MutableByteRange& output,
                        FlushOp flushOp = FlushOp::none);

 protected:
  explicit StreamCodec(CodecType type) : Codec(type) {}

  const OptionalLength& uncompressedLength() const { return uncompressedLength_; }

 private:
  virtual bool doNeedsDataLength() const;
  virtual void doResetStream() = 0;
  virtual bool doCompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) = 0;
  virtual bool doUncompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) = 0;

  std::unique_ptr<IOBuf> doCompress(const IOBuf* data) override;
  std::unique_ptr<IOBuf> doUncompress(const IOBuf* data,
                                      OptionalLength uncompressedLength) override;

  void expectState(StreamState expected) const;

  StreamState state_ = StreamState::reset;
  OptionalLength uncompressedLength_;
  bool progressMade_ = true;
};

// The stream codec of `type` from the codec table; throws like `getCodec`,
// with "Compression type N not supported" for types without a stream codec.
std::unique_ptr<StreamCodec> getStreamCodec(CodecType type, int level = kLevelDefault);

}  // namespace corval::io
