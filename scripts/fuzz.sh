#!/usr/bin/env bash
# Builds the protocol-reader fuzzer with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [build dir, default build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=${2:-build-fuzz}
mkdir -p "$out"

sources=(
  thrift/lib/cpp2/protocol/fuzz/ProtocolReaderFuzzer.cpp
  thrift/lib/cpp2/protocol/BinaryProtocol.cpp
  thrift/lib/cpp2/protocol/CompactProtocol.cpp
  thrift/lib/cpp2/protocol/ProtocolErrors.cpp
  thrift/lib/cpp2/protocol/ProtocolReaderLimits.cpp
  thrift/lib/cpp2/protocol/VarintUtils.cpp
  thrift/lib/cpp2/protocol/detail/FieldIdStack.cpp
  thrift/lib/cpp/Thrift.cpp
  thrift/lib/cpp/TOutput.cpp
  thrift/lib/cpp/TApplicationException.cpp
  thrift/lib/cpp/protocol/TProtocolException.cpp
)
# The protocol code is compiled with the fuzzer's instrumentation; the buffer
# library under it comes from an ordinary build of the corval target.
cmake -S . -B "$out/deps" -G Ninja -DNATIVE_BUILD_ADDON=OFF -DNATIVE_BUILD_BENCH=OFF \
  >"$out/deps.configure.log" 2>&1 || { cat "$out/deps.configure.log"; exit 1; }
cmake --build "$out/deps" --target corval >"$out/deps.build.log" 2>&1 ||
  { tail -n 40 "$out/deps.build.log"; exit 1; }
binary="$out/protocol_reader_fuzzer"
clang++ -std=c++20 -O1 -g -I. -mavx2 -mbmi -mbmi2 -msse4.2 -mpclmul \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]}" "$out/deps/corval/libcorval.a" -o "$binary" \
  -lglog -lgflags -lfmt -ldouble-conversion -lpthread

corpus="$out/corpus"
mkdir -p "$corpus"
# Seeds: a Compact call message and a Binary struct.
printf '\x03\x00\x82\x21\x01\x04ping\x15\x02\x18\x01x\x00' >"$corpus/compact-message"
printf '\x00\x0c\x08\x00\x01\x00\x00\x00\x05\x0b\x00\x02\x00\x00\x00\x01x\x00' >"$corpus/binary-struct"

"$binary" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 \
  "$corpus" 2>&1 | tail -n 15
