// Fuzz target: the Zstandard codec over a peer's bytes as the RPC layers get
// them, in a chain of small elements: recognition, the declared length,
// one-shot decompression under the output cap and step-wise decompression
// into small output ranges. Whatever the bytes, the codec throws or returns
// at most the cap, and the two ways agree when both finish.
//
// Input: a control byte (bits 0-5: element size 1..64; bits 6-7: output
// range of the step-wise pass 1, 7, 64 or 4096 bytes), then the data.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "corval/Range.h"
#include "corval/io/IOBuf.h"
#include "corval/io/compression/StreamCodec.h"

namespace {

using corval::IOBuf;
namespace cio = corval::io;

// The step-wise pass stops here; the one-shot pass has the codec's own cap.
constexpr size_t kStepwiseLimit = size_t{1} << 20;

std::unique_ptr<IOBuf> chainOf(const uint8_t* data, size_t size, size_t element) {
  auto head = IOBuf::copyBuffer(data, std::min(element, size));
  for (size_t at = head->length(); at < size; at += element) {
    head->prependChain(IOBuf::copyBuffer(data + at, std::min(element, size - at)));
  }
  return head;
}

std::optional<std::string> stepwise(cio::StreamCodec& codec, const uint8_t* data, size_t size,
                                    size_t range) {
  std::string out;
  std::string buffer(range, '\0');
  corval::ByteRange input(data, size);
  codec.resetStream();
  try {
    for (;;) {
      corval::MutableByteRange output(reinterpret_cast<uint8_t*>(buffer.data()), range);
      const bool done = codec.uncompressStream(input, output);
      out.append(buffer.data(), range - output.size());
      if (done) {
        return input.empty() ? std::optional<std::string>(out) : std::nullopt;
      }
      if (out.size() > kStepwiseLimit) {
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t element = 1 + (data[0] & 63);
  static constexpr size_t kRanges[] = {1, 7, 64, 4096};
  const size_t range = kRanges[data[0] >> 6];
  ++data;
  --size;

  auto codec = cio::getStreamCodec(cio::CodecType::zstd);
  auto chain = chainOf(data, size, element);
  (void)codec->canUncompress(chain.get());
  try {
    (void)codec->getUncompressedLength(chain.get());
  } catch (const std::exception&) {
  }
  std::optional<std::string> whole;
  try {
    auto out = codec->uncompress(chain.get());
    if (out->computeChainDataLength() > cio::kDefaultMaxUncompressedLength) __builtin_trap();
    whole = out->toString();
  } catch (const std::exception&) {
  }
  const std::optional<std::string> steps = stepwise(*codec, data, size, range);
  if (whole && steps && *whole != *steps) __builtin_trap();
  return 0;
}
