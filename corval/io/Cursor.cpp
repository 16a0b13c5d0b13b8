#include "corval/io/Cursor.h"

#include <algorithm>

namespace corval {
namespace io {

namespace detail {

void throwUnderflow() { throwOutOfRange("underflow"); }

void throwOverflow() { throwOutOfRange("overflow"); }

}  // namespace detail

void QueueAppender::ensureSlow(std::size_t n) {
  // The room may already be in the queue's cache in force; take it over, or
  // let the queue add a buffer of the growth size.
  queue_->preallocate(n, growth_);
  queue_->updateCacheRef(cache_);
}

std::size_t QueueAppender::pushSlow(const uint8_t* buf, std::size_t len) {
  std::size_t copied = 0;
  for (;;) {
    std::size_t n = std::min(length(), len - copied);
    if (n != 0) {
      std::memcpy(cache_.cachedRange.first, buf + copied, n);
      cache_.cachedRange.first += n;
      copied += n;
    }
    if (copied == len) {
      return len;
    }
    ensureSlow(std::max<std::size_t>(1, std::min(growth_, len - copied)));
  }
}

void QueueAppender::insert(std::unique_ptr<IOBuf> buf) { queue_->append(std::move(buf), true); }

void QueueAppender::insert(const IOBuf& buf) { insert(buf.clone()); }

}  // namespace io
}  // namespace corval
