#pragma once

// The zstd-file tests' scratch directory, the program run in it, and the
// machine's real files they compress.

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

namespace zstd_file_test {

using Bytes = std::vector<uint8_t>;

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

  // Exit status of zstd-file with `args`; its stderr in *err. A nonempty
  // `feeder` is a shell command piped into its standard input.
  int run(const std::string& args, std::string* err, const std::string& feeder = "") const {
    const std::string command = (feeder.empty() ? "" : feeder + " | ") +
                                std::string(NATIVE_BINARY_DIR) + "/zstd/zstd-file " + args +
                                " 2>'" + path("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    const Bytes e = read("stderr.txt");
    err->assign(e.begin(), e.end());
    std::remove(path("stderr.txt").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

// Real files of the machine: text, and a shared library larger than a block.
inline const char* const kTextFile = "/usr/include/c++/12/bits/stl_algo.h";
inline const char* const kBinaryFile = "/usr/lib/x86_64-linux-gnu/libm.so.6";

inline Bytes readPath(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace zstd_file_test
