// Runs the built zstd-file program on frames written to a scratch directory.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zstd/decompress/test/DictionaryTestCases.h"
#include "zstd/decompress/test/StreamingTestFrames.h"

namespace {

using stream_test::Bytes;

class ZstdFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(NATIVE_BINARY_DIR) + "/zstd-file-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& name : files()) std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  Bytes read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  // Exit status of zstd-file with `args`; its stderr in *err.
  int run(const std::string& args, std::string* err) const {
    const std::string command = std::string(NATIVE_BINARY_DIR) + "/zstd/zstd-file " + args +
                                " 2>'" + path("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    const Bytes e = read("stderr.txt");
    err->assign(e.begin(), e.end());
    std::remove(path("stderr.txt").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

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
  stream_test::append(
      &all, stream_test::frameHeader({.singleSegment = false, .windowDescriptor = 7 << 3}));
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

TEST_F(ZstdFileTest, FailuresNameTheErrorAndLeaveNoOutput) {
  const stream_test::RawCase dictCase;
  const Bytes valid = stream_test::handCheckedFrames()[4].bytes;  // with checksum
  Bytes badChecksum = valid;
  badChecksum.back() ^= 1;
  Bytes windowed = stream_test::frameHeader({.singleSegment = false, .windowDescriptor = 1 << 3});
  stream_test::append(&windowed, stream_test::rawBlock({'x'}, true));
  struct Case {
    const char* what;
    Bytes input;
    std::string options;
    const char* message;
  };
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
    write("out", {'o', 'l', 'd'});
    std::string err;
    EXPECT_EQ(run("-d '" + path("in.zst") + "' -o '" + path("out") + "' " + c.options, &err), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(read("out"), (Bytes{'o', 'l', 'd'}));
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
  EXPECT_EQ(run("-d '" + path("missing") + "' -o '" + path("out") + "'", &err), 1);
  EXPECT_EQ(run("-x", &err), 2);
}

}  // namespace
