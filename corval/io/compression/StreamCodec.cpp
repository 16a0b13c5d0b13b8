/*
 * Drives a streaming codec through a state machine and builds the one-shot chain operations on top
 * of it. compressStream and uncompressStream check the state, call the codec's hook, and tell
 * progress from how far the hook moved the input and output ranges. doCompress and doUncompress
 * reset the stream, then loop: advance to the next input element, add an output element when the
 * last is full, and call the stream method until it reports the end. A finished stream takes no
 * more calls until resetStream.
 */
#include "corval/io/compression/StreamCodec.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "corval/io/IOBuf.h"

namespace corval::io {

namespace {

constexpr uint64_t kMaxSingleBuffer = uint64_t{64} << 20;
constexpr uint64_t kGrowthBuffer = uint64_t{4} << 20;
constexpr uint64_t kMinUncompressBuffer = uint64_t{128} << 10;

// A new element whose whole capacity (which may exceed `capacity`) is data,
// offered as output.
std::unique_ptr<IOBuf> outputBuffer(uint64_t capacity) {
  auto buf = IOBuf::create(capacity);
  buf->append(buf->tailroom());
  return buf;
}

MutableByteRange writableRange(IOBuf& buf) {
  return MutableByteRange(buf.writableData(), buf.length());
}

ByteRange readableRange(const IOBuf& buf) { return ByteRange(buf.data(), buf.length()); }

// Moves `current` past used-up elements of the chain that starts at `head`,
// refilling `input` from them. The stream ends with the last element's bytes.
FlushOp advanceInput(const IOBuf* head, const IOBuf*& current, ByteRange& input) {
  // Skips empty elements: for lengths 3, 0 and 5, once the 3 bytes are used up `current` moves
  // straight to the last element. From then on each call returns end, which the compressEnd state
  // requires.
  while (input.empty() && current->next() != head) {
    current = current->next();
    input = readableRange(*current);
  }
  return current->next() == head ? FlushOp::end : FlushOp::none;
}

// Bytes of the chain from the element after `current` to the end.
bool anyDataAfter(const IOBuf* current, const IOBuf* head) {
  for (const IOBuf* element = current->next(); element != head; element = element->next()) {
    if (element->length() != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool StreamCodec::doNeedsDataLength() const { return false; }

void StreamCodec::resetStream(OptionalLength uncompressedLength) {
  state_ = StreamState::reset;
  uncompressedLength_ = uncompressedLength;
  // Starting as true allows the first call of a stream to make no progress without an error.
  progressMade_ = true;
  doResetStream();
}

void StreamCodec::expectState(StreamState expected) const {
  if (state_ != expected) {
    throw std::logic_error("Codec: state is " + std::to_string(static_cast<int32_t>(state_)) +
                           "; expected state " + std::to_string(static_cast<int32_t>(expected)));
  }
}

bool StreamCodec::compressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) {
  // Ending a stream that never had input contradicts an announced nonzero length. The mirror case,
  // input after an announced length of 0, is rejected below.
  if (state_ == StreamState::reset && flushOp == FlushOp::end && input.empty() &&
      uncompressedLength_.value_or(0) != 0) {
    throw std::runtime_error("Codec: invalid uncompressed length");
  }
  if (!uncompressedLength_ && needsDataLength()) {
    throw std::runtime_error("Codec: uncompressed length required");
  }
  if (state_ == StreamState::reset && !input.empty() && uncompressedLength_ == uint64_t{0}) {
    throw std::runtime_error("Codec: invalid uncompressed length");
  }
  // A flush or end that returned false must be repeated with the same operation: in compressFlush,
  // a call with FlushOp::none fails expectState with std::logic_error.
  switch (flushOp) {
    case FlushOp::none:
      if (state_ == StreamState::reset) {
        state_ = StreamState::compressing;
      }
      expectState(StreamState::compressing);
      break;
    case FlushOp::flush:
      if (state_ == StreamState::reset || state_ == StreamState::compressing) {
        state_ = StreamState::compressFlush;
      }
      expectState(StreamState::compressFlush);
      break;
    case FlushOp::end:
      if (state_ == StreamState::reset || state_ == StreamState::compressing) {
        state_ = StreamState::compressEnd;
      }
      expectState(StreamState::compressEnd);
      break;
    default:
      // Left for the codec to reject.
      break;
  }

  const size_t inputSize = input.size();
  const size_t outputSize = output.size();
  const bool done = doCompressStream(input, output, flushOp);
  if (done) {
    progressMade_ = true;
    // A completed flush reopens the stream for more input, while a completed end closes it.
    if (state_ == StreamState::compressFlush) {
      state_ = StreamState::compressing;
    } else if (state_ == StreamState::compressEnd) {
      state_ = StreamState::finished;
    }
    return true;
  }
  // One call without progress is tolerated and remembered in progressMade_; a second in a row
  // throws, so a caller's loop cannot spin forever.
  if (inputSize == input.size() && outputSize == output.size()) {
    if (!progressMade_) {
      throw std::runtime_error("Codec: No forward progress made");
    }
    progressMade_ = false;
  } else {
    progressMade_ = true;
  }
  return false;
}

bool StreamCodec::uncompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) {
  // No input has arrived yet, so the codec is not called and the state stays reset. The stream
  // counts as done if the length is unknown or 0; with 5 bytes announced it returns false.
  if (state_ == StreamState::reset && input.empty()) {
    return uncompressedLength_.value_or(0) == 0;
  }
  if (state_ == StreamState::reset) {
    state_ = StreamState::uncompressing;
  }
  expectState(StreamState::uncompressing);

  const size_t inputSize = input.size();
  const size_t outputSize = output.size();
  const bool done = doUncompressStream(input, output, flushOp);
  if (done) {
    progressMade_ = true;
    state_ = StreamState::finished;
    return true;
  }
  if (inputSize == input.size() && outputSize == output.size()) {
    if (!progressMade_) {
      throw std::runtime_error("Codec: no forward progress made");
    }
    progressMade_ = false;
  } else {
    progressMade_ = true;
  }
  return false;
}

std::unique_ptr<IOBuf> StreamCodec::doCompress(const IOBuf* data) {
  const uint64_t length = data->computeChainDataLength();
  resetStream(length);

  // A bound of up to 64 MiB gets one buffer of that size; above it, output grows in 4 MiB
  // elements, so that a huge worst case is not allocated up front.
  const uint64_t bound = maxCompressedLength(length);
  auto result = outputBuffer(bound <= kMaxSingleBuffer ? bound : kGrowthBuffer);
  MutableByteRange output = writableRange(*result);

  const IOBuf* current = data;
  ByteRange input = readableRange(*current);
  for (;;) {
    const FlushOp flushOp = advanceInput(data, current, input);
    if (output.empty()) {
      auto more = outputBuffer(kGrowthBuffer);
      output = writableRange(*more);
      // Prepending to the head of a circular chain places the element last, so result->prev() is
      // the one being written.
      result->prependChain(std::move(more));
    }
    if (compressStream(input, output, flushOp)) {
      break;
    }
  }
  // Elements are added just when `output` is empty, so the last one alone can have unused room.
  result->prev()->trimEnd(output.size());
  return result;
}

std::unique_ptr<IOBuf> StreamCodec::doUncompress(const IOBuf* data,
                                                 OptionalLength uncompressedLength) {
  const uint64_t compressedLength = data->computeChainDataLength();
  // Four times the compressed size, kept between 512 KiB and 4 MiB: 200 KiB of input gives 800
  // KiB.
  const uint64_t defaultBufferLength =
      std::min(kGrowthBuffer, 4 * std::max(kMinUncompressBuffer, compressedLength));

  const OptionalLength expected = getUncompressedLength(data, uncompressedLength);
  resetStream(expected);

  // Only a length the caller gives raises the cap: a length read from the
  // data is as untrusted as the data.
  const uint64_t limit = uncompressedLength.value_or(kDefaultMaxUncompressedLength);
  auto checkWritten = [&](uint64_t written) {
    if (expected && written > *expected) {
      throw std::runtime_error("Codec: invalid uncompressed length");
    }
    if (written > limit) {
      throw std::runtime_error("Codec: uncompressed data larger than " + std::to_string(limit) +
                               " bytes");
    }
  };

  // Output room stops one byte past the cap, so that exceeding it is seen.
  const uint64_t room = limit == UINT64_MAX ? UINT64_MAX : limit + 1;

  // A known length of up to 64 MiB sizes the first buffer exactly; a larger or unknown one starts
  // at the default size, so an announced length alone cannot force a huge allocation.
  auto result =
      outputBuffer(expected && *expected <= kMaxSingleBuffer ? std::min(*expected, room)
                                                             : std::min(defaultBufferLength, room));
  uint64_t allocated = result->length();
  MutableByteRange output = writableRange(*result);

  const IOBuf* current = data;
  ByteRange input = readableRange(*current);
  for (;;) {
    const FlushOp flushOp = advanceInput(data, current, input);
    if (output.empty()) {
      // An empty `output` means that all allocated bytes are written, and checkWritten let them
      // pass, so `allocated` is at most `limit` and the subtraction cannot wrap.
      auto more = outputBuffer(std::min(defaultBufferLength, room - allocated));
      allocated += more->length();
      output = writableRange(*more);
      result->prependChain(std::move(more));
    }
    // Input that stops short ends here too: if the codec can neither read nor write any more, the
    // second such call throws.
    const bool done = uncompressStream(input, output, flushOp);
    // Checked before `done` is looked at, so the final piece is covered too. With 4096 bytes
    // allocated and 1000 left over, 3096 are written.
    checkWritten(allocated - output.size());
    if (done) {
      break;
    }
  }
  // The stream may end inside an element or before the last one; leftover bytes in either place
  // are an error, while empty trailing elements are accepted.
  if (!input.empty() || anyDataAfter(current, data)) {
    throw std::runtime_error("Codec: Junk after end of data");
  }
  result->prev()->trimEnd(output.size());
  // Catches output that is too short; output that is too long has already thrown in checkWritten.
  // The count is right only after the trim.
  if (expected && *expected != result->computeChainDataLength()) {
    throw std::runtime_error("Codec: invalid uncompressed length");
  }
  return result;
}

}  // namespace corval::io
