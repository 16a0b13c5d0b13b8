/*
 * Allocates page-aligned memory and wraps it in an IOBuf that frees it with std::free, with
 * headroom sized so that a chosen byte falls on a page boundary.
 */
#include "thrift/lib/cpp2/transport/rocket/framing/Parser.h"

#include <glog/logging.h>

#include <cstdlib>

namespace apache::thrift::rocket {

namespace {
constexpr std::size_t kPage = 4096;

void freeAligned(void* buf, void* /*userData*/) { std::free(buf); }
}  // namespace

std::unique_ptr<corval::IOBuf> allocateAlignedBuffer(std::size_t size, std::size_t offset,
                                                     std::size_t length) {
  // With offset 13 the headroom is 4083, putting data byte 13 at 4096; an offset of 0 gives a full
  // page.
  const std::size_t headroom = kPage - (offset % kPage);
  const std::size_t capacity = headroom + size;
  // aligned_alloc wants a multiple of the alignment.
  const std::size_t rounded = (capacity + kPage - 1) / kPage * kPage;
  void* memory = std::aligned_alloc(kPage, rounded);
  if (memory == nullptr) {
    LOG(ERROR) << "Allocating : " << kPage << " aligned memory of size: " << size << " failed!";
    return nullptr;
  }
  return corval::IOBuf::takeOwnership(memory, capacity, headroom, std::min(length, size),
                                      freeAligned, nullptr, true);
}

}  // namespace apache::thrift::rocket
