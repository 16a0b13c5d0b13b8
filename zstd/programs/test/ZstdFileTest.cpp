// Runs the built zstd-file program on frames written to a scratch directory.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "zstd/decompress/test/DictionaryTestCases.h"
#include "zstd/decompress/test/StreamingTestFrames.h"
#include "zstd/programs/test/ZstdFileFixture.h"
#include "zstd/zstd.h"

namespace {

using stream_test::Bytes;
using zstd_file_test::kBinaryFile;
using zstd_file_test::kTextFile;
using zstd_file_test::readPath;
using zstd_file_test::ZstdFileTest;

// `all` collects frames and `content` the bytes they stand for, in the same order. The program
// must decode the concatenated frames to the concatenated contents, which shows that it carries on
// after the end of a frame.
TEST_F(ZstdFileTest, DecodesFramesToExactBytes) {
  Bytes all, content;
  for (const auto& frame : stream_test::handCheckedFrames()) {
    stream_test::append(&all, frame.bytes);
    stream_test::append(&content, frame.content);
  }
  // A frame of compressed blocks with a 1 KiB window, and 200 KiB of text in
  // raw blocks (the input spans several reads).
  const Bytes text = stream_test::textFixture(0, 35000);
  stream_test::append(
      &all, stream_test::compressedFrame(
                {.singleSegment = false, .windowDescriptor = 0x00, .checksum = true}, {}, text, 960,
                1000));
  stream_test::append(&content, text);
  Bytes big;
  for (int i = 0; i < 6; ++i) stream_test::append(&big, text);
  // The descriptor holds the window's exponent above its three low bits: 7 << 3 means 2^(10 + 7)
  // bytes, or 128 KiB. That admits the blocks of 1 << 17 bytes written below.
  stream_test::append(
      &all, stream_test::frameHeader({.singleSegment = false, .windowDescriptor = 7 << 3}));
  // Cuts the text into blocks of at most 128 KiB; 210000 bytes would give 131072 and 78928. Only
  // the block that ends at big.size() is marked as the last.
  for (size_t at = 0; at < big.size(); at += 1 << 17) {
    const size_t end = std::min(big.size(), at + (1 << 17));
    stream_test::append(&all, stream_test::rawBlock(Bytes(big.begin() + static_cast<long>(at),
                                                          big.begin() + static_cast<long>(end)),
                                                    end == big.size()));
  }
  stream_test::append(&content, big);
  write("in.zst", all);
  std::string err;
  EXPECT_EQ(run("-d '" + path("in.zst") + "' -o '" + path("out") + "'", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read("out"), content);
}

// Older frames written by an independent encoder (the older formats' test
// data) decode to the bytes they were made from; a damaged dictionary is
// named as such.
TEST_F(ZstdFileTest, OlderFramesOfAnIndependentEncoder) {
  const std::string data = std::string(NATIVE_SOURCE_DIR) + "/zstd/legacy/test/data/";
  // Each format has a pair of files: the frame, whose suffix is .v and the format number, and the
  // expected bytes in .bin.
  for (int format = 4; format <= 7; ++format) {
    const std::string name = data + "older-format" + std::to_string(format) + "-huffman-tail";
    SCOPED_TRACE(name);
    std::string err;
    EXPECT_EQ(run("-d '" + name + ".v" + std::to_string(format) + "' -o '" + path("out") + "'",
                  &err),
              0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read("out"), readPath(name + ".bin"));
  }
  // A block whose last sequence reads past its bit stream.
  const std::string overrun = data + "older-format6-last-sequence-overrun.v6";
  const Bytes frame = readPath(overrun);
  Bytes expected(1 << 16);
  // The expected bytes come from the library's one-shot decode in this process, so this part
  // checks that the program's streaming decode agrees with it.
  const size_t size = ZSTD_decompress(expected.data(), expected.size(), frame.data(), frame.size());
  // Stops the test here, because an error value used as a size in the resize below would ask for a
  // huge vector.
  ASSERT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
  expected.resize(size);
  std::string err;
  EXPECT_EQ(run("-d '" + overrun + "' -o '" + path("out") + "'", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read("out"), expected);

  // A structured dictionary with a damaged Huffman table.
  const std::string damaged = data + "older-format7-damaged-dictionary";
  EXPECT_EQ(run("-d '" + damaged + ".v7' --dict '" + damaged + ".dict' -o '" + path("refused") + "'",
                &err),
            1);
  EXPECT_NE(err.find("Dictionary is corrupted"), std::string::npos) << err;
  // read() gives no bytes for a file that does not exist, and "refused" is written nowhere else in
  // this test.
  EXPECT_EQ(read("refused"), Bytes());
}

// Runs each bad input over an existing output file, then decodes two of the refused frames again
// with the option they lacked, to show that the option was what decided it.
TEST_F(ZstdFileTest, FailuresNameTheErrorAndLeaveNoOutput) {
  const stream_test::RawCase dictCase;
  // The checksum and truncation cases both rely on this entry ending in a checksum, so a change to
  // the order of handCheckedFrames() must be followed here.
  const Bytes valid = stream_test::handCheckedFrames()[4].bytes;  // with checksum
  Bytes badChecksum = valid;
  // Flips one bit of the stored checksum and leaves the blocks intact, so only the comparison at
  // the end of the frame can fail.
  badChecksum.back() ^= 1;
  // 1 << 3 is exponent 1, a window of 2^11 bytes: one step over --max-window-log 10 and just
  // within 11.
  Bytes windowed = stream_test::frameHeader({.singleSegment = false, .windowDescriptor = 1 << 3});
  stream_test::append(&windowed, stream_test::rawBlock({'x'}, true));
  struct Case {
    const char* what;
    Bytes input;
    std::string options;
    const char* message;
  };
  // Each message is a part of the library's error text, which the program prints on stderr.
  const Case cases[] = {
      {"block over its maximum", stream_test::oversizedBlockFrame(), "",
       "Corrupted block detected"},
      {"checksum", badChecksum, "", "Restored data doesn't match checksum"},
      {"truncated", Bytes(valid.begin(), valid.end() - 3), "", "Src size is incorrect"},
      {"not a frame", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "",
       "Unknown frame descriptor"},
      {"needs its dictionary", dictCase.frame, "", "Corrupted block detected"},
      {"window over the limit", windowed, "--max-window-log 10",
       "Frame requires too much memory for decoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("in.zst", c.input);
    // Known old content makes it visible if a failed run truncates or replaces the output.
    write("out", {'o', 'l', 'd'});
    std::string err;
    EXPECT_EQ(run("-d '" + path("in.zst") + "' -o '" + path("out") + "' " + c.options, &err), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(read("out"), (Bytes{'o', 'l', 'd'}));
    // in.zst and out; run() has already removed its stderr.txt, so a third file could only be the
    // program's temporary one.
    EXPECT_EQ(files().size(), 2u) << "a temporary file was left behind";
  }
  // The same window under the default limit, and the dictionary frame with it.
  std::string err;
  write("in.zst", windowed);
  EXPECT_EQ(run("-d '" + path("in.zst") + "' -o '" + path("out") + "' --max-window-log 11", &err),
            0);
  EXPECT_EQ(read("out"), Bytes{'x'});
  write("in.zst", dictCase.frame);
  write("dict", dictCase.dict);
  EXPECT_EQ(
      run("-d '" + path("in.zst") + "' -o '" + path("out") + "' --dict '" + path("dict") + "'",
          &err),
      0);
  EXPECT_EQ(read("out"), dictCase.content);
  // An input that cannot be opened is a failure with status 1, while an unknown option is a wrong
  // command line with status 2.
  EXPECT_EQ(run("-d '" + path("missing") + "' -o '" + path("out") + "'", &err), 1);
  EXPECT_EQ(run("-x", &err), 2);
}

// Compresses each file at each level with and without a checksum, inspects the frame header
// through the library, then has the program decode the frame back.
TEST_F(ZstdFileTest, CompressesRealFilesThatDecodeBack) {
  // A negative level, then fast, dfast, greedy, lazy and lazy2 on both
  // files, btlazy2 at level 12 on the text (its size class takes that
  // strategy from level 11), then btopt, btultra and btultra2 on the text.
  const char* const levels[] = {"--fast=5", "-1", "-3", "-5", "-7", "-9", "-12", "-16", "-19", "-22"};
  for (const char* file : {kTextFile, kBinaryFile}) {
    const Bytes content = readPath(file);
    // More than 128 KiB, the largest block size, so each frame needs several blocks.
    ASSERT_GT(content.size(), size_t{1} << 17) << file;
    for (const char* level : levels) {
      // Skips -16, -19 and -22 on the binary. For "--fast=5" atoi sees "-fast=5" and gives 0, so
      // that level stays in. Comparing pointers is enough, as the loop runs over these same two
      // constants.
      if (file == kBinaryFile && std::atoi(level + 1) >= 16) continue;
      // The leading space lets the option be appended straight after the level.
      for (const char* checksum : {"", " --checksum"}) {
        SCOPED_TRACE(std::string(file) + " " + level + checksum);
        std::string err;
        ASSERT_EQ(run(std::string(level) + checksum + " '" + file + "' -o '" + path("out.zst") + "'",
                      &err),
                  0)
            << err;
        EXPECT_EQ(err, "");
        const Bytes frame = read("out.zst");
        // Stops before frame[4] is read from a frame too short to have it.
        ASSERT_GT(frame.size(), 5u);
        EXPECT_LT(frame.size(), content.size());
        // One frame, its content size declared, the checksum flag as asked.
        EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), content.size());
        // The first frame spans the whole file, so no second frame or stray bytes follow it.
        EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
        // Byte 4, after the four magic bytes, is the frame header descriptor, and its bit 2 is the
        // checksum flag: 0x64 >> 2 is 25, whose low bit is 1, while 0x60 gives 24 and so 0.
        EXPECT_EQ((frame[4] >> 2) & 1, *checksum != '\0' ? 1 : 0);
        EXPECT_EQ(run("-d '" + path("out.zst") + "' -o '" + path("back") + "'", &err), 0) << err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both whole files.
        EXPECT_TRUE(read("back") == content);
        // out.zst and back; the input lies outside the scratch directory.
        EXPECT_EQ(files().size(), 2u) << "a temporary file was left behind";
      }
    }
  }
}

TEST_F(ZstdFileTest, CompressesEmptyAndPipedInput) {
  // An empty file: a frame that declares 0 bytes.
  write("empty", {});
  std::string err;
  ASSERT_EQ(run("-1 '" + path("empty") + "' -o '" + path("out.zst") + "'", &err), 0) << err;
  Bytes frame = read("out.zst");
  // A declared size of 0 differs from an unknown size: the program takes it from fstat, which
  // works for an empty regular file as for others.
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), 0u);
  ASSERT_EQ(run("-d '" + path("out.zst") + "' -o '" + path("back") + "'", &err), 0) << err;
  EXPECT_TRUE(read("back").empty());
  // A pipe has no size to declare.
  ASSERT_EQ(run("-3 /dev/stdin -o '" + path("out.zst") + "'", &err,
                std::string("cat '") + kTextFile + "'"),
            0)
      << err;
  frame = read("out.zst");
  // Standard input is a pipe here, not a regular file, so the program pledges no size and the
  // header carries none.
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  ASSERT_EQ(run("-d '" + path("out.zst") + "' -o '" + path("back") + "'", &err), 0) << err;
  EXPECT_TRUE(read("back") == readPath(kTextFile));
}

// Two runs at one level must give identical frames, and the sizes must fall from --fast=20 through
// -3 to -9.
TEST_F(ZstdFileTest, CompressionIsDeterministicAndLevelsDiffer) {
  std::string err;
  const std::string in = std::string("'") + kTextFile + "' -o '";
  ASSERT_EQ(run("-3 " + in + path("a") + "'", &err), 0) << err;
  ASSERT_EQ(run("-3 " + in + path("b") + "'", &err), 0) << err;
  ASSERT_EQ(run("--fast=20 " + in + path("c") + "'", &err), 0) << err;
  ASSERT_EQ(run("-9 " + in + path("d") + "'", &err), 0) << err;
  EXPECT_EQ(read("a"), read("b"));
  // Stronger levels give smaller frames on text.
  EXPECT_GT(read("c").size(), read("a").size());
  EXPECT_LT(read("d").size(), read("a").size());
}

TEST_F(ZstdFileTest, FailedCompressionLeavesNoOutput) {
  // A dictionary that starts with the dictionary magic but whose tables are
  // cut short.
  write("dict", {0x37, 0xA4, 0x30, 0xEC, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
  // DICT in the options stands for the dictionary's path, which is known only once the scratch
  // directory exists.
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"-3 --dict DICT", "Dictionary is corrupted"},
      {"-19 --long --dict DICT", "Dictionary is corrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string options = c.options;
    // Puts the quoted path in place of the four letters of DICT.
    if (const size_t at = options.find("DICT"); at != std::string::npos)
      options.replace(at, 4, "'" + path("dict") + "'");
    write("out", {'o', 'l', 'd'});
    std::string err;
    EXPECT_EQ(run(options + " '" + kTextFile + "' -o '" + path("out") + "'", &err), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(read("out"), (Bytes{'o', 'l', 'd'}));
    // dict and out.
    EXPECT_EQ(files().size(), 2u) << "a temporary file was left behind";
  }
  std::string err;
  // A missing input is found before a temporary file is made. The output still holds what the last
  // pass of the loop wrote.
  EXPECT_EQ(run("-3 '" + path("missing") + "' -o '" + path("out") + "'", &err), 1);
  EXPECT_EQ(read("out"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(ZstdFileTest, RefusesWrongCommandLines) {
  // The input and output arguments shared by most cases, with a leading space so that they follow
  // the options directly.
  const std::string io = std::string(" '") + kTextFile + "' -o '" + path("out") + "'";
  const std::string wrong[] = {
      "-0" + io,  "-23" + io,         "--fast=0" + io,       "--fast=x" + io,
      io,         "-3 -5" + io,       "-d -3" + io,          "-3 --max-window-log 20" + io,
      "-d --checksum" + io, "--bench" + io, "--bench -3",   "--bench -d -3 '" + std::string(kTextFile) + "'",
  };
  // Among these are levels just outside 1 to 22, a --fast value of 0 or not a number, no level or
  // two, options of one mode given in another, and --bench without a level, without files or
  // together with -d.
  for (const std::string& args : wrong) {
    SCOPED_TRACE(args);
    std::string err;
    // Status 2 sets a refused command line apart from a failed conversion, which exits with 1.
    EXPECT_EQ(run(args, &err), 2);
    EXPECT_NE(err.find("usage:"), std::string::npos);
  }
  // The arguments are refused before any file is opened, so nothing may appear in the directory.
  EXPECT_TRUE(files().empty());
}

TEST_F(ZstdFileTest, BenchPrintsRatioAndSpeedsPerFile) {
  const std::string out = path("bench.txt");
  for (const char* level : {"-1", "--fast=3"}) {
    SCOPED_TRACE(level);
    std::string err;
    // The redirection travels inside the arguments, as run() hands them to a shell. It truncates
    // bench.txt each time, so a pass reads only its own level's lines.
    ASSERT_EQ(run(std::string("--bench ") + level + " '" + kTextFile + "' '" + kBinaryFile +
                      "' >'" + out + "'",
                  &err),
              0)
        << err;
    EXPECT_EQ(err, "");
    const Bytes printed = read("bench.txt");
    const std::string text(printed.begin(), printed.end());
    // One line per file; read field by field, then printed again with the
    // expected precision, which must give the line back exactly.
    std::istringstream rows(text);
    std::string row;
    size_t lines = 0;
    for (; std::getline(rows, row); ++lines) {
      // One byte more than the 511 characters that %511s may store, for the terminator. %s stops
      // at a space, which neither path contains.
      char file[512];
      int printedLevel = 0;
      unsigned long long size = 0, compressed = 0;
      double ratio = 0, compressSpeed = 0, decompressSpeed = 0;
      ASSERT_EQ(std::sscanf(row.c_str(),
                            "%511s (level %d): %llu -> %llu (ratio %lf), compress %lf MB/s, decompress %lf MB/s",
                            file, &printedLevel, &size, &compressed, &ratio, &compressSpeed, &decompressSpeed),
                7)
          << row;
      char again[1024];
      std::snprintf(again, sizeof again,
                    "%s (level %d): %llu -> %llu (ratio %.3f), compress %.1f MB/s, decompress %.1f MB/s", file,
                    printedLevel, size, compressed, ratio, compressSpeed, decompressSpeed);
      // Catches a wrong precision that sscanf alone would accept: a ratio printed as 3.5 would
      // come back as 3.500.
      EXPECT_EQ(row, again);
      // Lines must follow the order of the files on the command line.
      EXPECT_STREQ(file, lines == 0 ? kTextFile : kBinaryFile);
      // --fast=3 is reported as the level it stands for, -3.
      EXPECT_EQ(printedLevel, std::string(level) == "-1" ? 1 : -3);
      EXPECT_EQ(size, readPath(file).size());
      // Three decimals put the printed ratio at most 0.0005 from the true one, so 0.001 leaves
      // room for rounding only.
      EXPECT_NEAR(ratio, static_cast<double>(size) / static_cast<double>(compressed), 0.001);
      EXPECT_GT(ratio, 1.0);
      EXPECT_GT(compressSpeed, 0.0);
      EXPECT_GT(decompressSpeed, 0.0);
    }
    // getline also accepts a last line without its newline, so that is checked separately.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines, 2u) << text;
  }
}

}  // namespace
