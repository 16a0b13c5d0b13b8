/*
 * Reads dictionaries and attaches them to a decompression context, either for a single frame or
 * until replaced. A dictionary is plain content, used as history alone, or a formatted one that
 * also carries entropy tables and three repeat offsets in front of its content. ZSTD_loadDEntropy
 * parses the formatted kind, both for a reusable dictionary object and directly into a context.
 * The load and reference functions store an object in the context together with a use count;
 * ZSTD_getDDict hands it out by that count, and the ZSTD_decompressBegin variants turn a
 * dictionary into starting history and tables. Bytes taken by reference, and objects the caller
 * owns, must outlive their use.
 */
#include "zstd/decompress/DecompressionDictionary.h"

#include <cstring>

#include "zstd/common/Allocation.h"
#include "zstd/common/EntropyCommon.h"
#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

// Holds a dictionary in digested form, so that its tables are built once and frames can point at
// them. dictContent covers the whole dictionary, header included; the part usable as history
// starts historyOffset bytes in.
struct ZSTD_DDict_s {
  void* dictBuffer;         // own copy, or null when referring to the caller's bytes
  const void* dictContent;  // the dictionary bytes
  size_t dictSize;
  ZSTD_entropyDTables_t entropy;
  uint32_t dictID;          // 0 for plain content
  uint32_t entropyPresent;  // entropy holds tables read from the dictionary
  size_t historyOffset;     // start of the content within dictContent
  ZSTD_customMem cMem;
};

namespace {

// Magic and dictionary id in front of the entropy section.
constexpr size_t kDictHeaderSize = 8;
// Three offsets of 4 bytes each.
constexpr size_t kRepeatOffsetsSize = 12;

// Asks for 8 bytes, not just the 4 of the magic, so that callers may read the dictionary id right
// after a true result.
bool hasDictionaryMagic(const void* dict, size_t dictSize) {
  return dict != nullptr && dictSize >= kDictHeaderSize &&
         MEM_readLE32(dict) == ZSTD_MAGIC_DICTIONARY;
}

// Reads one FSE table description of the entropy section into `table`.
size_t loadSequenceTable(ZSTD_seqSymbol* table, unsigned maxSymbol, unsigned maxLog,
                         const uint32_t* baseValue, const uint32_t* nbAdditionalBits,
                         const uint8_t* src, size_t srcSize) {
  short counts[MaxSeq + 1];
  // Goes in as the largest symbol allowed and comes back as the largest one described.
  unsigned maxSymbolValue = maxSymbol;
  unsigned tableLog = 0;
  const size_t headerSize = FSE_readNCount(counts, &maxSymbolValue, &tableLog, src, srcSize);
  // The table has cells for maxLog at most, so a larger tableLog would make the build below write
  // past its end.
  ZSTD_RETURN_ERROR_IF(ERR_isError(headerSize) || tableLog > maxLog, dictionary_corrupted);
  ZSTD_buildFSETable(table, counts, maxSymbolValue, baseValue, nbAdditionalBits, tableLog);
  return headerSize;
}

// Makes [content, content + size) the current history segment of dctx.
void insertContent(ZSTD_DCtx* dctx, const void* content, size_t size) {
  // Moves the history as ZSTD_checkContinuity does, but also places the end behind the content.
  // Right after ZSTD_decompressBegin the old segment is empty, so virtualStart equals content.
  const uintptr_t segmentLength = reinterpret_cast<uintptr_t>(dctx->previousDstEnd) -
                                  reinterpret_cast<uintptr_t>(dctx->prefixStart);
  dctx->dictEnd = dctx->previousDstEnd;
  dctx->virtualStart =
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(content) - segmentLength);
  dctx->prefixStart = content;
  dctx->previousDstEnd = static_cast<const char*>(content) + size;
}

// Reads the bytes of a new object: plain content, or a formatted dictionary
// whose tables go into the object. 0, error 32 when a formatted dictionary
// is required and the bytes are none, or error 30 when its tables do not read.
size_t loadEntropyOf(ZSTD_DDict* ddict, ZSTD_dictContentType_e contentType) {
  // Raw content is never inspected, even if it happens to begin with the dictionary magic.
  if (contentType == ZSTD_dct_rawContent) return 0;
  if (!hasDictionaryMagic(ddict->dictContent, ddict->dictSize)) {
    // With automatic detection, bytes without the magic are accepted as plain content instead.
    ZSTD_RETURN_ERROR_IF(contentType == ZSTD_dct_fullDict, dictionary_wrong);
    return 0;
  }
  ddict->dictID = MEM_readLE32(static_cast<const uint8_t*>(ddict->dictContent) + 4);
  const size_t entropySize =
      ZSTD_loadDEntropy(&ddict->entropy, ddict->dictContent, ddict->dictSize);
  ZSTD_FORWARD_IF_ERROR(entropySize);
  ddict->entropyPresent = 1;
  // The size counts from the start of the dictionary. If the tables and offsets end at byte 150 of
  // 1000, the history is the last 850 bytes.
  ddict->historyOffset = entropySize;
  return 0;
}

// Fills a record placed at `ddict` whose bytes are already in place; 0 or
// the error of loadEntropyOf.
size_t initDDict(ZSTD_DDict* ddict, void* dictBuffer, const void* content, size_t dictSize,
                 ZSTD_dictContentType_e contentType, ZSTD_customMem cMem) {
  // The buffer and allocator are stored before the tables are read, so that ZSTD_freeDDict can
  // clean up if reading fails.
  ddict->dictBuffer = dictBuffer;
  ddict->dictContent = content;
  ddict->dictSize = content == nullptr ? 0 : dictSize;
  HUF_initDTable(ddict->entropy.hufTable, HufLog);
  ddict->dictID = 0;
  ddict->entropyPresent = 0;
  ddict->historyOffset = 0;
  ddict->cMem = cMem;
  return loadEntropyOf(ddict, contentType);
}

}  // namespace

// Reads the Huffman table, then the offset, match length and literal length tables, then the
// repeat offsets. Each part starts where the one before ended, so the order is fixed by the format
// and differs from the order of the struct's fields. Returns the offset at which the content
// starts. On an error the tables may be partly overwritten and must not be used.
size_t ZSTD_loadDEntropy(ZSTD_entropyDTables_t* entropy, const void* dict, size_t dictSize) {
  ZSTD_RETURN_ERROR_IF(dictSize <= kDictHeaderSize, dictionary_corrupted);
  const uint8_t* const start = static_cast<const uint8_t*>(dict);
  const uint8_t* const end = start + dictSize;
  const uint8_t* p = start + kDictHeaderSize;

  // The three sequence tables lie together and are not filled yet: they are
  // the Huffman reader's scratch space.
  static_assert(offsetof(ZSTD_entropyDTables_t, OFTable) ==
                    offsetof(ZSTD_entropyDTables_t, LLTable) + sizeof(entropy->LLTable) &&
                offsetof(ZSTD_entropyDTables_t, MLTable) ==
                    offsetof(ZSTD_entropyDTables_t, OFTable) + sizeof(entropy->OFTable));
  constexpr size_t kScratchSize =
      sizeof(entropy->LLTable) + sizeof(entropy->OFTable) + sizeof(entropy->MLTable);
  static_assert(kScratchSize >= HUF_READ_DTABLE_X2_WKSP_SIZE);
  // Records the table's capacity in its header, which the reader needs in order to refuse a
  // description that is too large.
  HUF_initDTable(entropy->hufTable, HufLog);
  // Must precede the sequence tables, whose memory it uses as scratch and leaves with leftover
  // data.
  const size_t hufSize = HUF_readDTableX2_wksp(entropy->hufTable, p, static_cast<size_t>(end - p),
                                               entropy->LLTable, kScratchSize);
  ZSTD_RETURN_ERROR_IF(ERR_isError(hufSize), dictionary_corrupted);
  p += hufSize;

  size_t size = loadSequenceTable(entropy->OFTable, MaxOff, OffFSELog, OF_base, OF_bits, p,
                                  static_cast<size_t>(end - p));
  ZSTD_FORWARD_IF_ERROR(size);
  p += size;
  size = loadSequenceTable(entropy->MLTable, MaxML, MLFSELog, ML_base, ML_bits, p,
                           static_cast<size_t>(end - p));
  ZSTD_FORWARD_IF_ERROR(size);
  p += size;
  size = loadSequenceTable(entropy->LLTable, MaxLL, LLFSELog, LL_base, LL_bits, p,
                           static_cast<size_t>(end - p));
  ZSTD_FORWARD_IF_ERROR(size);
  p += size;

  ZSTD_RETURN_ERROR_IF(static_cast<size_t>(end - p) < kRepeatOffsetsSize, dictionary_corrupted);
  // Computed before the loop moves p, so all three offsets are checked against the same content
  // size.
  const size_t contentSize = static_cast<size_t>(end - p) - kRepeatOffsetsSize;
  for (int i = 0; i < 3; ++i) {
    const uint32_t rep = MEM_readLE32(p);
    p += 4;
    // An offset must land inside the content. With 112 bytes left the content is 100 bytes, so 100
    // is accepted while 0 and 101 are refused.
    ZSTD_RETURN_ERROR_IF(rep == 0 || rep > contentSize, dictionary_corrupted);
    entropy->rep[i] = rep;
  }
  return static_cast<size_t>(p - start);
}

namespace {

// A new object on the heap, or null with *error telling why: error 64
// without memory (or with a half-set allocator record), else what reading
// the bytes refused.
ZSTD_DDict* createDDict(const void* dict, size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod,
                        ZSTD_dictContentType_e dictContentType, ZSTD_customMem customMem,
                        size_t* error) {
  *error = ZSTD_ERROR(memory_allocation);
  if (!ZSTD_customMemIsValid(customMem)) return nullptr;
  auto* ddict = static_cast<ZSTD_DDict*>(ZSTD_malloc(sizeof(ZSTD_DDict), customMem));
  if (ddict == nullptr) return nullptr;
  void* copy = nullptr;
  const void* content = dict;
  // An empty or null dictionary needs no copy, which also avoids a zero-sized allocation.
  if (dictLoadMethod == ZSTD_dlm_byCopy && dict != nullptr && dictSize != 0) {
    copy = ZSTD_malloc(dictSize, customMem);
    if (copy == nullptr) {
      ZSTD_free(ddict, customMem);
      return nullptr;
    }
    std::memcpy(copy, dict, dictSize);
    content = copy;
  }
  *error = initDDict(ddict, copy, content, dictSize, dictContentType, customMem);
  // The record already knows its copy and allocator here, so one call releases both.
  if (ERR_isError(*error)) {
    ZSTD_freeDDict(ddict);
    return nullptr;
  }
  return ddict;
}

}  // namespace

ZSTD_DDict* ZSTD_createDDict_advanced(const void* dict, size_t dictSize,
                                      ZSTD_dictLoadMethod_e dictLoadMethod,
                                      ZSTD_dictContentType_e dictContentType,
                                      ZSTD_customMem customMem) {
  // The reason for a failure is dropped; the caller sees null alike for lack of memory and for a
  // dictionary that does not read.
  size_t error = 0;
  return createDDict(dict, dictSize, dictLoadMethod, dictContentType, customMem, &error);
}

// Copies the bytes, so the caller may release them as soon as this returns.
ZSTD_DDict* ZSTD_createDDict(const void* dict, size_t dictSize) {
  return ZSTD_createDDict_advanced(dict, dictSize, ZSTD_dlm_byCopy, ZSTD_dct_auto,
                                   ZSTD_defaultCMem);
}

// The object keeps pointing at dict, which must stay valid and unchanged for as long as the object
// is used.
ZSTD_DDict* ZSTD_createDDict_byReference(const void* dict, size_t dictSize) {
  return ZSTD_createDDict_advanced(dict, dictSize, ZSTD_dlm_byRef, ZSTD_dct_auto, ZSTD_defaultCMem);
}

// Builds the object in the caller's buffer, with any copy of the bytes right behind the record.
// The object must not go to ZSTD_freeDDict, which would pass the caller's buffer to the allocator.
const ZSTD_DDict* ZSTD_initStaticDDict(void* sBuffer, size_t sBufferSize, const void* dict,
                                       size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod,
                                       ZSTD_dictContentType_e dictContentType) {
  if (sBuffer == nullptr || (reinterpret_cast<uintptr_t>(sBuffer) & 7) != 0) return nullptr;
  // A null dictionary is sized as a reference, since there is nothing to copy.
  const bool byCopy = dictLoadMethod == ZSTD_dlm_byCopy && dict != nullptr;
  if (sBufferSize < ZSTD_estimateDDictSize(dictSize, byCopy ? ZSTD_dlm_byCopy : ZSTD_dlm_byRef))
    return nullptr;
  auto* ddict = static_cast<ZSTD_DDict*>(sBuffer);
  const void* content = dict;
  if (byCopy && dictSize != 0) {
    void* copy = ddict + 1;
    std::memcpy(copy, dict, dictSize);
    content = copy;
  }
  // dictBuffer is null even when the bytes were copied, because the copy is part of sBuffer and
  // not an allocation of its own.
  if (ERR_isError(initDDict(ddict, nullptr, content, dictSize, dictContentType, ZSTD_defaultCMem)))
    return nullptr;
  return ddict;
}

size_t ZSTD_freeDDict(ZSTD_DDict* ddict) {
  if (ddict == nullptr) return 0;
  // Copied out because the record that holds it is the last thing freed.
  const ZSTD_customMem cMem = ddict->cMem;
  ZSTD_free(ddict->dictBuffer, cMem);
  ZSTD_free(ddict, cMem);
  return 0;
}

size_t ZSTD_estimateDDictSize(size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod) {
  return sizeof(ZSTD_DDict) + (dictLoadMethod == ZSTD_dlm_byRef ? 0 : dictSize);
}

size_t ZSTD_sizeof_DDict(const ZSTD_DDict* ddict) {
  if (ddict == nullptr) return 0;
  // Bytes that are merely referred to belong to the caller and are not counted.
  return sizeof(*ddict) + (ddict->dictBuffer != nullptr ? ddict->dictSize : 0);
}

const void* ZSTD_DDict_dictContent(const ZSTD_DDict* ddict) { return ddict->dictContent; }

size_t ZSTD_DDict_dictSize(const ZSTD_DDict* ddict) { return ddict->dictSize; }

unsigned ZSTD_getDictID_fromDict(const void* dict, size_t dictSize) {
  if (!hasDictionaryMagic(dict, dictSize)) return 0;
  return MEM_readLE32(static_cast<const uint8_t*>(dict) + 4);
}

unsigned ZSTD_getDictID_fromDDict(const ZSTD_DDict* ddict) {
  if (ddict == nullptr) return 0;
  return ZSTD_getDictID_fromDict(ddict->dictContent, ddict->dictSize);
}

// Starts a frame with the tables read straight into the context, so they are parsed again on every
// call; a dictionary object avoids that cost. The content itself is not copied and must stay
// readable while the frame is decoded.
size_t ZSTD_decompressBegin_usingDict(ZSTD_DCtx* dctx, const void* dict, size_t dictSize) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_decompressBegin(dctx));
  if (dict == nullptr || dictSize == 0) return 0;
  const uint8_t* content = static_cast<const uint8_t*>(dict);
  size_t contentSize = dictSize;
  if (hasDictionaryMagic(dict, dictSize)) {
    dctx->dictID = MEM_readLE32(content + 4);
    // ZSTD_decompressBegin has pointed the tables in force at dctx->entropy, so filling it is
    // enough. The repeat offsets there replace the default 1, 4, 8.
    const size_t entropySize = ZSTD_loadDEntropy(&dctx->entropy, dict, dictSize);
    ZSTD_RETURN_ERROR_IF(ERR_isError(entropySize), dictionary_corrupted);
    dctx->litEntropy = 1;
    dctx->fseEntropy = 1;
    content += entropySize;
    contentSize -= entropySize;
  }
  // For a formatted dictionary the header and tables are skipped, so back-references reach the
  // content alone.
  insertContent(dctx, content, contentSize);
  return 0;
}

size_t ZSTD_decompressBegin_usingDDict(ZSTD_DCtx* dctx, const ZSTD_DDict* ddict) {
  if (ddict != nullptr) {
    const char* const dictEnd = static_cast<const char*>(ddict->dictContent) + ddict->dictSize;
    // Must run before ZSTD_decompressBegin clears dictEnd. If the previous frame used this
    // dictionary and wrote its output as one segment, dictEnd still marks the dictionary's end and
    // it counts as warm.
    dctx->ddictIsCold = dctx->dictEnd != dictEnd;
  }
  ZSTD_FORWARD_IF_ERROR(ZSTD_decompressBegin(dctx));
  if (ddict == nullptr) return 0;
  const char* const bytes = static_cast<const char*>(ddict->dictContent);
  dctx->dictID = ddict->dictID;
  // The dictionary becomes the current segment, with nothing older before it. When output starts
  // elsewhere, ZSTD_checkContinuity turns it into the previous segment.
  dctx->prefixStart = bytes + ddict->historyOffset;
  dctx->virtualStart = dctx->prefixStart;
  dctx->dictEnd = bytes + ddict->dictSize;
  dctx->previousDstEnd = dctx->dictEnd;
  if (ddict->entropyPresent) {
    dctx->litEntropy = 1;
    dctx->fseEntropy = 1;
    // The tables are used in place, which spares a copy but requires ddict to outlive the frame.
    dctx->LLTptr = ddict->entropy.LLTable;
    dctx->MLTptr = ddict->entropy.MLTable;
    dctx->OFTptr = ddict->entropy.OFTable;
    dctx->HUFptr = ddict->entropy.hufTable;
    // Repeat offsets change during decoding, so the context needs its own copy and the shared
    // dictionary stays untouched.
    std::memcpy(dctx->entropy.rep, ddict->entropy.rep, sizeof(dctx->entropy.rep));
  } else {
    dctx->litEntropy = 0;
    dctx->fseEntropy = 0;
  }
  return 0;
}

// Frees just the object the context created; a caller's object is merely forgotten. Callers check
// the stream stage themselves.
void ZSTD_clearDict(ZSTD_DCtx* dctx) {
  ZSTD_freeDDict(dctx->ddictLocal);
  dctx->ddictLocal = nullptr;
  dctx->ddict = nullptr;
  dctx->dictUses = 0;
}

// Gives the dictionary for the next frame and counts its use, so it should be called once per
// frame.
const ZSTD_DDict* ZSTD_getDDict(ZSTD_DCtx* dctx) {
  switch (dctx->dictUses) {
    case -1:
      return dctx->ddict;
    case 1:
      // A single-use dictionary is marked as spent but not freed, because the frame about to start
      // still needs it. The next call reaches the default case and releases it.
      dctx->dictUses = 0;
      return dctx->ddict;
    default:
      ZSTD_clearDict(dctx);
      return nullptr;
  }
}

size_t ZSTD_DCtx_loadDictionary_advanced(ZSTD_DCtx* dctx, const void* dict, size_t dictSize,
                                         ZSTD_dictLoadMethod_e dictLoadMethod,
                                         ZSTD_dictContentType_e dictContentType) {
  ZSTD_RETURN_ERROR_IF(dctx->streamStage != 0, stage_wrong);
  // The old dictionary goes first, so it is gone even when the new one is refused. Null or empty
  // input is thus the way to unload a dictionary.
  ZSTD_clearDict(dctx);
  if (dict == nullptr || dictSize == 0) return 0;
  // A context in caller memory must not own heap memory: ZSTD_freeDCtx
  // refuses it and would leave the dictionary behind.
  ZSTD_RETURN_ERROR_IF(dctx->staticSize != 0, memory_allocation);
  // Bytes that do not read are refused as such, not as a lack of memory.
  size_t error = 0;
  ZSTD_DDict* const ddict =
      createDDict(dict, dictSize, dictLoadMethod, dictContentType, dctx->customMem, &error);
  if (ddict == nullptr) return error;
  dctx->ddictLocal = ddict;
  dctx->ddict = ddict;
  // Stays in use for every following frame until it is cleared or replaced.
  dctx->dictUses = -1;
  return 0;
}

size_t ZSTD_DCtx_loadDictionary(ZSTD_DCtx* dctx, const void* dict, size_t dictSize) {
  return ZSTD_DCtx_loadDictionary_advanced(dctx, dict, dictSize, ZSTD_dlm_byCopy, ZSTD_dct_auto);
}

size_t ZSTD_DCtx_loadDictionary_byReference(ZSTD_DCtx* dctx, const void* dict, size_t dictSize) {
  return ZSTD_DCtx_loadDictionary_advanced(dctx, dict, dictSize, ZSTD_dlm_byRef, ZSTD_dct_auto);
}

size_t ZSTD_DCtx_refPrefix_advanced(ZSTD_DCtx* dctx, const void* prefix, size_t prefixSize,
                                    ZSTD_dictContentType_e dictContentType) {
  ZSTD_FORWARD_IF_ERROR(
      ZSTD_DCtx_loadDictionary_advanced(dctx, prefix, prefixSize, ZSTD_dlm_byRef, dictContentType));
  // Overrides the -1 set by the load. With an empty prefix ddict is null, so the next frame simply
  // gets no dictionary.
  dctx->dictUses = 1;
  return 0;
}

size_t ZSTD_DCtx_refPrefix(ZSTD_DCtx* dctx, const void* prefix, size_t prefixSize) {
  // Raw content means that a prefix is taken as history byte for byte, even if it looks like a
  // formatted dictionary.
  return ZSTD_DCtx_refPrefix_advanced(dctx, prefix, prefixSize, ZSTD_dct_rawContent);
}

// Leaves ddictLocal null, so the context will not free the caller's object, which must outlive its
// use here. A null ddict returns to decoding without a dictionary.
size_t ZSTD_DCtx_refDDict(ZSTD_DCtx* dctx, const ZSTD_DDict* ddict) {
  ZSTD_RETURN_ERROR_IF(dctx->streamStage != 0, stage_wrong);
  ZSTD_clearDict(dctx);
  if (ddict != nullptr) {
    dctx->ddict = ddict;
    dctx->dictUses = -1;
  }
  return 0;
}
