#include "corval/Singleton.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corval {
namespace {

// Collects the text of every log line while it exists.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }

  void send(google::LogSeverity /*severity*/, const char* /*full*/, const char* /*base*/,
            int /*line*/, const google::LogMessageTime& /*time*/, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message, length);
  }

  bool contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::atomic<int> gCountedConstructions{0};

struct Counted {
  Counted() {
    gCountedConstructions.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};
struct ConcurrentVault {};
Singleton<Counted, detail::DefaultTag, ConcurrentVault> theCounted;

TEST(Singleton, OneInstanceUnderConcurrentFirstUse) {
  constexpr int kThreads = 16;
  std::vector<std::shared_ptr<Counted>> got(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      got[i] = Singleton<Counted, detail::DefaultTag, ConcurrentVault>::tryGet();
    });
  }
  go.store(true);
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(gCountedConstructions.load(), 1);
  for (const auto& p : got) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p.get(), got[0].get());
  }
}

struct Circular;
struct CircularVault {};
struct CircularTag {};
Singleton<Circular, CircularTag, CircularVault> theCircular([]() -> Circular* {
  Singleton<Circular, CircularTag, CircularVault>::tryGet();
  return nullptr;
});
struct Circular {};

TEST(SingletonDeathTest, CircularCreationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((Singleton<Circular, CircularTag, CircularVault>::tryGet()),
               "circular singleton dependency: corval::\\(anonymous namespace\\)::Circular/"
               "corval::\\(anonymous namespace\\)::CircularTag");
}

struct Unregistered {};
struct UnregisteredVault {};

TEST(SingletonDeathTest, UnregisteredCreationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      (detail::SingletonHolder<Unregistered>::singleton<detail::DefaultTag, UnregisteredVault>()
           .tryGet()),
      "Creating instance for unregistered singleton: corval::\\(anonymous "
      "namespace\\)::Unregistered");
}

struct Twice {};
struct TwiceVault {};
Singleton<Twice, detail::DefaultTag, TwiceVault> theTwice;

TEST(SingletonDeathTest, DoubleRegistrationAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((Singleton<Twice, detail::DefaultTag, TwiceVault>()),
               "Double registration of singletons of the same underlying type; check for "
               "multiple definitions of type corval::Singleton<corval::\\(anonymous "
               "namespace\\)::Twice>");
}

struct NullCreated {};

TEST(Singleton, EmptyCreateFunctionThrows) {
  try {
    Singleton<NullCreated> s{Singleton<NullCreated>::CreateFunc()};
    FAIL() << "expected std::logic_error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "nullptr_t should be passed if you want corval::(anonymous "
                 "namespace)::NullCreated to be default constructed");
  }
}

std::vector<std::string> gDestroyed;

template <int N>
struct Ordered {
  ~Ordered() { gDestroyed.push_back("Ordered" + std::to_string(N)); }
};
struct OrderVault {};
Singleton<Ordered<1>, detail::DefaultTag, OrderVault> theFirst;
Singleton<Ordered<2>, detail::DefaultTag, OrderVault> theSecond;
Singleton<Ordered<3>, detail::DefaultTag, OrderVault> theThird;

template <int N>
std::shared_ptr<Ordered<N>> getOrdered() {
  return Singleton<Ordered<N>, detail::DefaultTag, OrderVault>::tryGet();
}

TEST(Singleton, DestroyedInReverseCreationOrder) {
  SingletonVault* vault = SingletonVault::singleton<OrderVault>();
  EXPECT_NE(getOrdered<2>(), nullptr);
  EXPECT_NE(getOrdered<3>(), nullptr);
  EXPECT_NE(getOrdered<1>(), nullptr);
  EXPECT_EQ(vault->livingSingletonCount(), 3u);
  vault->destroyInstances();
  EXPECT_EQ(gDestroyed, (std::vector<std::string>{"Ordered1", "Ordered3", "Ordered2"}));
  std::string one = "corval::(anonymous namespace)::Ordered<1>";
  std::string two = "corval::(anonymous namespace)::Ordered<2>";
  std::string three = "corval::(anonymous namespace)::Ordered<3>";
  EXPECT_EQ(
      vault->getShutdownLog(),
      (std::vector<std::string>{"Destroying " + one, one + " destroyed.", "Destroying " + three,
                                three + " destroyed.", "Destroying " + two, two + " destroyed."}));
  // Quiescing: nothing is created.
  EXPECT_EQ(getOrdered<1>(), nullptr);
  EXPECT_EQ(vault->livingSingletonCount(), 0u);
  vault->reenableInstances();
  EXPECT_NE(getOrdered<1>(), nullptr);
}

std::atomic<int> gFlakyAttempts{0};
struct Flaky {};
struct FlakyVault {};
Singleton<Flaky, detail::DefaultTag, FlakyVault> theFlaky([] {
  if (gFlakyAttempts.fetch_add(1) == 0) {
    throw std::runtime_error("first attempt fails");
  }
  return new Flaky();
});

TEST(Singleton, FailedCreationIsRetried) {
  using S = Singleton<Flaky, detail::DefaultTag, FlakyVault>;
  EXPECT_THROW(S::tryGet(), std::runtime_error);
  EXPECT_NE(S::tryGet(), nullptr);
  EXPECT_EQ(gFlakyAttempts.load(), 2);
}

std::atomic<int> gLeakyTeardowns{0};
struct Leaky {};
struct LeakyVault {};
Singleton<Leaky, detail::DefaultTag, LeakyVault> theLeaky(nullptr, [](Leaky* p) {
  gLeakyTeardowns.fetch_add(1);
  delete p;
});

TEST(Singleton, ReferenceHeldThroughDestructionIsReportedAndLeaked) {
  LogCapture capture;
  SingletonVault* vault = SingletonVault::singleton<LeakyVault>();
  std::shared_ptr<Leaky> held = Singleton<Leaky, detail::DefaultTag, LeakyVault>::tryGet();
  ASSERT_NE(held, nullptr);
  vault->destroyInstances();
  EXPECT_EQ(gLeakyTeardowns.load(), 0);
  EXPECT_TRUE(
      capture.contains("Singleton of type corval::(anonymous namespace)::Leaky has a "
                       "living reference at destroyInstances time; beware! Raw pointer "
                       "is "));
  EXPECT_TRUE(vault->getShutdownLog().empty());
  EXPECT_FALSE(capture.contains("was released."));
  Leaky* raw = held.get();
  held.reset();
  EXPECT_TRUE(capture.contains("Singleton corval::(anonymous namespace)::Leaky was released."));
  EXPECT_TRUE(capture.contains("Stacktrace:"));
  delete raw;  // the leaked object; nothing else frees it
}

}  // namespace
}  // namespace corval
