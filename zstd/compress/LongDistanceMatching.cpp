#include "zstd/compress/LongDistanceMatching.h"

namespace {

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
  const uint32_t bucketLog = params.bucketSizeLog < params.hashLog ? params.bucketSizeLog
                                                                   : params.hashLog;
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
