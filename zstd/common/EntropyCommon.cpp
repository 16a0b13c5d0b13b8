#include "zstd/common/EntropyCommon.h"

#include <limits.h>
#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/FseDecompress.h"
#include "zstd/common/MemoryAccess.h"

namespace {

// Forward reader of a normalized-count header: fields are taken from the
// least significant bit of the first byte upwards. Bits beyond the input read
// as zeros, so a short input behaves like one padded with zero bytes; the
// caller compares the final position with the input's length. No byte
// outside the input is touched.
class HeaderBits {
 public:
  HeaderBits(const uint8_t* src, size_t size) : src_(src), size_(size) {}

  // The next 16 bits (fields are at most 16 bits wide).
  uint32_t peek16() const {
    const size_t byte = bitPos_ >> 3;
    uint32_t window = 0;
    if (byte + 4 <= size_) {
      window = MEM_readLE32(src_ + byte);
    } else {
      for (size_t i = byte; i < size_ && i < byte + 4; ++i) {
        window |= uint32_t{src_[i]} << (8 * (i - byte));
      }
    }
    return (window >> (bitPos_ & 7)) & 0xFFFF;
  }

  void skip(unsigned nbBits) { bitPos_ += nbBits; }

  // The next nbBits (<= 16) bits, consumed.
  uint32_t read(unsigned nbBits) {
    const uint32_t value = peek16() & ((1u << nbBits) - 1);
    skip(nbBits);
    return value;
  }

  size_t bitPosition() const { return bitPos_; }

 private:
  const uint8_t* src_;
  size_t size_;
  size_t bitPos_ = 0;
};

}  // namespace

size_t FSE_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr, unsigned* tableLogPtr,
                      const void* src, size_t srcSize) {
  const unsigned maxSymbolValue = *maxSymbolValuePtr;
  memset(normalizedCounter, 0, (size_t{maxSymbolValue} + 1) * sizeof(*normalizedCounter));
  HeaderBits bits(static_cast<const uint8_t*>(src), srcSize);

  const unsigned tableLog = bits.read(4) + FSE_MIN_TABLELOG;
  ZSTD_RETURN_ERROR_IF(tableLog > FSE_TABLELOG_ABSOLUTE_MAX, tableLog_tooLarge);
  *tableLogPtr = tableLog;

  // `remaining` is one more than the points still to hand out, so that the
  // largest value a field can hold is `remaining`; a field is nbBits wide and
  // threshold = 2^(nbBits - 1) <= remaining.
  int remaining = (1 << tableLog) + 1;
  int threshold = 1 << tableLog;
  unsigned nbBits = tableLog + 1;
  unsigned symbol = 0;
  bool previousWasZero = false;
  while (remaining > 1 && symbol <= maxSymbolValue) {
    if (previousWasZero) {
      // Run of absent symbols: 16 set bits stand for 8 fields of 3.
      unsigned runEnd = symbol;
      while (bits.peek16() == 0xFFFF) {
        runEnd += 24;
        ZSTD_RETURN_ERROR_IF(runEnd > maxSymbolValue, maxSymbolValue_tooSmall);
        bits.skip(16);
      }
      uint32_t field;
      while ((field = bits.read(2)) == 3) {
        runEnd += 3;
      }
      runEnd += field;
      ZSTD_RETURN_ERROR_IF(runEnd > maxSymbolValue, maxSymbolValue_tooSmall);
      symbol = runEnd;  // the skipped counts are already 0
    }
    // Values below `small` fit in nbBits - 1 bits; the long form of the
    // others is shifted up by `small`.
    const int small = 2 * threshold - 1 - remaining;
    const uint32_t field = bits.peek16();
    int value = static_cast<int>(field & static_cast<uint32_t>(threshold - 1));
    if (value < small) {
      bits.skip(nbBits - 1);
    } else {
      value = static_cast<int>(field & static_cast<uint32_t>(2 * threshold - 1));
      if (value >= threshold) {
        value -= small;
      }
      bits.skip(nbBits);
    }
    const int count = value - 1;  // -1: less than one cell
    // Only one symbol holding all 2^15 cells could exceed a short; a table
    // needs two symbols, so that is corrupt rather than a count to wrap.
    ZSTD_RETURN_ERROR_IF(count > SHRT_MAX, corruption_detected);
    remaining -= count < 0 ? -count : count;
    normalizedCounter[symbol++] = static_cast<short>(count);
    previousWasZero = count == 0;
    while (remaining < threshold) {
      --nbBits;
      threshold >>= 1;
    }
  }
  ZSTD_RETURN_ERROR_IF(remaining != 1, corruption_detected);
  ZSTD_RETURN_ERROR_IF(bits.bitPosition() > 8 * srcSize, corruption_detected);
  *maxSymbolValuePtr = symbol - 1;
  return (bits.bitPosition() + 7) >> 3;
}

size_t HUF_readStats(uint8_t* huffWeight, size_t hwSize, uint32_t* rankStats,
                     uint32_t* nbSymbolsPtr, uint32_t* tableLogPtr, const void* src,
                     size_t srcSize) {
  ZSTD_RETURN_ERROR_IF(srcSize == 0, srcSize_wrong);
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  const size_t headerByte = ip[0];
  size_t headerSize;
  size_t nbWeights;
  if (headerByte >= 128) {
    // Direct form: 4-bit weights, the high nibble first.
    nbWeights = headerByte - 127;
    headerSize = 1 + (nbWeights + 1) / 2;
    ZSTD_RETURN_ERROR_IF(headerSize > srcSize, srcSize_wrong);
    ZSTD_RETURN_ERROR_IF(nbWeights >= hwSize, corruption_detected);
    for (size_t n = 0; n < nbWeights; n += 2) {
      const uint8_t byte = ip[1 + n / 2];
      huffWeight[n] = byte >> 4;
      if (n + 1 < nbWeights) {
        huffWeight[n + 1] = byte & 15;
      }
    }
  } else {
    // FSE-compressed weights; the last slot stays free for the implied weight.
    headerSize = 1 + headerByte;
    ZSTD_RETURN_ERROR_IF(headerSize > srcSize, srcSize_wrong);
    FSE_DTable table[FSE_DTABLE_SIZE_U32(6)];
    nbWeights = FSE_decompress_wksp(huffWeight, hwSize - 1, ip + 1, headerByte, table, 6);
    ZSTD_FORWARD_IF_ERROR(nbWeights);
  }

  memset(rankStats, 0, (HUF_TABLELOG_MAX + 1) * sizeof(*rankStats));
  uint32_t weightTotal = 0;
  for (size_t n = 0; n < nbWeights; ++n) {
    const unsigned w = huffWeight[n];
    ZSTD_RETURN_ERROR_IF(w >= HUF_TABLELOG_MAX, corruption_detected);
    ++rankStats[w];
    weightTotal += (1u << w) >> 1;
  }
  ZSTD_RETURN_ERROR_IF(weightTotal == 0, corruption_detected);

  // The implied last weight completes the total to a power of two.
  const uint32_t tableLog = ZSTD_highbit32(weightTotal) + 1;
  ZSTD_RETURN_ERROR_IF(tableLog > HUF_TABLELOG_MAX, corruption_detected);
  const uint32_t rest = (1u << tableLog) - weightTotal;
  ZSTD_RETURN_ERROR_IF((rest & (rest - 1)) != 0, corruption_detected);
  const uint32_t lastWeight = ZSTD_highbit32(rest) + 1;
  huffWeight[nbWeights] = static_cast<uint8_t>(lastWeight);
  ++rankStats[lastWeight];

  // A complete prefix code has an even number, at least 2, of longest codes.
  ZSTD_RETURN_ERROR_IF(rankStats[1] < 2 || (rankStats[1] & 1) != 0, corruption_detected);

  *nbSymbolsPtr = static_cast<uint32_t>(nbWeights + 1);
  *tableLogPtr = tableLog;
  return headerSize;
}

unsigned FSE_versionNumber(void) { return 900; }

unsigned FSE_isError(size_t code) { return ERR_isError(code); }

const char* FSE_getErrorName(size_t code) { return ERR_getErrorName(code); }

unsigned HUF_isError(size_t code) { return ERR_isError(code); }

const char* HUF_getErrorName(size_t code) { return ERR_getErrorName(code); }
