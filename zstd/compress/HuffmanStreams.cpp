// Huffman-coded streams: one backward bit stream, or four behind a jump table.
//
// The coder keeps its bits at the top of a 64-bit word, the most recent
// highest, so that adding a code is one shift and one OR with a per-byte word
// that holds the code's bits at the top and its length in the low byte (the
// shift only looks at the low 6 bits). The bytes written are those of the
// bit writer (BitWriter.h): codes least significant first, a stop bit, and
// every store inside the capacity.

#include <string.h>

#include <algorithm>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/HuffmanCompress.h"

namespace {

constexpr size_t kStoreSize = sizeof(uint64_t);
constexpr size_t kJumpTableSize = 6;
// Smaller inputs do not pay for the jump table.
constexpr size_t kMinFourStreamInput = 12;
// Four codes of at most 12 bits over the up to 7 bits held: 6 whole bytes.
constexpr size_t kMaxGroupBytes = (4 * HUF_TABLELOG_MAX + 7) / 8;

// Per byte value: the code's bits at the top, its length in the low byte; 0
// for a byte without a code.
struct TopAlignedCodes {
  uint64_t code[HUF_CTABLE_SIZE];
  unsigned maxNbBits = 0;

  explicit TopAlignedCodes(const HUF_codeEntry* table) {
    for (size_t s = 0; s < HUF_CTABLE_SIZE; ++s) {
      const unsigned nbBits = table[s].nbBits;
      maxNbBits = std::max(maxNbBits, nbBits);
      const bool coded = nbBits != 0 && nbBits <= HUF_TABLELOG_MAX;
      code[s] = coded ? (uint64_t{table[s].val} << (64 - nbBits)) | nbBits : 0;
    }
  }

  // The room checks count on codes of at most 12 bits; a table with longer
  // ones did not come from a builder and is not used.
  bool usable() const { return maxNbBits <= HUF_TABLELOG_MAX; }
};

class StreamWriter {
 public:
  // capacity > kStoreSize.
  StreamWriter(uint8_t* dst, size_t capacity)
      : start_(dst), ptr_(dst), end_(dst + capacity - kStoreSize) {}

  // Adds one code. The bits below the held ones (the lengths' low bytes and
  // bits already stored) are never stored again.
  void add(uint64_t code) {
    bits_ = (bits_ >> (code & 63)) | code;
    count_ += code;  // the low byte counts the bits held; higher bits are ignored
  }

  // Adds codes joined as by add(), given their joined bits and the sum of
  // their words (whose low 6 bits are the total length, at most 48).
  void addJoined(uint64_t joined, uint64_t lengthSum) {
    bits_ = (bits_ >> (lengthSum & 63)) | joined;
    count_ += lengthSum;
  }

  size_t room() const { return static_cast<size_t>(end_ - ptr_); }

  // Stores the whole bytes held; `clamp` keeps the position at end_ when the
  // caller has not checked the room.
  template <bool clamp>
  void flush() {
    const unsigned held = static_cast<unsigned>(count_ & 0xFF);
    MEM_writeLE64(ptr_, bits_ >> ((64 - held) & 63));
    const size_t nbBytes = held >> 3;
    ptr_ += clamp ? std::min(nbBytes, room()) : nbBytes;
    count_ = held & 7;
  }

  // Adds the stop bit and stores the rest. The size, or 0 when the stream did
  // not fit.
  size_t close() {
    add((uint64_t{1} << 63) | 1);
    flush<true>();
    if (ptr_ >= end_) {
      return 0;
    }
    return static_cast<size_t>(ptr_ - start_) + ((count_ & 7) ? 1 : 0);
  }

 private:
  uint64_t bits_ = 0;
  uint64_t count_ = 0;
  uint8_t* const start_;
  uint8_t* ptr_;
  uint8_t* const end_;
};

// Adds the codes of p[3], p[2], p[1], p[0] in that order. The four are
// joined apart from the held bits (the low 6 bits of the sums of the words
// are the sums of the lengths), which leaves one shift and one OR per group
// on the writer's dependency chain.
inline void addFour(StreamWriter& w, const uint8_t* p, const TopAlignedCodes& codes) {
  const uint64_t c0 = codes.code[p[3]];
  const uint64_t c1 = codes.code[p[2]];
  const uint64_t c2 = codes.code[p[1]];
  const uint64_t c3 = codes.code[p[0]];
  const uint64_t s23 = c2 + c3;
  const uint64_t s123 = c1 + s23;
  const uint64_t joined = c3 | (c2 >> (c3 & 63)) | (c1 >> (s23 & 63)) | (c0 >> (s123 & 63));
  w.addJoined(joined, c0 + s123);
}

size_t compressStream(uint8_t* dst, size_t capacity, const uint8_t* ip, size_t srcSize,
                      const TopAlignedCodes& codes) {
  if (capacity <= kStoreSize) {
    return 0;
  }
  StreamWriter w(dst, capacity);
  // The symbols are written last to first so that the decoder meets them in
  // order; the odd tail goes first, then groups of four per flush.
  size_t n = srcSize & ~size_t{3};
  switch (srcSize & 3) {
    case 3:
      w.add(codes.code[ip[n + 2]]);
      [[fallthrough]];
    case 2:
      w.add(codes.code[ip[n + 1]]);
      [[fallthrough]];
    case 1:
      w.add(codes.code[ip[n]]);
      w.flush<true>();
      break;
    default:
      break;
  }
  while (n > 0) {
    // Runs of groups that cannot reach the end need no clamp on the flush.
    const size_t safeGroups = w.room() / kMaxGroupBytes;
    if (safeGroups == 0) {
      break;
    }
    const size_t stop = n - std::min(n, safeGroups * 4);
    for (; n > stop; n -= 4) {
      addFour(w, ip + n - 4, codes);
      w.flush<false>();
    }
  }
  for (; n > 0; n -= 4) {
    addFour(w, ip + n - 4, codes);
    w.flush<true>();  // the overflow shows at close
  }
  return w.close();
}

}  // namespace

size_t HUF_compress1X_usingCTable(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  const HUF_codeEntry* table) {
  if (dstCapacity <= kStoreSize) {
    return 0;
  }
  const TopAlignedCodes codes(table);
  if (!codes.usable()) {
    return 0;
  }
  return compressStream(static_cast<uint8_t*>(dst), dstCapacity, static_cast<const uint8_t*>(src),
                        srcSize, codes);
}

size_t HUF_compress4X_usingCTable(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  const HUF_codeEntry* table) {
  // Room for the jump table and four streams of at least one byte beyond the
  // last store's reserve.
  if (dstCapacity < kJumpTableSize + 4 + kStoreSize - 1 || srcSize < kMinFourStreamInput) {
    return 0;
  }
  const TopAlignedCodes codes(table);
  if (!codes.usable()) {
    return 0;
  }
  const size_t segmentSize = (srcSize + 3) / 4;
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  size_t pos = kJumpTableSize;
  for (int stream = 0; stream < 4; ++stream) {
    const size_t inSize = stream < 3 ? segmentSize : srcSize - 3 * segmentSize;
    const size_t cSize = compressStream(ostart + pos, dstCapacity - pos, ip, inSize, codes);
    if (cSize == 0) {
      return 0;
    }
    if (stream < 3) {
      if (cSize > 0xFFFF) {
        return 0;  // the jump table cannot state it
      }
      MEM_writeLE16(ostart + 2 * stream, static_cast<uint16_t>(cSize));
    }
    ip += inSize;
    pos += cSize;
  }
  return pos;
}
