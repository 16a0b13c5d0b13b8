/*
 * Walks the circular chain once, carrying one CRC register from element to element.
 */
#include "corval/io/IOBufChecksum.h"

#include "corval/hash/Checksum.h"
#include "corval/io/IOBuf.h"

namespace corval {

uint32_t iobufChainCrc(const IOBuf& chain, uint64_t offset) {
  uint32_t crc = 0xFFFFFFFF;
  const IOBuf* element = &chain;
  do {
    const uint64_t length = element->length();
    // Offset 15 over elements of 10 and 20 bytes starts at byte 5 of the second.
    if (offset >= length) {
      offset -= length;
    } else {
      crc = crc32c(element->data() + offset, length - offset, crc);
      offset = 0;
    }
    element = element->next();
  } while (element != &chain);
  return crc;
}

}  // namespace corval
