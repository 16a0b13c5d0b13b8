// zstd-file: a small command-line harness over the library for tests and
// benchmarks.
//
//   zstd-file -d IN -o OUT [--dict D] [--max-window-log N]
//   zstd-file -LEVEL IN -o OUT [--dict D] [--checksum] [--long]
//   zstd-file --bench -LEVEL FILE...
//
// -d decodes every frame of IN into OUT. -LEVEL (1 to 22, or --fast=N for
// level -N) writes IN as one frame into OUT, with its content size and, on
// request, its checksum. Both exit 0 with the whole result in OUT; exit 1
// with the error's name on stderr and OUT left as it was (the output goes
// to a temporary file beside OUT, renamed over it on success); exit 2 for a
// wrong command line.
//
// --bench compresses and decompresses each FILE in memory, one thread, and
// prints one line per file:
//   FILE (level L): SIZE -> COMPRESSED (ratio R), compress C MB/s, decompress D MB/s
// where R = SIZE / COMPRESSED and MB = 10^6 bytes, each speed the best of
// repeated runs. Every frame is checked to decode to its file first.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zstd/zstd.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int usage() {
  std::fputs(
      "usage: zstd-file -d IN -o OUT [--dict D] [--max-window-log N]\n"
      "       zstd-file -LEVEL IN -o OUT [--dict D] [--checksum] [--long]\n"
      "       zstd-file --bench -LEVEL FILE...\n"
      "LEVEL is 1 to 22, or --fast=N for level -N\n",
      stderr);
  return kExitUsage;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "zstd-file: %s\n", what.c_str());
  return kExitFailure;
}

size_t errorOf(ZSTD_ErrorCode code) { return 0 - static_cast<size_t>(code); }

bool readFile(const std::string& path, std::vector<char>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// ---------------------------------------------------------------------------
// Command line

enum class Mode { kDecompress, kCompress, kBench };

struct Options {
  Mode mode = Mode::kCompress;
  std::vector<std::string> inputs;
  std::string output, dict;
  int maxWindowLog = 0;  // 0: the library's default limit
  bool hasLevel = false;
  int level = 0;
  bool checksum = false;
  bool longMatching = false;
};

// The decimal number in [low, high] that `text` is entirely made of.
bool parseNumber(const char* text, long low, long high, long* value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && *value >= low && *value <= high;
}

bool parse(int argc, char** argv, Options* o) {
  bool decompress = false, bench = false, decodeOnly = false, encodeOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    long v = 0;
    if (arg == "-d") {
      decompress = true;
    } else if (arg == "--bench") {
      bench = true;
    } else if (arg == "-o" && hasValue) {
      o->output = argv[++i];
    } else if (arg == "--dict" && hasValue) {
      o->dict = argv[++i];
    } else if (arg == "--max-window-log" && hasValue) {
      if (!parseNumber(argv[++i], 10, 31, &v)) return false;
      o->maxWindowLog = static_cast<int>(v);
      decodeOnly = true;
    } else if (arg == "--checksum") {
      o->checksum = encodeOnly = true;
    } else if (arg == "--long") {
      o->longMatching = encodeOnly = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
      if (o->hasLevel || !parseNumber(arg.c_str() + 1, 1, ZSTD_maxCLevel(), &v)) return false;
      o->level = static_cast<int>(v);
      o->hasLevel = true;
    } else if (arg.rfind("--fast=", 0) == 0) {
      if (o->hasLevel || !parseNumber(arg.c_str() + 7, 1, -long{ZSTD_minCLevel()}, &v))
        return false;
      o->level = static_cast<int>(-v);
      o->hasLevel = true;
    } else if (!arg.empty() && arg[0] != '-') {
      o->inputs.push_back(arg);
    } else {
      return false;
    }
  }
  if (decompress && bench) return false;
  if (bench) {
    o->mode = Mode::kBench;
    return o->hasLevel && !o->inputs.empty() && o->output.empty() && o->dict.empty() &&
           !decodeOnly && !encodeOnly;
  }
  o->mode = decompress ? Mode::kDecompress : Mode::kCompress;
  if (o->inputs.size() != 1 || o->output.empty()) return false;
  return decompress ? !o->hasLevel && !encodeOnly : o->hasLevel && !decodeOnly;
}

// ---------------------------------------------------------------------------
// Streaming between files

// Decodes the whole input into `out`: 0, the library's error result, or
// the error of input that ends inside a frame. *writeFailed reports output
// that could not be written.
size_t decompressAll(ZSTD_DStream* zds, std::FILE* in, std::FILE* out, bool* writeFailed) {
  std::vector<char> inBuffer(ZSTD_DStreamInSize());
  std::vector<char> outBuffer(ZSTD_DStreamOutSize());
  size_t result = 0;
  size_t read;
  while ((read = std::fread(inBuffer.data(), 1, inBuffer.size(), in)) > 0) {
    ZSTD_inBuffer input = {inBuffer.data(), read, 0};
    // A finished frame holds its last input byte back until its output is
    // out, so consuming the input also delivers every finished frame.
    while (input.pos < input.size) {
      ZSTD_outBuffer output = {outBuffer.data(), outBuffer.size(), 0};
      result = ZSTD_decompressStream(zds, &output, &input);
      if (ZSTD_isError(result)) return result;
      if (std::fwrite(outBuffer.data(), 1, output.pos, out) != output.pos) {
        *writeFailed = true;
        return 0;
      }
    }
  }
  return result == 0 ? 0 : errorOf(ZSTD_error_srcSize_wrong);
}

// Compresses the whole input into one frame on `out`: 0 or the library's
// error result. *writeFailed reports output that could not be written.
size_t compressAll(ZSTD_CCtx* cctx, std::FILE* in, std::FILE* out, bool* writeFailed) {
  std::vector<char> inBuffer(ZSTD_CStreamInSize());
  std::vector<char> outBuffer(ZSTD_CStreamOutSize());
  for (;;) {
    // fread comes back short only at the end of the input (or on an error,
    // which the caller reports over whatever was written).
    const size_t read = std::fread(inBuffer.data(), 1, inBuffer.size(), in);
    const bool last = read < inBuffer.size();
    ZSTD_inBuffer input = {inBuffer.data(), read, 0};
    size_t remaining;
    do {
      ZSTD_outBuffer output = {outBuffer.data(), outBuffer.size(), 0};
      remaining = ZSTD_compressStream2(cctx, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(remaining)) return remaining;
      if (std::fwrite(outBuffer.data(), 1, output.pos, out) != output.pos) {
        *writeFailed = true;
        return 0;
      }
    } while (last ? remaining != 0 : input.pos < input.size);
    if (last) return 0;
  }
}

// The text of a library error.
std::string describe(size_t error) { return ZSTD_getErrorName(error); }

// Applies the options to a new compression context; 0 or an error.
size_t configure(ZSTD_CCtx* cctx, const Options& o) {
  size_t r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, o.level);
  if (!ZSTD_isError(r)) r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, o.checksum);
  if (!ZSTD_isError(r))
    r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, o.longMatching);
  return ZSTD_isError(r) ? r : 0;
}

int convertFile(const Options& o) {
  const std::string& inputPath = o.inputs.front();
  std::vector<char> dict;
  if (!o.dict.empty() && !readFile(o.dict, &dict)) return fail(o.dict + ": " + std::strerror(errno));
  std::FILE* in = std::fopen(inputPath.c_str(), "rb");
  if (in == nullptr) return fail(inputPath + ": " + std::strerror(errno));

  ZSTD_DStream* zds = nullptr;
  ZSTD_CCtx* cctx = nullptr;
  size_t setup = 0;
  if (o.mode == Mode::kDecompress) {
    zds = ZSTD_createDStream();
    if (zds == nullptr) setup = errorOf(ZSTD_error_memory_allocation);
    if (!ZSTD_isError(setup) && o.maxWindowLog != 0)
      setup = ZSTD_DCtx_setParameter(zds, ZSTD_d_windowLogMax, o.maxWindowLog);
    if (!ZSTD_isError(setup) && !dict.empty())
      setup = ZSTD_DCtx_loadDictionary(zds, dict.data(), dict.size());
  } else {
    cctx = ZSTD_createCCtx();
    setup = cctx == nullptr ? errorOf(ZSTD_error_memory_allocation) : configure(cctx, o);
    if (!ZSTD_isError(setup) && !dict.empty())
      setup = ZSTD_CCtx_loadDictionary(cctx, dict.data(), dict.size());
    // A regular file's size goes into the frame header; a file that
    // changes size while read fails the frame instead.
    struct stat st;
    if (!ZSTD_isError(setup) && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode))
      setup = ZSTD_CCtx_setPledgedSrcSize(cctx, static_cast<unsigned long long>(st.st_size));
  }
  std::string error;
  if (ZSTD_isError(setup)) error = describe(setup);

  std::string temp = o.output + ".XXXXXX";
  const int fd = error.empty() ? mkstemp(temp.data()) : -1;
  if (error.empty() && fd < 0) error = o.output + ": " + std::strerror(errno);
  if (!error.empty()) {
    std::fclose(in);
    ZSTD_freeDStream(zds);
    ZSTD_freeCCtx(cctx);
    return fail(error);
  }
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* out = fdopen(fd, "wb");

  bool writeFailed = out == nullptr;
  size_t result = 0;
  if (!writeFailed)
    result = zds != nullptr ? decompressAll(zds, in, out, &writeFailed)
                            : compressAll(cctx, in, out, &writeFailed);
  const bool readFailed = std::ferror(in) != 0;
  if (out == nullptr) close(fd);
  const bool closed = out != nullptr && std::fclose(out) == 0;
  std::fclose(in);
  ZSTD_freeDStream(zds);
  ZSTD_freeCCtx(cctx);
  if (readFailed) {
    error = inputPath + ": read error";
  } else if (ZSTD_isError(result)) {
    error = describe(result);
  } else if (writeFailed || !closed || std::rename(temp.c_str(), o.output.c_str()) != 0) {
    error = o.output + ": write error";
  }
  if (!error.empty()) {
    unlink(temp.c_str());
    return fail(error);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Benchmark

using Clock = std::chrono::steady_clock;

// Runs `step` until at least kMinRuns runs and kMinTime have passed; the
// fastest run in seconds.
template <typename Step>
double bestSeconds(Step step) {
  constexpr int kMinRuns = 3;
  constexpr auto kMinTime = std::chrono::milliseconds(500);
  double best = 0;
  const Clock::time_point start = Clock::now();
  for (int run = 0; run < kMinRuns || Clock::now() - start < kMinTime; ++run) {
    const Clock::time_point t0 = Clock::now();
    step();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  return best;
}

double megabytesPerSecond(size_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

int benchFile(ZSTD_CCtx* cctx, ZSTD_DCtx* dctx, const Options& o, const std::string& path) {
  std::vector<char> content;
  if (!readFile(path, &content)) return fail(path + ": " + std::strerror(errno));
  std::vector<char> frame(ZSTD_compressBound(content.size()));
  std::vector<char> decoded(content.size() + 1);

  size_t frameSize = ZSTD_compress2(cctx, frame.data(), frame.size(), content.data(),
                                    content.size());
  if (ZSTD_isError(frameSize)) return fail(path + ": " + describe(frameSize));
  size_t decodedSize =
      ZSTD_decompressDCtx(dctx, decoded.data(), decoded.size(), frame.data(), frameSize);
  if (ZSTD_isError(decodedSize)) return fail(path + ": " + ZSTD_getErrorName(decodedSize));
  if (decodedSize != content.size() ||
      !std::equal(content.begin(), content.end(), decoded.begin()))
    return fail(path + ": the frame decodes to other bytes");

  const double compressSeconds = bestSeconds([&] {
    frameSize = ZSTD_compress2(cctx, frame.data(), frame.size(), content.data(), content.size());
  });
  const double decompressSeconds = bestSeconds([&] {
    decodedSize = ZSTD_decompressDCtx(dctx, decoded.data(), decoded.size(), frame.data(),
                                      frameSize);
  });
  if (ZSTD_isError(frameSize) || decodedSize != content.size())
    return fail(path + ": a timed run failed");
  const double ratio = frameSize != 0 ? static_cast<double>(content.size()) /
                                            static_cast<double>(frameSize)
                                      : 0;
  std::printf("%s (level %d): %zu -> %zu (ratio %.3f), compress %.1f MB/s, decompress %.1f MB/s\n",
              path.c_str(), o.level, content.size(), frameSize, ratio,
              megabytesPerSecond(content.size(), compressSeconds),
              megabytesPerSecond(content.size(), decompressSeconds));
  return 0;
}

int bench(const Options& o) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  int status = 0;
  if (cctx == nullptr || dctx == nullptr) {
    status = fail(ZSTD_getErrorName(errorOf(ZSTD_error_memory_allocation)));
  } else if (const size_t setup = configure(cctx, o); ZSTD_isError(setup)) {
    status = fail(describe(setup));
  }
  for (size_t i = 0; status == 0 && i < o.inputs.size(); ++i)
    status = benchFile(cctx, dctx, o, o.inputs[i]);
  ZSTD_freeCCtx(cctx);
  ZSTD_freeDCtx(dctx);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) return usage();
  return o.mode == Mode::kBench ? bench(o) : convertFile(o);
}
