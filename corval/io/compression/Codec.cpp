/*
 * Implements the public entry points as argument checks followed by a call to a virtual hook that
 * does the codec's work. The string forms repeat the checks and go to string hooks, whose defaults
 * wrap the bytes in an IOBuf and reuse the chain hooks, so a codec can implement its data path
 * once. The other defaults describe a codec with no length limit and no way to recognise its
 * format.
 */
#include "corval/io/compression/Codec.h"

#include <limits>
#include <stdexcept>

#include "corval/io/IOBuf.h"

namespace corval::io {

namespace {

IOBuf wrap(std::string_view data) { return IOBuf::wrapBufferAsValue(data.data(), data.size()); }

}  // namespace

std::unique_ptr<IOBuf> Codec::compress(const IOBuf* data) {
  if (data == nullptr) {
    throw std::invalid_argument("Codec: data must not be nullptr");
  }
  if (data->computeChainDataLength() > maxUncompressedLength()) {
    throw std::runtime_error("Codec: uncompressed length too large");
  }
  return doCompress(data);
}

std::string Codec::compress(std::string_view data) {
  if (data.size() > maxUncompressedLength()) {
    throw std::runtime_error("Codec: uncompressed length too large");
  }
  return doCompressString(data);
}

std::unique_ptr<IOBuf> Codec::uncompress(const IOBuf* data, OptionalLength uncompressedLength) {
  if (data == nullptr) {
    throw std::invalid_argument("Codec: data must not be nullptr");
  }
  // A given length is checked against the limit; a missing one matters only to codecs that require
  // it.
  if (uncompressedLength) {
    if (*uncompressedLength > maxUncompressedLength()) {
      throw std::runtime_error("Codec: uncompressed length too large");
    }
  } else if (needsUncompressedLength()) {
    throw std::invalid_argument("Codec: uncompressed length required");
  }
  // Empty input is settled here without reaching the codec: no length or a length of 0 gives an
  // empty result, while a length of 5 throws.
  if (data->empty()) {
    if (uncompressedLength.value_or(0) != 0) {
      throw std::runtime_error("Codec: invalid uncompressed length");
    }
    return IOBuf::create(0);
  }
  return doUncompress(data, uncompressedLength);
}

std::string Codec::uncompress(std::string_view data, OptionalLength uncompressedLength) {
  if (uncompressedLength) {
    if (*uncompressedLength > maxUncompressedLength()) {
      throw std::runtime_error("Codec: uncompressed length too large");
    }
  } else if (needsUncompressedLength()) {
    throw std::invalid_argument("Codec: uncompressed length required");
  }
  if (data.empty()) {
    if (uncompressedLength.value_or(0) != 0) {
      throw std::runtime_error("Codec: invalid uncompressed length");
    }
    return std::string();
  }
  return doUncompressString(data, uncompressedLength);
}

// `data` must not be null. Empty data that comes with a nonzero length throws instead of returning
// 0.
OptionalLength Codec::getUncompressedLength(const IOBuf* data,
                                            OptionalLength uncompressedLength) const {
  if (data->computeChainDataLength() == 0) {
    if (uncompressedLength.value_or(0) != 0) {
      throw std::runtime_error("Invalid uncompressed length");
    }
    return 0;
  }
  return doGetUncompressedLength(data, uncompressedLength);
}

OptionalLength Codec::getUncompressedLength(std::string_view data,
                                            OptionalLength uncompressedLength) const {
  const IOBuf buf = wrap(data);
  return getUncompressedLength(&buf, uncompressedLength);
}

std::vector<std::string> Codec::validPrefixes() const { return {}; }

// With this default the automatic codec passes the codec over as a candidate; a codec has to
// override it to be chosen by content.
bool Codec::canUncompress(const IOBuf*, OptionalLength) const { return false; }

bool Codec::canUncompress(std::string_view data, OptionalLength uncompressedLength) const {
  const IOBuf buf = wrap(data);
  return canUncompress(&buf, uncompressedLength);
}

// No 64-bit length exceeds this value, so the length checks above pass for codecs that keep the
// default.
uint64_t Codec::doMaxUncompressedLength() const { return std::numeric_limits<uint64_t>::max(); }

bool Codec::doNeedsUncompressedLength() const { return false; }

std::string Codec::doCompressString(std::string_view data) {
  const IOBuf buf = wrap(data);
  // The result may share the buffers of `buf`, as a clone does, so toString() copies the bytes out
  // while `buf` is still alive.
  return doCompress(&buf)->toString();
}

std::string Codec::doUncompressString(std::string_view data, OptionalLength uncompressedLength) {
  const IOBuf buf = wrap(data);
  return doUncompress(&buf, uncompressedLength)->toString();
}

// The base class cannot read a length from the data, so the caller's value, even an empty one,
// comes back unchanged.
OptionalLength Codec::doGetUncompressedLength(const IOBuf*,
                                              OptionalLength uncompressedLength) const {
  return uncompressedLength;
}

}  // namespace corval::io
