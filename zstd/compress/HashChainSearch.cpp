/*
 * Turns a hash length known only at run time and a dictionary mode into one of nine instances of
 * the search template, so that both are constants inside the chain walk. Each of the three search
 * entry points fixes the mode and passes through one shared length switch, while plain insertion
 * takes its hash length from the match state.
 */
#include "zstd/compress/HashChainSearch.h"

uint32_t ZSTD_insertAndFindFirstIndex(ZSTD_matchState_t* ms, const uint8_t* ip) {
  return ZSTD_insertAndFindFirstIndex_internal(ms, &ms->cParams, ip, ms->cParams.minMatch);
}

namespace {

template <ZSTD_dictMode_e kMode>
size_t findBestMatchOfLength(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                             size_t* offsetPtr, unsigned mls) {
  // The length is mapped before the switch, so 7 runs the 6-byte search and 3 lands in the
  // default.
  switch (ZSTD_hcSearchLength(mls)) {
    case 5:
      return ZSTD_HcFindBestMatch_fixed<5, kMode>(ms, ip, iLimit, offsetPtr);
    case 6:
      return ZSTD_HcFindBestMatch_fixed<6, kMode>(ms, ip, iLimit, offsetPtr);
    default:
      return ZSTD_HcFindBestMatch_fixed<4, kMode>(ms, ip, iLimit, offsetPtr);
  }
}

}  // namespace

size_t ZSTD_HcFindBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                            size_t* offsetPtr, unsigned mls) {
  return findBestMatchOfLength<ZSTD_noDict>(ms, ip, iLimit, offsetPtr, mls);
}

size_t ZSTD_HcFindBestMatch_extDict(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                                    size_t* offsetPtr, unsigned mls) {
  return findBestMatchOfLength<ZSTD_extDict>(ms, ip, iLimit, offsetPtr, mls);
}

size_t ZSTD_HcFindBestMatch_dictMatchState(ZSTD_matchState_t* ms, const uint8_t* ip,
                                           const uint8_t* iLimit, size_t* offsetPtr, unsigned mls) {
  return findBestMatchOfLength<ZSTD_dictMatchState>(ms, ip, iLimit, offsetPtr, mls);
}
