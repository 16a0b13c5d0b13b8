#pragma once

// A binary field held as an owned IOBuf chain, written without being
// coalesced. Copies share the data buffers (the chain is cloned); two values
// compare by the bytes of their chains, a missing chain counting as empty.
// A plain value: one thread at a time.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <memory>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"

namespace apache::thrift {

class BinaryChain {
 public:
  BinaryChain() noexcept = default;
  explicit BinaryChain(std::unique_ptr<corval::IOBuf> chain) noexcept : chain_(std::move(chain)) {}
  BinaryChain(const BinaryChain& other) : chain_(other.chain_ ? other.chain_->clone() : nullptr) {}
  BinaryChain& operator=(const BinaryChain& other) {
    if (this != &other) {
      chain_ = other.chain_ ? other.chain_->clone() : nullptr;
    }
    return *this;
  }
  BinaryChain(BinaryChain&&) noexcept = default;
  BinaryChain& operator=(BinaryChain&&) noexcept = default;
  ~BinaryChain() = default;

  // The chain, or null when none is held.
  const corval::IOBuf* get() const noexcept { return chain_.get(); }
  std::unique_ptr<corval::IOBuf>& chain() noexcept { return chain_; }
  std::unique_ptr<corval::IOBuf> release() noexcept { return std::move(chain_); }
  std::size_t length() const noexcept { return chain_ ? chain_->computeChainDataLength() : 0; }

  friend bool operator==(const BinaryChain& a, const BinaryChain& b) noexcept {
    return compareBytes(a, b) == 0;
  }
  friend std::strong_ordering operator<=>(const BinaryChain& a, const BinaryChain& b) noexcept {
    return compareBytes(a, b) <=> 0;
  }

 private:
  // memcmp-style comparison of the two byte sequences, a proper prefix first.
  static int compareBytes(const BinaryChain& a, const BinaryChain& b) noexcept;

  std::unique_ptr<corval::IOBuf> chain_;
};

inline int BinaryChain::compareBytes(const BinaryChain& a, const BinaryChain& b) noexcept {
  if (!a.chain_ || !b.chain_) {
    bool leftEmpty = a.length() == 0;
    bool rightEmpty = b.length() == 0;
    return leftEmpty == rightEmpty ? 0 : (leftEmpty ? -1 : 1);
  }
  corval::io::Cursor left(a.chain_.get());
  corval::io::Cursor right(b.chain_.get());
  for (;;) {
    auto [leftData, leftLength] = left.peek();
    auto [rightData, rightLength] = right.peek();
    if (leftLength == 0 || rightLength == 0) {
      return leftLength == rightLength ? 0 : (leftLength == 0 ? -1 : 1);
    }
    std::size_t n = std::min(leftLength, rightLength);
    if (int c = std::memcmp(leftData, rightData, n); c != 0) {
      return c;
    }
    left.skip(n);
    right.skip(n);
  }
}

}  // namespace apache::thrift
