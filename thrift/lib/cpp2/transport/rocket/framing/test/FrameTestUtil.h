#pragma once
// Helpers shared by the framing tests: byte strings from chains and back,
// and cutting a written chain into its frames.
#include <memory>
#include <string>
#include <vector>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"

namespace apache::thrift::rocket::test {

inline std::string toBytes(const corval::IOBuf& chain) {
  std::string out;
  for (const corval::IOBuf* b = &chain;;) {
    out.append(reinterpret_cast<const char*>(b->data()), b->length());
    b = b->next();
    if (b == &chain) {
      return out;
    }
  }
}

inline std::unique_ptr<corval::IOBuf> fromBytes(const std::string& bytes, std::size_t headroom = 0) {
  return corval::IOBuf::copyBuffer(bytes.data(), bytes.size(), headroom, 0);
}

inline std::string be24(uint32_t v) {
  return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be16(uint16_t v) {
  return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Cuts a chain of back-to-back frames into frame buffers (length field removed).
inline std::vector<std::unique_ptr<corval::IOBuf>> splitFrames(std::unique_ptr<corval::IOBuf> chain) {
  std::vector<std::unique_ptr<corval::IOBuf>> frames;
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  queue.append(std::move(chain));
  while (!queue.empty()) {
    uint8_t len[3];
    corval::io::Cursor(queue.front()).pull(len, 3);
    const std::size_t length = (std::size_t{len[0]} << 16) | (std::size_t{len[1]} << 8) | len[2];
    queue.trimStart(3);
    frames.push_back(queue.split(length));
  }
  return frames;
}

}  // namespace apache::thrift::rocket::test
