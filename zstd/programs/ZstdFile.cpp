// zstd-file: a small command-line harness over the library for tests and
// benchmarks.
//
//   zstd-file -d IN -o OUT [--dict D] [--max-window-log N]
//
// decodes every frame of IN into OUT. Exit 0 with exactly the decoded bytes
// in OUT; exit 1 with the error's name on stderr and OUT left as it was (the
// output goes to a temporary file beside OUT, renamed over it on success);
// exit 2 for a wrong command line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zstd/zstd.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int usage() {
  std::fputs("usage: zstd-file -d IN -o OUT [--dict D] [--max-window-log N]\n", stderr);
  return kExitUsage;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "zstd-file: %s\n", what.c_str());
  return kExitFailure;
}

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

struct Options {
  std::string input, output, dict;
  int maxWindowLog = 0;  // 0: the library's default limit
};

bool parse(int argc, char** argv, Options* o) {
  bool decompress = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-d") {
      decompress = true;
    } else if (arg == "-o" && hasValue) {
      o->output = argv[++i];
    } else if (arg == "--dict" && hasValue) {
      o->dict = argv[++i];
    } else if (arg == "--max-window-log" && hasValue) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 10 || v > 31) return false;
      o->maxWindowLog = static_cast<int>(v);
    } else if (o->input.empty() && !arg.empty() && arg[0] != '-') {
      o->input = arg;
    } else {
      return false;
    }
  }
  return decompress && !o->input.empty() && !o->output.empty();
}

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
  return result == 0 ? 0 : 0 - size_t{ZSTD_error_srcSize_wrong};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) return usage();

  std::FILE* in = std::fopen(o.input.c_str(), "rb");
  if (in == nullptr) return fail(o.input + ": " + std::strerror(errno));
  ZSTD_DStream* zds = ZSTD_createDStream();
  if (zds == nullptr) return fail(ZSTD_getErrorName(0 - size_t{ZSTD_error_memory_allocation}));
  size_t setup = 0;
  if (o.maxWindowLog != 0) setup = ZSTD_DCtx_setParameter(zds, ZSTD_d_windowLogMax, o.maxWindowLog);
  if (!ZSTD_isError(setup) && !o.dict.empty()) {
    std::vector<char> dict;
    if (!readFile(o.dict, &dict)) return fail(o.dict + ": " + std::strerror(errno));
    setup = ZSTD_DCtx_loadDictionary(zds, dict.data(), dict.size());
  }
  if (ZSTD_isError(setup)) return fail(ZSTD_getErrorName(setup));

  std::string temp = o.output + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fail(o.output + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* out = fdopen(fd, "wb");

  bool writeFailed = out == nullptr;
  const size_t result = writeFailed ? 0 : decompressAll(zds, in, out, &writeFailed);
  const bool readFailed = std::ferror(in) != 0;
  const bool closed = out != nullptr && std::fclose(out) == 0;
  std::fclose(in);
  ZSTD_freeDStream(zds);
  std::string error;
  if (readFailed) {
    error = o.input + ": read error";
  } else if (ZSTD_isError(result)) {
    error = ZSTD_getErrorName(result);
  } else if (writeFailed || !closed || std::rename(temp.c_str(), o.output.c_str()) != 0) {
    error = o.output + ": write error";
  }
  if (!error.empty()) {
    unlink(temp.c_str());
    return fail(error);
  }
  return 0;
}
