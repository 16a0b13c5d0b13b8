#pragma once

// CRC-32C of the bytes held by an IOBuf chain.

#include <cstdint>

namespace corval {

class IOBuf;

// Returns the CRC-32C register (corval/hash/Checksum.h conventions: start
// 0xFFFFFFFF, no final inversion) over the bytes of the chain headed by
// `chain`, skipping its first `offset` bytes. The result does not depend on
// how the bytes are split across elements; an offset at or beyond the chain's
// length yields 0xFFFFFFFF. The chain is only read.
uint32_t iobufChainCrc(const IOBuf& chain, uint64_t offset = 0);

}  // namespace corval
