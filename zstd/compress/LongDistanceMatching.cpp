#include "zstd/compress/LongDistanceMatching.h"

#include <algorithm>

#include "zstd/common/Errors.h"
#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/HashTableFill.h"
#include "zstd/compress/MatchCount.h"

namespace {

// Sequences are generated over chunks of at most this many bytes.
constexpr size_t kChunkSize = size_t{1} << 20;
// Added to every byte by the rolling hash, so that zero bytes count.
constexpr uint64_t kHashCharOffset = 10;
// The fast tables lag the input by at most this much before a literal run.
constexpr uint32_t kTableLagLimit = 1024;
constexpr uint32_t kTableLagKept = 512;

constexpr uint32_t kDefaultBucketSizeLog = 3;
constexpr uint32_t kDefaultMinMatchLength = 64;
constexpr uint32_t kMinHashLog = 6;
// The default table has one entry per 2^7 bytes of window.
constexpr uint32_t kHashLogBelowWindow = 7;

}  // namespace

void ZSTD_ldm_adjustParameters(ldmParams_t* params, const ZSTD_compressionParameters* cParams) {
  params->windowLog = cParams->windowLog;
  if (params->bucketSizeLog == 0) params->bucketSizeLog = kDefaultBucketSizeLog;
  if (params->minMatchLength == 0) params->minMatchLength = kDefaultMinMatchLength;
  if (cParams->strategy >= ZSTD_btopt && params->minMatchLength < cParams->targetLength) {
    params->minMatchLength = cParams->targetLength;
  }
  if (params->hashLog == 0) {
    params->hashLog = params->windowLog > kMinHashLog + kHashLogBelowWindow
                          ? params->windowLog - kHashLogBelowWindow
                          : kMinHashLog;
  }
  if (params->hashRateLog == 0) {
    params->hashRateLog =
        params->windowLog < params->hashLog ? 0 : params->windowLog - params->hashLog;
  }
  if (params->bucketSizeLog > params->hashLog) params->bucketSizeLog = params->hashLog;
}

size_t ZSTD_ldm_getTableSize(const ldmParams_t& params) {
  if (!params.enableLdm) return 0;
  const uint32_t bucketLog =
      params.bucketSizeLog < params.hashLog ? params.bucketSizeLog : params.hashLog;
  return sizeof(ldmEntry_t) * (size_t{1} << params.hashLog) +
         (size_t{1} << (params.hashLog - bucketLog));
}

size_t ZSTD_ldm_getMaxNbSeq(const ldmParams_t& params, size_t maxChunkSize) {
  return params.enableLdm ? maxChunkSize / params.minMatchLength : 0;
}

uint64_t ZSTD_ldm_hashPower(uint32_t minMatchLength) {
  uint64_t power = 1;
  for (uint32_t i = 1; i < minMatchLength; ++i) power *= ZSTD_LDM_HASH_PRIME;
  return power;
}

namespace {

uint64_t hashBytes(const uint8_t* p, uint32_t length) {
  uint64_t h = 0;
  for (uint32_t i = 0; i < length; ++i) h = h * ZSTD_LDM_HASH_PRIME + p[i] + kHashCharOffset;
  return h;
}

// The hash of the window one byte further on: `out` leaves, `in` enters.
uint64_t rollHash(uint64_t h, uint8_t out, uint8_t in, uint64_t hashPower) {
  h -= (out + kHashCharOffset) * hashPower;
  return h * ZSTD_LDM_HASH_PRIME + in + kHashCharOffset;
}

// Where a hash lands: hBits of bucket number, the 32 bits below as checksum,
// and the tag below those (all ones for about one position in 2^hashRateLog).
struct HashKey {
  uint32_t bucket;
  uint32_t checksum;
  bool tagged;
};

HashKey keyOf(uint64_t h, uint32_t hBits, uint32_t hashRateLog) {
  HashKey k;
  k.bucket = hBits == 0 ? 0 : static_cast<uint32_t>(h >> (64 - hBits));
  k.checksum = static_cast<uint32_t>(h >> (32 - hBits));
  const uint64_t tagMask = (uint64_t{1} << hashRateLog) - 1;
  const uint64_t tag = 32 - hBits < hashRateLog ? h : h >> (32 - hBits - hashRateLog);
  k.tagged = (tag & tagMask) == tagMask;
  return k;
}

ldmEntry_t* bucketOf(const ldmState_t* ldms, uint32_t bucket, uint32_t bucketSizeLog) {
  return ldms->hashTable + (size_t{bucket} << bucketSizeLog);
}

// The bucket keeps its most recent entries, the oldest overwritten first.
void insertEntry(ldmState_t* ldms, const HashKey& key, uint32_t index, const ldmParams_t& params) {
  uint8_t* const next = ldms->bucketOffsets + key.bucket;
  bucketOf(ldms, key.bucket, params.bucketSizeLog)[*next] = ldmEntry_t{index, key.checksum};
  *next = static_cast<uint8_t>((*next + 1u) & ((1u << params.bucketSizeLog) - 1));
}

// Equal bytes before ip and match, down to anchor and matchStart.
size_t countBackwards(const uint8_t* ip, const uint8_t* anchor, const uint8_t* match,
                      const uint8_t* matchStart) {
  size_t n = 0;
  while (ip > anchor && match > matchStart && ip[-1] == match[-1]) {
    --ip;
    --match;
    ++n;
  }
  return n;
}

// The matches of one chunk [src, src + srcSize) into the store. Returns the
// trailing literal count, or error 70 when the store fills up.
size_t generateChunk(ldmState_t* ldms, rawSeqStore_t* store, const ldmParams_t& params,
                     const uint8_t* src, size_t srcSize) {
  const uint32_t minMatch = params.minMatchLength;
  const uint32_t hBits = params.hashLog - params.bucketSizeLog;
  const uint32_t entries = 1u << params.bucketSizeLog;
  const ZSTD_window_t& w = ldms->window;
  const bool extDict = ZSTD_window_hasExtDict(w);
  const uint32_t lowestIndex = extDict ? w.lowLimit : w.dictLimit;
  const uint8_t* const dictStart = ZSTD_window_at(w.dictBase, w.lowLimit);
  const uint8_t* const dictEnd = ZSTD_window_at(w.dictBase, w.dictLimit);
  const uint8_t* const prefixStart = ZSTD_window_at(w.base, w.dictLimit);
  const uint8_t* const iend = src + srcSize;
  const size_t tail = std::max<size_t>(minMatch, 8);
  if (srcSize < tail) return srcSize;
  const uint8_t* const ilimit = iend - tail;

  const uint8_t* anchor = src;
  const uint8_t* lastHashed = nullptr;
  uint64_t hash = 0;
  for (const uint8_t* ip = src; ip <= ilimit;) {
    const uint32_t current = static_cast<uint32_t>(ZSTD_window_indexOf(w.base, ip));
    hash = ip == src ? hashBytes(ip, minMatch)
                     : rollHash(hash, lastHashed[0], lastHashed[minMatch], ldms->hashPower);
    lastHashed = ip;
    const HashKey key = keyOf(hash, hBits, params.hashRateLog);
    if (!key.tagged) {
      ++ip;
      continue;
    }
    const ldmEntry_t* best = nullptr;
    size_t bestForward = 0;
    size_t bestBackward = 0;
    const ldmEntry_t* const bucket = bucketOf(ldms, key.bucket, params.bucketSizeLog);
    for (const ldmEntry_t* e = bucket; e < bucket + entries; ++e) {
      if (e->checksum != key.checksum || e->offset <= lowestIndex) continue;
      const bool inOlder = extDict && e->offset < w.dictLimit;
      const uint8_t* const match = ZSTD_window_at(inOlder ? w.dictBase : w.base, e->offset);
      const size_t forward = inOlder
                                 ? ZSTD_countMatch2Segments(ip, match, iend, dictEnd, prefixStart)
                                 : ZSTD_countMatch(ip, match, iend);
      if (forward < minMatch) continue;
      const size_t backward = countBackwards(ip, anchor, match, inOlder ? dictStart : prefixStart);
      if (forward + backward > bestForward + bestBackward) {
        best = e;
        bestForward = forward;
        bestBackward = backward;
      }
    }
    if (best == nullptr) {
      insertEntry(ldms, key, current, params);
      ++ip;
      continue;
    }
    ZSTD_RETURN_ERROR_IF(store->size == store->capacity, dstSize_tooSmall);
    const uint8_t* const matchStart = ip - bestBackward;
    const size_t matchLength = bestForward + bestBackward;
    store->seq[store->size++] =
        rawSeq{current - best->offset, static_cast<uint32_t>(matchStart - anchor),
               static_cast<uint32_t>(matchLength)};
    insertEntry(ldms, key, current, params);
    const uint8_t* const matchEnd = matchStart + matchLength;
    if (matchEnd <= ilimit) {
      // Enter the positions the match covers, so later repeats find them.
      for (const uint8_t* p = ip + 1; p < matchEnd; ++p) {
        hash = rollHash(hash, p[-1], p[minMatch - 1], ldms->hashPower);
        const HashKey k = keyOf(hash, hBits, params.hashRateLog);
        if (k.tagged) {
          insertEntry(ldms, k, static_cast<uint32_t>(ZSTD_window_indexOf(w.base, p)), params);
        }
      }
      lastHashed = matchEnd - 1;
    }
    ip = matchEnd;
    anchor = matchEnd;
  }
  return static_cast<size_t>(iend - anchor);
}

// Rebases the long-distance window and table before the chunk ending at
// chunkEnd passes the index limit.
void correctOverflow(ldmState_t* ldms, const ldmParams_t& params, const uint8_t* chunkStart,
                     const uint8_t* chunkEnd) {
  if (!ZSTD_window_needOverflowCorrection(ldms->window, chunkEnd)) return;
  const uint32_t correction =
      ZSTD_window_correctOverflow(&ldms->window, 0, 1u << params.windowLog, chunkStart);
  const size_t size = size_t{1} << params.hashLog;
  for (size_t i = 0; i < size; ++i) {
    uint32_t& offset = ldms->hashTable[i].offset;
    offset = offset < correction ? 0 : offset - correction;
  }
}

// Moves the window's low end up to the lowest index the chunk's last
// position may reach, so that no position of the chunk reaches beyond the
// window.
void enforceMaxDist(ZSTD_window_t* w, const uint8_t* chunkEnd, unsigned windowLog) {
  const uint32_t endIndex = static_cast<uint32_t>(ZSTD_window_indexOf(w->base, chunkEnd));
  w->lowLimit = ZSTD_window_lowestInReach(*w, windowLog, 0, endIndex - 1);
  if (w->dictLimit < w->lowLimit) w->dictLimit = w->lowLimit;
}

// The next raw sequence cut to the `remaining` bytes of the block: a match
// crossing the block end keeps its part in the block when that is at least
// minMatch long; offset 0 means only literals are left.
rawSeq nextSequence(rawSeqStore_t* store, size_t remaining, uint32_t minMatch) {
  rawSeq sequence = store->seq[store->pos];
  if (remaining >= size_t{sequence.litLength} + sequence.matchLength) {
    ++store->pos;
    return sequence;
  }
  if (remaining <= sequence.litLength) {
    sequence.offset = 0;
  } else {
    sequence.matchLength = static_cast<uint32_t>(remaining - sequence.litLength);
    if (sequence.matchLength < minMatch) sequence.offset = 0;
  }
  ZSTD_ldm_skipSequences(store, remaining, minMatch);
  return sequence;
}

// Before a literal run: the fast tables catch up with the position, at most
// kTableLagLimit behind.
void catchUpTables(ZSTD_matchState_t* ms, const uint8_t* ip) {
  const uint32_t current = static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, ip));
  if (current > ms->nextToUpdate + kTableLagLimit) {
    ms->nextToUpdate =
        current - std::min(kTableLagKept, current - ms->nextToUpdate - kTableLagLimit);
  }
  if (ms->cParams.strategy == ZSTD_fast) {
    ZSTD_fillHashTable(ms, ip, ZSTD_fillFast);
  } else if (ms->cParams.strategy == ZSTD_dfast) {
    ZSTD_fillDoubleHashTable(ms, ip, ZSTD_fillFast);
  }
}

}  // namespace

size_t ZSTD_ldm_generateSequences(ldmState_t* ldms, rawSeqStore_t* sequences,
                                  const ldmParams_t* params, const void* src, size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + srcSize;
  size_t leftover = 0;
  for (const uint8_t* chunkStart = istart;
       chunkStart < iend && sequences->size < sequences->capacity;) {
    const size_t chunkSize = std::min(static_cast<size_t>(iend - chunkStart), kChunkSize);
    const uint8_t* const chunkEnd = chunkStart + chunkSize;
    const size_t before = sequences->size;
    correctOverflow(ldms, *params, chunkStart, chunkEnd);
    enforceMaxDist(&ldms->window, chunkEnd, params->windowLog);
    const size_t trailing = generateChunk(ldms, sequences, *params, chunkStart, chunkSize);
    ZSTD_FORWARD_IF_ERROR(trailing);
    if (sequences->size > before) {
      sequences->seq[before].litLength += static_cast<uint32_t>(leftover);
      leftover = trailing;
    } else {
      leftover += chunkSize;
    }
    chunkStart = chunkEnd;
  }
  return 0;
}

void ZSTD_ldm_skipSequences(rawSeqStore_t* rawSeqStore, size_t srcSize, uint32_t minMatch) {
  while (srcSize > 0 && rawSeqStore->pos < rawSeqStore->size) {
    rawSeq* const seq = rawSeqStore->seq + rawSeqStore->pos;
    if (srcSize <= seq->litLength) {
      seq->litLength -= static_cast<uint32_t>(srcSize);
      return;
    }
    srcSize -= seq->litLength;
    seq->litLength = 0;
    if (srcSize < seq->matchLength) {
      seq->matchLength -= static_cast<uint32_t>(srcSize);
      if (seq->matchLength < minMatch) {
        // Too short to emit: its rest becomes literals of the next one.
        if (rawSeqStore->pos + 1 < rawSeqStore->size) seq[1].litLength += seq->matchLength;
        ++rawSeqStore->pos;
      }
      return;
    }
    srcSize -= seq->matchLength;
    seq->matchLength = 0;
    ++rawSeqStore->pos;
  }
}

size_t ZSTD_ldm_blockCompress(rawSeqStore_t* rawSeqStore, ZSTD_matchState_t* ms,
                              seqStore_t* seqStore, uint32_t rep[ZSTD_REP_NUM], const void* src,
                              size_t srcSize) {
  const uint32_t minMatch = ms->cParams.minMatch;
  const ZSTD_blockCompressor compressor =
      ZSTD_selectBlockCompressor(ms->cParams.strategy, ZSTD_matchState_dictMode(ms));
  const uint8_t* const iend = static_cast<const uint8_t*>(src) + srcSize;
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  while (rawSeqStore->pos < rawSeqStore->size && ip < iend) {
    const rawSeq sequence = nextSequence(rawSeqStore, static_cast<size_t>(iend - ip), minMatch);
    if (sequence.offset == 0) break;
    catchUpTables(ms, ip);
    const size_t lastLiterals = compressor(ms, seqStore, rep, ip, sequence.litLength);
    ip += sequence.litLength;
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = sequence.offset;
    ZSTD_storeSequence(seqStore, lastLiterals, ip - lastLiterals, iend,
                       sequence.offset + ZSTD_REP_MOVE, sequence.matchLength - ZSTD_MINMATCH);
    ip += sequence.matchLength;
  }
  catchUpTables(ms, ip);
  return compressor(ms, seqStore, rep, ip, static_cast<size_t>(iend - ip));
}
