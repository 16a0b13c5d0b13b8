/*
 * Builds one ordered list of candidate codecs, custom ones before defaults, and decodes by asking
 * them in turn until one accepts the data. The constructor fills the list, then folds the limits
 * of all candidates and the terminal codec into two cached fields, which the base class consults
 * before it calls doUncompress. A candidate's failure is caught there so that the terminal codec
 * can take over. Compression and its size bound throw.
 */
#include "corval/io/compression/AutomaticCodec.h"

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>

#include "corval/io/IOBuf.h"
#include "corval/io/compression/CodecError.h"

namespace corval::io {

namespace {

class AutomaticCodec final : public Codec {
 public:
  AutomaticCodec(std::vector<std::unique_ptr<Codec>> customCodecs,
                 std::unique_ptr<Codec> terminalCodec);

  ~AutomaticCodec() override {
    terminalCodec_.reset();
    codecs_.clear();
  }

  std::vector<std::string> validPrefixes() const override;
  using Codec::canUncompress;
  bool canUncompress(const IOBuf* data, OptionalLength uncompressedLength) const override;

 private:
  uint64_t doMaxUncompressedLength() const override { return maxUncompressedLength_; }
  bool doNeedsUncompressedLength() const override { return needsUncompressedLength_; }
  std::unique_ptr<IOBuf> doCompress(const IOBuf*) override {
    throw std::runtime_error("AutomaticCodec error: compress() not supported.");
  }
  std::unique_ptr<IOBuf> doUncompress(const IOBuf* data,
                                      OptionalLength uncompressedLength) override;
  uint64_t doMaxCompressedLength(uint64_t) const override {
    throw std::runtime_error("AutomaticCodec error: maxCompressedLength() not supported.");
  }

  void addDefaultCandidate(CodecType type);

  std::vector<std::unique_ptr<Codec>> codecs_;
  std::unique_ptr<Codec> terminalCodec_;
  bool needsUncompressedLength_ = false;
  uint64_t maxUncompressedLength_ = 0;
};

// Default candidates in the order they are asked. Types without a codec in
// the table are skipped.
constexpr int32_t kDefaultCandidates[] = {10, 8, 4, 9, 6, 11};

AutomaticCodec::AutomaticCodec(std::vector<std::unique_ptr<Codec>> customCodecs,
                               std::unique_ptr<Codec> terminalCodec)
    : Codec(CodecType::userDefined),
      codecs_(std::move(customCodecs)),
      terminalCodec_(std::move(terminalCodec)) {
  for (int32_t id : kDefaultCandidates) {
    addDefaultCandidate(static_cast<CodecType>(id));
  }
  // Runs after the defaults are added, so that their limits count too. One codec that needs a
  // length makes it required for all data, since the decoder is not known until the data is seen.
  for (const auto& codec : codecs_) {
    needsUncompressedLength_ = needsUncompressedLength_ || codec->needsUncompressedLength();
    // The largest limit wins: with limits of 100 and 500, a length of 300 passes the base class
    // check here, and the codec limited to 100 then throws from its own uncompress.
    maxUncompressedLength_ = std::max(maxUncompressedLength_, codec->maxUncompressedLength());
  }
  if (terminalCodec_) {
    needsUncompressedLength_ =
        needsUncompressedLength_ || terminalCodec_->needsUncompressedLength();
    maxUncompressedLength_ =
        std::max(maxUncompressedLength_, terminalCodec_->maxUncompressedLength());
  }
}

void AutomaticCodec::addDefaultCandidate(CodecType type) {
  const bool present = std::any_of(codecs_.begin(), codecs_.end(),
                                   [type](const auto& codec) { return codec->type() == type; });
  // Ids 10, 6 and 11 have no factory, so only 8, 4 and 9 can be added. Both members must already
  // be set when this runs.
  if (present || !hasCodec(type) || (terminalCodec_ && terminalCodec_->type() == type)) {
    return;
  }
  codecs_.push_back(getCodec(type, kLevelDefault));
}

std::vector<std::string> AutomaticCodec::validPrefixes() const {
  // The set drops prefixes that several candidates share and sorts the rest. The terminal codec's
  // prefixes are not included.
  std::set<std::string> prefixes;
  for (const auto& codec : codecs_) {
    for (auto& prefix : codec->validPrefixes()) {
      prefixes.insert(std::move(prefix));
    }
  }
  return std::vector<std::string>(prefixes.begin(), prefixes.end());
}

bool AutomaticCodec::canUncompress(const IOBuf* data, OptionalLength uncompressedLength) const {
  // The terminal codec is not asked, so false does not mean that uncompress would fail.
  return std::any_of(codecs_.begin(), codecs_.end(), [&](const auto& codec) {
    return codec->canUncompress(data, uncompressedLength);
  });
}

std::unique_ptr<IOBuf> AutomaticCodec::doUncompress(const IOBuf* data,
                                                    OptionalLength uncompressedLength) {
  try {
    for (const auto& codec : codecs_) {
      if (codec->canUncompress(data, uncompressedLength)) {
        return codec->uncompress(data, uncompressedLength);
      }
    }
  } catch (const std::exception& e) {
    // With a terminal codec the exception is dropped and control falls out of the try block;
    // `data` is const, so the terminal codec starts from the same chain.
    if (!terminalCodec_) {
      throw CodecError(e.what());
    }
  }
  if (terminalCodec_) {
    return terminalCodec_->uncompress(data, uncompressedLength);
  }
  throw std::runtime_error("AutomaticCodec error: Unknown compressed data");
}

}  // namespace

std::unique_ptr<Codec> createAutomaticCodec(std::vector<std::unique_ptr<Codec>> customCodecs,
                                            std::unique_ptr<Codec> terminalCodec) {
  return std::make_unique<AutomaticCodec>(std::move(customCodecs), std::move(terminalCodec));
}

}  // namespace corval::io
