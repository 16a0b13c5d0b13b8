#pragma once

// The codec of uncompressed payloads (codec type 1): data passes through as a
// clone that shares the input's buffers.

#include <memory>

#include "corval/io/compression/Codec.h"

namespace corval::io {

class NoCompressionCodec final : public Codec {
 public:
  // Factory of the codec table. `level` must be 0 or one of the level
  // constants (all mean 0); otherwise throws std::invalid_argument.
  static std::unique_ptr<Codec> create(int level, CodecType type);

  explicit NoCompressionCodec(CodecType type) : Codec(type) {}

 private:
  std::unique_ptr<IOBuf> doCompress(const IOBuf* data) override;
  std::unique_ptr<IOBuf> doUncompress(const IOBuf* data,
                                      OptionalLength uncompressedLength) override;
  uint64_t doMaxCompressedLength(uint64_t uncompressedLength) const override {
    return uncompressedLength;
  }
};

}  // namespace corval::io
