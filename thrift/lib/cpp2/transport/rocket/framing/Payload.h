#pragma once
// The body of a Rocket frame: metadata bytes followed by data bytes in one
// owned IOBuf chain. Payloads are moved, never copied.
#include <cstddef>
#include <memory>
#include <string_view>

#include "corval/io/IOBuf.h"

namespace apache::thrift::rocket {

class Payload {
 public:
  // An empty payload (an empty buffer, no metadata).
  Payload();
  Payload(Payload&&) noexcept = default;
  Payload& operator=(Payload&&) noexcept = default;
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  // Takes `chain` (metadata then data); a null chain becomes an empty buffer.
  // Requires metadataSize <= the chain's length.
  static Payload makeFromMetadataAndData(std::unique_ptr<corval::IOBuf> chain,
                                         std::size_t metadataSize);
  static Payload makeFromData(std::unique_ptr<corval::IOBuf> data);
  static Payload makeFromData(std::string_view data);

  bool hasNonemptyMetadata() const noexcept { return metadataSize_ != 0; }
  std::size_t metadataSize() const noexcept { return metadataSize_; }
  std::size_t metadataAndDataSize() const noexcept { return metadataAndDataSize_; }
  std::size_t dataSize() const noexcept { return metadataAndDataSize_ - metadataSize_; }

  const corval::IOBuf& buffer() const noexcept { return *buffer_; }
  // Hands over the whole chain; the payload is left empty.
  std::unique_ptr<corval::IOBuf> moveBuffer() noexcept;
  // A chain sharing the metadata bytes (null when there is none).
  std::unique_ptr<corval::IOBuf> cloneMetadata() const;
  // Hands over the data bytes only (metadata dropped); the payload is left empty.
  std::unique_ptr<corval::IOBuf> moveData();

  // Joins `other` behind this payload and adds its counts. Metadata of
  // `other` becomes part of the bytes after this payload's metadata, so it
  // is only meaningful for fragments whose metadata was all in front.
  void append(Payload&& other);

 private:
  std::unique_ptr<corval::IOBuf> buffer_;
  std::size_t metadataSize_{0};
  std::size_t metadataAndDataSize_{0};
};

}  // namespace apache::thrift::rocket
