#pragma once

// Bytes placed so that they end exactly at an unreadable page: a read past
// their end faults instead of passing unnoticed.

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

class GuardedBuffer {
 public:
  explicit GuardedBuffer(const std::string& bytes) : length_(bytes.size()) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (bytes.size() + page - 1) / page + 1;
    size_ = (dataPages + 1) * page;
    void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(m, MAP_FAILED);
    mapping_ = static_cast<uint8_t*>(m);
    end_ = mapping_ + dataPages * page;
    EXPECT_EQ(mprotect(end_, page, PROT_NONE), 0);
    memcpy(end_ - bytes.size(), bytes.data(), bytes.size());
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { munmap(mapping_, size_); }

  const uint8_t* begin() const { return end_ - length_; }
  const uint8_t* end() const { return end_; }

 private:
  size_t length_;
  uint8_t* mapping_;
  uint8_t* end_;
  size_t size_;
};
