#pragma once

// The compressor interface over IOBuf chains and byte strings, and the table
// that builds a codec from a numeric codec type and a level.
//
// A caller gets a new codec for each payload from `getCodec` (or
// `getStreamCodec`), owns it through the returned unique pointer, and uses it
// from one thread at a time. The table functions keep no state and may be
// called from any thread. Every failure is a thrown standard exception; the
// argument checks run before any work, so a failed check leaves the input
// and the codec unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corval {
class IOBuf;
}

namespace corval::io {

// Numeric codec ids 0 to 12. Ids without an enumerator name formats this
// library has no codec for.
enum class CodecType : int32_t {
  userDefined = 0,  // codecs the table does not build (automatic, custom zlib options)
  noCompression = 1,
  zlib = 4,
  zstd = 8,
  gzip = 9,
  zstdFast = 12,
};

inline constexpr int32_t kNumCodecTypes = 13;

// Levels every codec factory accepts besides the codec's own numeric levels.
// -1 is always kLevelFastest, so zlib's own -1 cannot be passed through.
inline constexpr int kLevelFastest = -1;
inline constexpr int kLevelDefault = -2;
inline constexpr int kLevelBest = -3;

// Uncompressed lengths travel as optional values: empty when unknown.
using OptionalLength = std::optional<uint64_t>;

class Codec {
 public:
  virtual ~Codec() = default;

  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  CodecType type() const { return type_; }

  // Largest input `compress` accepts and largest length `uncompress` may be
  // told; 2^64 - 1 means no limit.
  uint64_t maxUncompressedLength() const { return doMaxUncompressedLength(); }
  // Whether `uncompress` must be told the uncompressed length.
  bool needsUncompressedLength() const { return doNeedsUncompressedLength(); }
  // Worst-case compressed size of `uncompressedLength` bytes.
  uint64_t maxCompressedLength(uint64_t uncompressedLength) const {
    return doMaxCompressedLength(uncompressedLength);
  }

  // Compresses the chain `data` (not modified) into a new chain. Throws
  // std::invalid_argument for a null chain and std::runtime_error when the
  // chain is longer than maxUncompressedLength().
  std::unique_ptr<IOBuf> compress(const IOBuf* data);
  // The same for a byte string; returns exactly the bytes the chain form does.
  std::string compress(std::string_view data);

  // Decompresses the chain `data` (not modified). `uncompressedLength`, when
  // given, is the exact length of the result. Without a length the result
  // is capped at kDefaultMaxUncompressedLength bytes (see StreamCodec).
  std::unique_ptr<IOBuf> uncompress(const IOBuf* data,
                                    OptionalLength uncompressedLength = std::nullopt);
  std::string uncompress(std::string_view data, OptionalLength uncompressedLength = std::nullopt);

  // The uncompressed length the data announces, or `uncompressedLength` as
  // given when the codec cannot tell. Empty input has length 0.
  OptionalLength getUncompressedLength(const IOBuf* data,
                                       OptionalLength uncompressedLength = std::nullopt) const;
  OptionalLength getUncompressedLength(std::string_view data,
                                       OptionalLength uncompressedLength = std::nullopt) const;

  // Byte strings with which everything this codec produces begins; used to
  // recognise formats.
  virtual std::vector<std::string> validPrefixes() const;
  // Whether `data` looks like this codec's format. `data` must not be null.
  virtual bool canUncompress(const IOBuf* data,
                             OptionalLength uncompressedLength = std::nullopt) const;
  bool canUncompress(std::string_view data, OptionalLength uncompressedLength = std::nullopt) const;

 protected:
  explicit Codec(CodecType type) : type_(type) {}

 private:
  virtual uint64_t doMaxUncompressedLength() const;
  virtual bool doNeedsUncompressedLength() const;
  virtual std::unique_ptr<IOBuf> doCompress(const IOBuf* data) = 0;
  virtual std::unique_ptr<IOBuf> doUncompress(const IOBuf* data,
                                              OptionalLength uncompressedLength) = 0;
  virtual std::string doCompressString(std::string_view data);
  virtual std::string doUncompressString(std::string_view data, OptionalLength uncompressedLength);
  virtual uint64_t doMaxCompressedLength(uint64_t uncompressedLength) const = 0;
  virtual OptionalLength doGetUncompressedLength(const IOBuf* data,
                                                 OptionalLength uncompressedLength) const;

  CodecType type_;
};

// Table lookups. Each throws std::invalid_argument "Compression type N
// invalid" for an id outside 0 to 12; `getCodec` throws "Compression type N
// not supported" for an id without a codec. Level errors come from the codec
// factories. `getStreamCodec` is declared in StreamCodec.h.
bool hasCodec(CodecType type);
bool hasStreamCodec(CodecType type);
std::unique_ptr<Codec> getCodec(CodecType type, int level = kLevelDefault);

}  // namespace corval::io
