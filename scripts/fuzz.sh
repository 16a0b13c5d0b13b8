#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time. Fails when a
# target finds a crash.
# Targets: the protocol readers, the THeader frame reader, the HTTP parser,
# the Rocket frame parser, frame sequences to a Rocket client with open
# streams and sinks, the Huffman table readers with decoding, the Zstandard
# sequences section (header, tables, both sequence decoders), the entropy
# table headers (FSE counts, Huffman weights) with FSE table building and decoding,
# whole Zstandard frames one-shot into a capped output and step by step,
# streamed frames in random chunks, dictionary loading with decoding,
# compression-dictionary loading with round trips, frames of the older formats
# 4 to 7 (one-shot and buffered, compared), older frames among others through
# the size queries, one-shot and streaming decoding, and the Zstandard codec
# over chains of small elements.
# Usage: scripts/fuzz.sh [seconds per target, default 20] [build dir, default build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
out=${2:-build-fuzz}
mkdir -p "$out"

exceptions=(
  thrift/lib/cpp/Thrift.cpp
  thrift/lib/cpp/TOutput.cpp
  thrift/lib/cpp/TApplicationException.cpp
  thrift/lib/cpp/protocol/TProtocolException.cpp
  thrift/lib/cpp/transport/TTransportException.cpp
)
protocol_sources=(
  thrift/lib/cpp2/protocol/fuzz/ProtocolReaderFuzzer.cpp
  thrift/lib/cpp2/protocol/BinaryProtocol.cpp
  thrift/lib/cpp2/protocol/CompactProtocol.cpp
  thrift/lib/cpp2/protocol/ProtocolErrors.cpp
  thrift/lib/cpp2/protocol/ProtocolReaderLimits.cpp
  thrift/lib/cpp2/protocol/VarintUtils.cpp
  thrift/lib/cpp2/protocol/detail/FieldIdStack.cpp
  "${exceptions[@]}"
)
http_sources=(
  thrift/lib/cpp/util/fuzz/HttpParserFuzzer.cpp
  thrift/lib/cpp/util/THttpParser.cpp
  thrift/lib/cpp/util/THttpClientParser.cpp
  thrift/lib/cpp/transport/TBufferBase.cpp
  thrift/lib/cpp/transport/TMemoryBuffer.cpp
  "${exceptions[@]}"
)
header_sources=(
  thrift/lib/cpp/transport/fuzz/THeaderReaderFuzzer.cpp
  thrift/lib/cpp/transport/THeader.cpp
  thrift/lib/cpp/transport/THeaderFormat.cpp
  thrift/lib/cpp/protocol/TProtocol.cpp
  thrift/lib/cpp/protocol/TBinaryProtocol.cpp
  thrift/lib/cpp/protocol/TCompactProtocol.cpp
  thrift/lib/cpp/protocol/detail/LegacyStringReader.cpp
  thrift/lib/cpp2/protocol/ProtocolErrors.cpp
  "${http_sources[@]:1}"
)
rocket_sources=(
  thrift/lib/cpp2/transport/rocket/framing/fuzz/FrameParserFuzzer.cpp
  thrift/lib/cpp2/transport/rocket/framing/ErrorCode.cpp
  thrift/lib/cpp2/transport/rocket/framing/Flags.cpp
  thrift/lib/cpp2/transport/rocket/framing/FrameReaders.cpp
  thrift/lib/cpp2/transport/rocket/framing/FrameSerializer.cpp
  thrift/lib/cpp2/transport/rocket/framing/Frames.cpp
  thrift/lib/cpp2/transport/rocket/framing/Parser.cpp
  thrift/lib/cpp2/transport/rocket/framing/Payload.cpp
  "${exceptions[@]}"
)
# The Rocket client and the rest of the transport are instrumented; the RPC
# library around them comes from the ordinary build (its copies of these
# files are not linked: the instrumented objects define their symbols). The
# runtime flags (RocketFlags.cpp) come from there too: they hold no parsing.
stream_sources=(
  thrift/lib/cpp2/transport/rocket/client/fuzz/StreamFrameFuzzer.cpp
  thrift/lib/cpp2/transport/rocket/client/EncodedErrors.cpp
  thrift/lib/cpp2/transport/rocket/client/RequestContext.cpp
  thrift/lib/cpp2/transport/rocket/client/RocketClient.cpp
  thrift/lib/cpp2/transport/rocket/client/RocketClientStreams.cpp
  thrift/lib/cpp2/transport/rocket/client/RocketSinkServerCallback.cpp
  thrift/lib/cpp2/transport/rocket/client/RocketStreamServerCallback.cpp
  thrift/lib/cpp2/transport/rocket/client/ServerCallbackUniquePtr.cpp
  thrift/lib/cpp2/transport/rocket/PayloadCompression.cpp
  thrift/lib/cpp2/transport/rocket/PayloadUtils.cpp
  thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.cpp
  "${rocket_sources[@]:1}"
)
huffman_sources=(
  zstd/decompress/fuzz/HuffmanTableFuzzer.cpp
  zstd/decompress/HuffmanDecode.cpp
  zstd/decompress/HuffmanDecodeChoice.cpp
  zstd/decompress/HuffmanDecodeX1.cpp
  zstd/decompress/HuffmanDecodeX2.cpp
  zstd/decompress/HuffmanFourStreams.cpp
  zstd/common/EntropyCommon.cpp
  zstd/common/FseDecompress.cpp
  zstd/common/Errors.cpp
)
sequences_sources=(
  zstd/decompress/fuzz/SequencesFuzzer.cpp
  zstd/decompress/DecompressionContext.cpp
  zstd/decompress/SequenceTables.cpp
  zstd/decompress/SequenceDecode.cpp
  zstd/decompress/DecompressionDictionary.cpp
  zstd/common/Allocation.cpp
  zstd/common/CpuFeatures.cpp
  "${huffman_sources[@]:1}"
)
fse_sources=(
  zstd/common/fuzz/FseFuzzer.cpp
  zstd/common/EntropyCommon.cpp
  zstd/common/FseDecompress.cpp
  zstd/common/Errors.cpp
)
legacy_sources=(
  zstd/legacy/fuzz/LegacyFrameFuzzer.cpp
  zstd/legacy/LegacyDispatch.cpp
  zstd/legacy/FseLegacy6.cpp
  zstd/legacy/HuffmanLegacyCore.cpp
  zstd/legacy/HufLegacy5.cpp
  zstd/legacy/HufLegacy6.cpp
  zstd/legacy/HufLegacy7.cpp
  zstd/legacy/LegacyBlock.cpp
  zstd/legacy/LegacyEscapeBlock.cpp
  zstd/legacy/LegacyEscapeFrame.cpp
  zstd/legacy/ZstdLegacy4.cpp
  zstd/legacy/ZstdLegacy4Buffered.cpp
  zstd/legacy/ZstdLegacy5.cpp
  zstd/legacy/ZstdLegacy5Buffered.cpp
  zstd/legacy/ZstdLegacy6.cpp
  zstd/legacy/ZstdLegacy6Buffered.cpp
  zstd/legacy/ZstdLegacy7.cpp
  zstd/legacy/ZstdLegacy7Buffered.cpp
  zstd/decompress/HuffmanDecodeChoice.cpp
  zstd/common/Allocation.cpp
  zstd/common/Xxhash.cpp
  zstd/common/Errors.cpp
)
# The frame level reaches the older formats through the dispatch (the
# legacy sources without the shared ones).
frame_sources=(
  zstd/decompress/fuzz/FrameDecompressFuzzer.cpp
  zstd/decompress/FrameDecode.cpp
  zstd/decompress/BlockDecode.cpp
  zstd/common/Xxhash.cpp
  "${legacy_sources[@]:1:17}"
  "${sequences_sources[@]:1}"
)
zstream_sources=(
  zstd/decompress/fuzz/StreamDecompressFuzzer.cpp
  zstd/decompress/StreamingDecompression.cpp
  "${frame_sources[@]:1}"
)
dictionary_sources=(
  zstd/decompress/fuzz/DictionaryFuzzer.cpp
  "${zstream_sources[@]:1}"
)
legacy_dispatch_sources=(
  zstd/legacy/fuzz/LegacyDispatchFuzzer.cpp
  "${zstream_sources[@]:1}"
)
# The whole codec: the encoder runs beside the decoder that checks it.
cdictionary_sources=(
  zstd/compress/fuzz/CompressionDictionaryFuzzer.cpp
  zstd/common/*.cpp
  zstd/compress/*.cpp
  zstd/decompress/*.cpp
  zstd/legacy/*.cpp
)
codec_sources=(
  corval/io/compression/fuzz/ZstdCodecFuzzer.cpp
  corval/io/compression/ZstdStreamCodec.cpp
  corval/io/compression/StreamCodec.cpp
  "${zstream_sources[@]:1}"
)

# The code under test is compiled with the fuzzer's instrumentation; the
# buffer and codec library under it (and, for the Rocket targets, the RPC
# library around them) comes from an ordinary build of the corval, thrift
# and generated targets. The Zstandard library comes last, for the codec
# table of corval: targets that compile Zstandard sources themselves take
# nothing from it.
cmake -S . -B "$out/deps" -G Ninja -DNATIVE_WERROR=ON -DNATIVE_BUILD_ADDON=OFF -DNATIVE_BUILD_BENCH=OFF \
  >"$out/deps.configure.log" 2>&1 || { cat "$out/deps.configure.log"; exit 1; }
cmake --build "$out/deps" --target corval thrift generated zstd >"$out/deps.build.log" 2>&1 ||
  { tail -n 40 "$out/deps.build.log"; exit 1; }

build() {
  local binary=$1
  shift
  clang++ -std=c++20 -O1 -g -I. -isystem /usr/include/double-conversion \
    -mavx2 -mbmi -mbmi2 -msse4.2 -mpclmul \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$@" -Wl,--start-group "$out/deps/generated/libgenerated.a" "$out/deps/thrift/libthrift.a" \
    "$out/deps/corval/libcorval.a" -Wl,--end-group "$out/deps/zstd/libzstd.a" -o "$binary" \
    -lglog -lgflags -lfmt -ldouble-conversion -lz -levent -lboost_context -lboost_thread -lpthread \
    >"$binary.build.log" 2>&1 ||
    { cat "$binary.build.log"; return 1; }
}

build "$out/protocol_reader_fuzzer" "${protocol_sources[@]}" &
p1=$!
build "$out/http_parser_fuzzer" "${http_sources[@]}" &
p2=$!
build "$out/theader_reader_fuzzer" "${header_sources[@]}" &
p3=$!
wait $p1
wait $p2
build "$out/rocket_parser_fuzzer" "${rocket_sources[@]}" &
p4=$!
wait $p3
build "$out/rocket_stream_fuzzer" "${stream_sources[@]}" &
p5=$!
wait $p4
wait $p5
build "$out/huffman_table_fuzzer" "${huffman_sources[@]}"
build "$out/sequences_fuzzer" "${sequences_sources[@]}"
build "$out/fse_fuzzer" "${fse_sources[@]}"
build "$out/legacy_frame_fuzzer" "${legacy_sources[@]}"
build "$out/frame_fuzzer" "${frame_sources[@]}"
build "$out/zstream_fuzzer" "${zstream_sources[@]}"
build "$out/dictionary_fuzzer" "${dictionary_sources[@]}"
build "$out/legacy_dispatch_fuzzer" "${legacy_dispatch_sources[@]}"
build "$out/cdictionary_fuzzer" "${cdictionary_sources[@]}"
build "$out/zstd_codec_fuzzer" "${codec_sources[@]}"

seed() {
  mkdir -p "$out/corpus/$1"
  printf "$3" >"$out/corpus/$1/$2"
}
# Protocol readers: a Compact call message and a Binary struct.
seed protocol compact-message '\x03\x00\x82\x21\x01\x04ping\x15\x02\x18\x01x\x00'
seed protocol binary-struct '\x00\x0c\x08\x00\x01\x00\x00\x00\x05\x0b\x00\x02\x00\x00\x00\x01x\x00'
# HTTP parser: a sized, a chunked and a 100-continue response.
seed http sized '\x00HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello'
seed http chunked '\x03HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n'
seed http continue '\x00HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n'
# THeader reader: a header frame with headers, framed and unframed Compact
# messages, an HTTP response.
seed theader header '\x00\x00\x00\x00\x1a\x0f\xff\x00\x00\x00\x00\x00\x07\x00\x03\x02\x00\x01\x01\x01a\x01b\x00\x00\x00\x00\x82\x21\x00\x00'
seed theader framed '\x00\x00\x00\x00\x09\x82\x21\x01\x04ping\x00'
seed theader unframed '\x18\x82\x21\x01\x04ping\x15\x02\x18\x01x\x00'
seed theader http '\x00HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok'
# Rocket parser: a CANCEL and a PAYLOAD with metadata, then an EXT frame.
seed rocket frames '\x08\x00\x00\x06\x00\x00\x00\x01\x24\x00\x00\x00\x0b\x00\x00\x00\x03\x29\x60\x00\x00\x01mdd'
seed rocket ext '\x02\x00\x00\x0b\x00\x00\x00\x00\xfc\x00\x00\x00\x0f\xb1x'
# Rocket client streams (ids 1 and 3) and sink (id 5): setup reply
# (version 8), first responses, elements, headers, credits, final response.
seed stream lifecycle '\x2f\x00\x00\x0b\x00\x00\x00\x00\x31\x00\x1c\x15\x10\x00\x00\x00\x00\x07\x00\x00\x00\x01\x28\x20\x66\x00\x00\x07\x00\x00\x00\x03\x28\x20\x66\x00\x00\x07\x00\x00\x00\x05\x28\x20\x66\x00\x00\x07\x00\x00\x00\x01\x28\x20\x65\x00\x00\x0a\x00\x00\x00\x05\x20\x00\x00\x00\x00\x02\x00\x00\x07\x00\x00\x00\x03\x28\x60\x65\x00\x00\x07\x00\x00\x00\x05\x28\x60\x7a'
seed stream errors '\x93\x00\x00\x06\x00\x00\x00\x01\x28\x20\x00\x00\x0a\x00\x00\x00\x01\x2c\x00\x00\x00\x02\x01\x00\x00\x0b\x00\x00\x00\x03\xfc\x00\x00\x00\x12\x34\x3f\x00\x00\x06\x00\x00\x00\x05\x24\x00\x00\x00\x06\x00\x00\x00\x07\x28\x60'
# Huffman tables (output size, capacities, description, streams): one
# stream and four with FSE-compressed weights, one stream with direct weights.
seed huffman one-stream '\x03\x00\x00\x04\x10\x3f\x60\x04\x16'
seed huffman four-streams '\x07\x00\x03\x04\x10\x3f\x60\x04\x01\x00\x01\x00\x01\x00\x05\x05\x05\x05'
seed huffman direct '\x03\x00\x00\x84\x43\x20\x10\x01\x0d'
# Sequences sections (control, literals, then sections behind their
# lengths): one predefined sequence, then its tables repeated; one-symbol
# tables over a previous segment.
seed sequences repeat '\xfc\x03\x00abc\x05\x00\x01\x00\x0e\x6e\x08\x05\x00\x01\xfc\x0e\x6e\x08'
seed sequences one-symbol '\xfd\x03\x00abc\x05\x00\x01\x54\x03\x09\x03\x08\x00'
# Entropy headers (symbol limit, output capacity / 8, header and payload):
# counts with a 32-symbol payload, counts with a zero run, direct weights.
seed fse payload '\xff\x08\xa0\x90\x15\xe7\xc3\x33\x20\x0f\x60\xbc\xc5\x00\xa4\x09\xde\xe2\x16'
seed fse zero-run '\x05\x02\x00\xc2\xfc\x33\x01'
seed fse weights '\xff\x02\x84\x43\x20\x10'
# Frames (capacity control byte, then the frames): one sequence with a
# checksum; a skippable frame, a raw and an RLE frame.
seed frame sequence '\x01\x28\xb5\x2f\xfd\x24\x09\x4d\x00\x00\x18\x61\x62\x63\x01\x00\x0e\x6e\x08\x57\x46\x52\x17'
seed frame several '\x01\x50\x2a\x4d\x18\x01\x00\x00\x00\xde\x28\xb5\x2f\xfd\x20\x03\x19\x00\x00\x61\x62\x63\x28\xb5\x2f\xfd\x20\x0a\x53\x00\x00\x41'
# Streams (window log and chunk-size seed, output cap, then the frames): two
# frames in small chunks; a 1 KiB-window frame with a sequence.
seed zstream two-frames '\x52\x01\x28\xb5\x2f\xfd\x20\x03\x19\x00\x00\x61\x62\x63\x28\xb5\x2f\xfd\x24\x09\x4d\x00\x00\x18\x61\x62\x63\x01\x00\x0e\x6e\x08\x57\x46\x52\x17'
seed zstream window '\xa0\x00\x28\xb5\x2f\xfd\x00\x00\x2d\x00\x00\x18\x61\x62\x63\x00'
# The Zstandard codec (element size and output range, then the data): a
# frame with one sequence in 3-byte elements; a raw frame and junk after it.
seed codec sequence '\x42\x28\xb5\x2f\xfd\x24\x09\x4d\x00\x00\x18\x61\x62\x63\x01\x00\x0e\x6e\x08\x57\x46\x52\x17'
seed codec junk '\x00\x28\xb5\x2f\xfd\x20\x03\x19\x00\x00\x61\x62\x63\x00'
# Dictionaries (control, 2-byte size, dictionary, frames): plain content
# and a frame with one sequence; a formatted dictionary's first bytes.
seed dictionary plain '\x00\x08\x00license:\x28\xb5\x2f\xfd\x20\x09\x4d\x00\x00\x18\x61\x62\x63\x01\x00\x0e\x6e\x08'
seed dictionary formatted '\x01\x0c\x00\x37\xa4\x30\xec\x01\x00\x00\x00\x81\x10\x3f\x60\x28\xb5\x2f\xfd\x21\x01\x01\x08\x00\x00\x61'
# Compression dictionaries (control, 2-byte size, dictionary, data): plain
# content at level 3; a formatted dictionary's first bytes at level 1; a
# whole formatted dictionary (every byte coded, 18 offset codes) at level 1.
seed cdictionary plain '\x10\x10\x00{"camera":"cam-1","kind":"motion","camera":"cam-2","kind":"tamper"}'
seed cdictionary formatted '\x02\x0c\x00\x37\xa4\x30\xec\x01\x00\x00\x00\x81\x10\x3f\x60abcabcabc'
seed cdictionary whole-formatted '\x02\xca\x00\x37\xa4\x30\xec\x0a\xec\x05\x00\x31\x10\x50\x7b\x00\xc0\xeb\xf0\x3a\xbc\x0e\xaf\xc3\xeb\xf0\x3a\xbc\x0e\xaf\xc3\xeb\xf8\x55\x55\x55\x55\x5d\x4a\x8d\xa6\x6b\x7e\x7e\x19\x81\x88\x34\xb1\x2c\xcb\x7a\x11\x22\xce\x00\x01\x54\x55\xd5\x39\x23\x45\xc2\x4c\x1e\x66\x51\x12\x74\x8e\x31\xb3\x1e\x14\xa7\x66\x84\xa3\x42\x02\xe2\xd1\x60\x28\x14\x89\x44\x22\x71\x38\x1c\x0e\x07\xc3\x30\x0c\xc3\x30\x0c\xc3\x30\x08\x82\x10\x42\x08\x21\x84\x10\x42\x44\x44\xe4\x01\x04\x68\x07\xe5\x03\x83\x42\x02\x79\x34\x16\x8b\x44\x22\x91\x20\x08\x82\x20\x86\x61\x18\xc6\x18\x63\x8c\x55\xf5\x01\x00\x00\x00\x04\x00\x00\x00\x08\x00\x00\x00\x7b\x22\x63\x61\x6d\x65\x72\x61\x22\x3a\x22\x63\x61\x6d\x2d\x30\x37\x22\x2c\x22\x6b\x69\x6e\x64\x22\x3a\x22\x6d\x6f\x74\x69\x6f\x6e\x22\x2c\x22\x73\x69\x74\x65\x22\x3a\x22\x6c\x6f\x62\x62\x79\x22\x7d{"camera":"cam-09","kind":"motion","site":"roof"}'
# Older-format frames (control byte, frame): a format-6 frame of a raw and a
# compressed block; a format-7 frame with checksum, a run-length block and
# a compressed block with one predefined sequence.
seed legacy format6 '\x00\x26\xb5\x2f\xfd\x00\x40\x00\x03abc\x00\x00\x05\x83xyz\x00\xc0\x00\x00'
seed legacy format7 '\x13\x27\xb5\x2f\xfd\x04\x00\x80\x00\x10Z\x40\x00\x02ok\xc0\x00\x00'
# Format 4: a raw block, then a compressed block of raw literals without
# sequences (raw tables, their three states); format 5: raw literals and one
# sequence with one-symbol tables (offset 1, match length 4).
seed legacy format4 '\x00\x24\xb5\x2f\xfd\x00\x40\x00\x03abc\x00\x00\x0d\x0d\x00\x00xyz\x00\x00\x54\x00\x00\x00\x04\xc0\x00\x00'
seed legacy format5 '\x01\x25\xb5\x2f\xfd\x00\x00\x00\x0b\x83abc\x01\x54\x00\x03\x01\x00\x01\xc0\x00\x00'
# Dispatch (chunk-size seed, then frames): a format-4 frame, a skippable frame and
# a current frame; a format-5 frame and a format-6 frame.
seed legacy_dispatch mixed '\x05\x24\xb5\x2f\xfd\x00\x40\x00\x03abc\xc0\x00\x00\x50\x2a\x4d\x18\x01\x00\x00\x00\xde\x28\xb5\x2f\xfd\x20\x03\x19\x00\x00\x61\x62\x63'
seed legacy_dispatch older '\x09\x25\xb5\x2f\xfd\x00\x00\x00\x0b\x83abc\x01\x54\x00\x03\x01\x00\x01\xc0\x00\x00\x26\xb5\x2f\xfd\x00\x40\x00\x03abc\xc0\x00\x00'

run() {
  echo "== $1 (${seconds}s)"
  "$out/$1" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 \
    "$out/corpus/$2" 2>&1 | tail -n 6
}
run protocol_reader_fuzzer protocol
run http_parser_fuzzer http
run theader_reader_fuzzer theader
run rocket_parser_fuzzer rocket
run rocket_stream_fuzzer stream
run huffman_table_fuzzer huffman
run sequences_fuzzer sequences
run fse_fuzzer fse
run legacy_frame_fuzzer legacy
run frame_fuzzer frame
run zstream_fuzzer zstream
run dictionary_fuzzer dictionary
run legacy_dispatch_fuzzer legacy_dispatch
run cdictionary_fuzzer cdictionary
run zstd_codec_fuzzer codec
