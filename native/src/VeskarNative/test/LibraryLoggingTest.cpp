#include "VeskarNative/LibraryLogging.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace veskar {
namespace {

// Each case runs in a child process of its own (glog is set up once per
// process); the child exits with 0 when its checks hold.
class LibraryLoggingTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs `log` with standard error captured into a file; returns what it wrote.
template <typename Body>
std::string stderrOf(Body log) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  log();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) {
    text.push_back(static_cast<char>(c));
  }
  std::fclose(capture);
  return text;
}

bool hasLogFiles(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".log.") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(LibraryLoggingTest, WarningsReachStandardErrorAndNothingElseIsWritten) {
  EXPECT_EXIT(
      {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("library-logging-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("TMPDIR", dir.c_str(), 1);
        setenv("TEST_TMPDIR", dir.c_str(), 1);
        const std::string text = stderrOf([] {
          initializeLibraryLogging();
          initializeLibraryLogging();
          LOG(INFO) << "progress line";
          LOG(WARNING) << "warning line";
          LOG(ERROR) << "error line";
        });
        const bool files = hasLogFiles(dir);
        std::filesystem::remove_all(dir);
        const bool ok = text.find("warning line") != std::string::npos &&
                        text.find("error line") != std::string::npos &&
                        text.find("progress line") == std::string::npos &&
                        text.find("InitGoogleLogging") == std::string::npos && !files;
        if (!ok) {
          std::fprintf(stderr, "stderr was: [%s], log files: %d\n", text.c_str(), files);
        }
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(LibraryLoggingTest, AHostThatSetUpLoggingKeepsItsSettings) {
  EXPECT_EXIT(
      {
        google::InitGoogleLogging("host");
        FLAGS_logtostderr = true;
        FLAGS_stderrthreshold = google::GLOG_ERROR;
        const std::string text = stderrOf([] {
          initializeLibraryLogging();
          LOG(INFO) << "host info line";
        });
        const bool ok = FLAGS_logtostderr && FLAGS_stderrthreshold == google::GLOG_ERROR &&
                        text.find("host info line") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(LibraryLoggingTest, TheUsersOwnThresholdIsKept) {
  EXPECT_EXIT(
      {
        // glog read its defaults from the environment when the process
        // started; the variable tells that the user chose this one.
        setenv("GLOG_stderrthreshold", "0", 1);
        FLAGS_stderrthreshold = google::GLOG_INFO;
        const std::string text = stderrOf([] {
          initializeLibraryLogging();
          LOG(INFO) << "info the user asked for";
        });
        std::exit(text.find("info the user asked for") != std::string::npos ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veskar
