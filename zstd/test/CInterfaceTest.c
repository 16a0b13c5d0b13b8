// The library as a C program uses it: zstd.h compiled as C11, the library
// linked through its C names. Round trips of a real text through one-shot,
// streamed and dictionary calls, and the name of an error.
//
// Usage: zstd_c_interface_test SAMPLE_FILE. Prints each failed check and
// exits with 1 when any failed.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zstd/zstd.h"

static int failures = 0;

// Counts and reports a failed check; returns whether it held, so a caller
// can stop where later steps depend on it.
static int check(int ok, const char* what, int line) {
  if (!ok) {
    fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, line, what);
    ++failures;
  }
  return ok;
}
#define CHECK(cond) check((cond) != 0, #cond, __LINE__)

typedef struct {
  unsigned char* data;
  size_t size;
} Buffer;

static Buffer allocate(size_t size) {
  Buffer b = {malloc(size > 0 ? size : 1), size};
  if (b.data == NULL) {
    fprintf(stderr, "out of memory\n");
    exit(2);
  }
  return b;
}

static Buffer readFile(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "cannot open %s\n", path);
    exit(2);
  }
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  Buffer b = allocate(size > 0 ? (size_t)size : 0);
  const size_t got = fread(b.data, 1, b.size, f);
  fclose(f);
  if (size <= 0 || got != b.size) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  return b;
}

static int sameBytes(const unsigned char* a, size_t aSize, const unsigned char* b, size_t bSize) {
  return aSize == bSize && memcmp(a, b, aSize) == 0;
}

// A frame of the whole sample at `level`; its size is the buffer's size.
static Buffer compressOneShot(const Buffer* sample, int level) {
  Buffer frame = allocate(ZSTD_compressBound(sample->size));
  const size_t r = ZSTD_compress(frame.data, frame.size, sample->data, sample->size, level);
  frame.size = CHECK(!ZSTD_isError(r)) ? r : 0;
  return frame;
}

static void testOneShot(const Buffer* sample) {
  Buffer frame = compressOneShot(sample, ZSTD_CLEVEL_DEFAULT);
  CHECK(frame.size > 0 && frame.size < sample->size / 2);
  CHECK(ZSTD_getFrameContentSize(frame.data, frame.size) == sample->size);
  Buffer out = allocate(sample->size);
  const size_t r = ZSTD_decompress(out.data, out.size, frame.data, frame.size);
  CHECK(!ZSTD_isError(r) && sameBytes(out.data, r, sample->data, sample->size));
  free(out.data);
  free(frame.data);
}

// Small, odd step sizes so that every call takes or gives only part of a
// block: source bytes per step (taken by compression, given by decompression)
// and frame bytes per step (given by compression, taken by decompression).
enum { kSourceStep = 97, kFrameStep = 61 };

static size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

static Buffer compressStreamed(const Buffer* sample) {
  Buffer frame = allocate(ZSTD_compressBound(sample->size) + kFrameStep);
  size_t frameSize = 0;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  CHECK(cctx != NULL);
  CHECK(!ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 5)));
  CHECK(!ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1)));
  size_t consumed = 0;
  size_t remaining = 1;
  // Each step gives at most kSourceStep new bytes and room for kFrameStep; the last
  // input goes with ZSTD_e_end, which is repeated until the frame is complete.
  while (remaining != 0 && frameSize + kFrameStep <= frame.size) {
    const size_t inSize = smaller(kSourceStep, sample->size - consumed);
    const ZSTD_EndDirective op = consumed + inSize == sample->size ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in = {sample->data + consumed, inSize, 0};
    ZSTD_outBuffer out = {frame.data + frameSize, kFrameStep, 0};
    remaining = ZSTD_compressStream2(cctx, &out, &in, op);
    if (!CHECK(!ZSTD_isError(remaining)) || !CHECK(in.pos > 0 || out.pos > 0)) {
      break;
    }
    consumed += in.pos;
    frameSize += out.pos;
    if (op == ZSTD_e_continue) {
      remaining = 1;
    }
  }
  CHECK(remaining == 0 && consumed == sample->size);
  ZSTD_freeCCtx(cctx);
  frame.size = frameSize;
  return frame;
}

static Buffer decompressStreamed(const Buffer* frame, size_t capacity) {
  Buffer content = allocate(capacity);
  size_t contentSize = 0;
  ZSTD_DStream* dstream = ZSTD_createDStream();
  CHECK(dstream != NULL);
  CHECK(!ZSTD_isError(ZSTD_initDStream(dstream)));
  size_t consumed = 0;
  size_t hint = 1;
  // Ends with the frame complete (0), an error, or a step that moves nothing
  // (input used up, or output wanted beyond the capacity).
  while (hint != 0) {
    ZSTD_inBuffer in = {frame->data + consumed, smaller(kFrameStep, frame->size - consumed), 0};
    ZSTD_outBuffer out = {content.data + contentSize, smaller(kSourceStep, capacity - contentSize),
                          0};
    hint = ZSTD_decompressStream(dstream, &out, &in);
    if (!CHECK(!ZSTD_isError(hint)) || !CHECK(in.pos > 0 || out.pos > 0)) {
      break;
    }
    consumed += in.pos;
    contentSize += out.pos;
  }
  CHECK(hint == 0 && consumed == frame->size);
  ZSTD_freeDStream(dstream);
  content.size = contentSize;
  return content;
}

static void testStreamed(const Buffer* sample) {
  Buffer frame = compressStreamed(sample);
  CHECK(frame.size > 0 && frame.size < sample->size / 2);
  // The whole frame decodes one-shot too, checksum included.
  Buffer whole = allocate(sample->size);
  const size_t r = ZSTD_decompress(whole.data, whole.size, frame.data, frame.size);
  CHECK(!ZSTD_isError(r) && sameBytes(whole.data, r, sample->data, sample->size));
  Buffer content = decompressStreamed(&frame, sample->size);
  CHECK(sameBytes(content.data, content.size, sample->data, sample->size));
  free(content.data);
  free(whole.data);
  free(frame.data);
}

// A copy of the sample's first half as plain-content dictionary: the sample
// begins with it, so frames that use it come out smaller than frames without.
static void testDictionary(const Buffer* sample) {
  Buffer dictionary = allocate(sample->size / 2);
  memcpy(dictionary.data, sample->data, dictionary.size);
  const unsigned char* dict = dictionary.data;
  const size_t dictSize = dictionary.size;
  const int level = 3;
  Buffer plain = compressOneShot(sample, level);
  Buffer frame = allocate(ZSTD_compressBound(sample->size));
  Buffer out = allocate(sample->size);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  CHECK(cctx != NULL && dctx != NULL);

  // The dictionary's bytes with every call.
  size_t frameSize = ZSTD_compress_usingDict(cctx, frame.data, frame.size, sample->data,
                                             sample->size, dict, dictSize, level);
  CHECK(!ZSTD_isError(frameSize) && frameSize < plain.size);
  size_t r =
      ZSTD_decompress_usingDict(dctx, out.data, out.size, frame.data, frameSize, dict, dictSize);
  CHECK(!ZSTD_isError(r) && sameBytes(out.data, r, sample->data, sample->size));
  // Matches reach into the dictionary: without it the frame does not decode.
  CHECK(ZSTD_isError(ZSTD_decompress(out.data, out.size, frame.data, frameSize)));

  // Prepared dictionaries.
  ZSTD_CDict* cdict = ZSTD_createCDict(dict, dictSize, level);
  ZSTD_DDict* ddict = ZSTD_createDDict(dict, dictSize);
  CHECK(cdict != NULL && ddict != NULL);
  frameSize =
      ZSTD_compress_usingCDict(cctx, frame.data, frame.size, sample->data, sample->size, cdict);
  CHECK(!ZSTD_isError(frameSize) && frameSize < plain.size);
  memset(out.data, 0, out.size);
  r = ZSTD_decompress_usingDDict(dctx, out.data, out.size, frame.data, frameSize, ddict);
  CHECK(!ZSTD_isError(r) && sameBytes(out.data, r, sample->data, sample->size));

  ZSTD_freeDDict(ddict);
  ZSTD_freeCDict(cdict);
  ZSTD_freeDCtx(dctx);
  ZSTD_freeCCtx(cctx);
  free(out.data);
  free(frame.data);
  free(plain.data);
  free(dictionary.data);
}

// Damaged frames are refused with the library's code and message.
static void testErrorNames(const Buffer* sample) {
  Buffer frame = compressOneShot(sample, 1);
  Buffer out = allocate(sample->size);
  const struct {
    size_t damagedByte;  // index of a byte to invert, or the frame size for none
    size_t keptSize;     // bytes of the frame given to the decoder
    ZSTD_ErrorCode code;
    const char* name;
  } cases[] = {
      {0, frame.size, ZSTD_error_prefix_unknown, "Unknown frame descriptor"},
      {frame.size, frame.size - 1, ZSTD_error_srcSize_wrong, "Src size is incorrect"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0] && frame.size > 0; ++i) {
    Buffer damaged = allocate(frame.size);
    memcpy(damaged.data, frame.data, frame.size);
    if (cases[i].damagedByte < frame.size) {
      damaged.data[cases[i].damagedByte] ^= 0xFF;
    }
    const size_t r = ZSTD_decompress(out.data, out.size, damaged.data, cases[i].keptSize);
    CHECK(ZSTD_isError(r));
    CHECK(ZSTD_getErrorCode(r) == cases[i].code);
    CHECK(strcmp(ZSTD_getErrorName(r), cases[i].name) == 0);
    free(damaged.data);
  }
  CHECK(strcmp(ZSTD_getErrorName(0), "No error detected") == 0);
  free(out.data);
  free(frame.data);
}

// Structures with enum fields returned and passed by value across the
// languages' boundary.
static void testParameters(void) {
  CHECK(ZSTD_versionNumber() == ZSTD_VERSION_NUMBER);
  CHECK(strcmp(ZSTD_versionString(), ZSTD_VERSION_STRING) == 0);
  const ZSTD_compressionParameters params = ZSTD_getCParams(19, 0, 0);
  CHECK(params.strategy >= ZSTD_fast && params.strategy <= ZSTD_btultra2);
  CHECK(ZSTD_checkCParams(params) == 0);
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_compressionLevel);
  CHECK(!ZSTD_isError(bounds.error) && bounds.lowerBound == ZSTD_minCLevel() &&
        bounds.upperBound == ZSTD_maxCLevel());
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SAMPLE_FILE\n", argv[0]);
    return 2;
  }
  Buffer sample = readFile(argv[1]);
  testOneShot(&sample);
  testStreamed(&sample);
  testDictionary(&sample);
  testErrorNames(&sample);
  testParameters();
  free(sample.data);
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
