#!/usr/bin/env bash
# Runs every test: the GoogleTest suites of the main build and of a Release
# build with clang (which also builds the benchmarks), the unit tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and node's test
# runner over the add-on and the simulated headset; the concurrency tests also
# run under ThreadSanitizer and the parsers of peer bytes under libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# The GoogleTest suites of one tree. Tests on the fixed device port run one
# at a time, in a private network namespace where possible so nothing else
# on the machine can clash.
gtests() {
  (cd "$1" && ctest --output-on-failure -j "$jobs" -LE serial)
  if (cd "$1" && ctest -N -L serial | grep -q "Total Tests: [1-9]"); then
    scripts/isolated.sh bash -c "cd '$1' && ctest --output-on-failure -L serial"
  fi
}

scripts/build.sh build
gtests build

scripts/build.sh build-clang-release -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
gtests build-clang-release

scripts/build.sh build-asan -DNATIVE_SANITIZE=ON -DNATIVE_BUILD_ADDON=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs" -L unit)

# The concurrency tests again under ThreadSanitizer; only the suites of the
# synchronization primitives, thread-locals and their users, the event loop,
# the channel, the client streams, the device session and the codec context
# pools and the shared prepared dictionaries, to stay quick.
scripts/build.sh build-tsan -DNATIVE_TSAN=ON -DNATIVE_BUILD_ADDON=OFF -DNATIVE_BUILD_BENCH=OFF
(cd build-tsan && ctest --output-on-failure -j "$jobs" -L unit \
  -R '^(SharedMutex|Baton|SaturatingSemaphore|Futex|ThreadLocal|SingletonThreadLocal|TLRefCount|ReadMostlySharedPtr|PerCoreSharedPtr|StaticSingletonManager|Random|Hazptr|SingleWriterFixedHashMap|RequestContext|Singleton|UnboundedQueue|Observer|Flags\.|PluggableFunction|Future|TryTest|CancellationTokenTest|TimekeeperTest|ExecutorTest|FiberManagerTest|FiberOnEventBaseTest|ThreadBatonTest|EventBaseTest|ScopedEventBaseThreadTest|DelayedDestructionTest|AsyncSocket|CloseOnFailedWrite|ClientBufferedStreamTest|ClientStreamBridgeTest|ClientSinkBridgeTest|RocketClientChannelTest|RocketClientChannelZstdTest|SimulatedHeadsetChannelTest|TileTest|RequestCallbackTest|VeskarServiceClientTest|VeskarServiceSendTest|ServiceSessionTest|ChildProcess|DictionarySharingTest|CompressionDictionaryTest\.PreparedDictionarySharedByThreads|CompressionContextPoolTest|ZstdContextPoolsTest)')

# The readers of peer bytes under libFuzzer, a bounded time per target.
scripts/fuzz.sh 20

node_tests=$(find native/test tools -name '*.test.js' -not -path '*/node_modules/*' 2>/dev/null | sort || true)
if [ -n "$node_tests" ]; then
  # shellcheck disable=SC2086
  scripts/isolated.sh node --test --test-concurrency=1 $node_tests
fi
