// Compact and Binary encoding and decoding: a record shaped like the request
// metadata of an RPC call, a record holding a 10 KiB binary field, and bare
// varints.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/VarintUtils.h"

namespace {

using namespace apache::thrift;
using protocol::T_I32;
using protocol::T_I64;
using protocol::T_MAP;
using protocol::T_STOP;
using protocol::T_STRING;

// The default values are the payload itself: the encode and decode benchmarks use a
// default-constructed record, so changing one changes the encoded size and the timings.
struct MetadataRecord {
  std::int32_t protocol = 2;
  std::string name = "subscribeToVideo";
  std::int32_t kind = 4;
  std::int32_t clientTimeoutMs = 30000;
  std::int32_t queueTimeoutMs = 1000;
  std::int32_t priority = 2;
  std::map<std::string, std::string> otherMetadata = {{"client_id", "native-7f3a"},
                                                      {"trace", "00f1c2d3e4b5a697"}};
  std::string host = "127.0.0.1";
  std::int64_t flags = 1;
  std::int32_t compression = 0;
};

// Field ids are written in ascending order with small gaps (3 to 5, 9 to 12, 12 to 20). Compact
// stores an id as the difference from the previous one when that is 1 to 15, so each header here
// takes its short form. Ids and types must stay in step with the switch in read().
template <class Writer>
void write(Writer& w, const MetadataRecord& r) {
  w.writeStructBegin("RequestMetadata");
  w.writeFieldBegin("protocol", T_I32, 1);
  w.writeI32(r.protocol);
  w.writeFieldBegin("name", T_STRING, 2);
  w.writeString(r.name);
  w.writeFieldBegin("kind", T_I32, 3);
  w.writeI32(r.kind);
  w.writeFieldBegin("clientTimeoutMs", T_I32, 5);
  w.writeI32(r.clientTimeoutMs);
  w.writeFieldBegin("queueTimeoutMs", T_I32, 6);
  w.writeI32(r.queueTimeoutMs);
  w.writeFieldBegin("priority", T_I32, 7);
  w.writeI32(r.priority);
  w.writeFieldBegin("otherMetadata", T_MAP, 8);
  // The entry count goes out before the entries, so exactly this many key and value pairs must
  // follow; read() relies on it to know where the map ends.
  w.writeMapBegin(T_STRING, T_STRING, static_cast<std::uint32_t>(r.otherMetadata.size()));
  for (const auto& [k, v] : r.otherMetadata) {
    w.writeString(k);
    w.writeString(v);
  }
  w.writeFieldBegin("host", T_STRING, 9);
  w.writeString(r.host);
  w.writeFieldBegin("flags", T_I64, 12);
  w.writeI64(r.flags);
  w.writeFieldBegin("compression", T_I32, 20);
  w.writeI32(r.compression);
  w.writeFieldStop();
  w.writeStructEnd();
}

// Dispatches on the field id alone, so a known id must carry the type write() gave it. A field
// absent from the input leaves the record's current value in place.
template <class Reader>
void read(Reader& reader, MetadataRecord& r) {
  std::string name;
  reader.readStructBegin(name);
  for (;;) {
    TType type;
    std::int16_t id = 0;
    reader.readFieldBegin(name, type, id);
    // The stop marker has no value behind it, so it has to be caught before the switch, where the
    // default case would try to skip one.
    if (type == T_STOP) {
      break;
    }
    switch (id) {
      case 1:
        reader.readI32(r.protocol);
        break;
      case 2:
        reader.readString(r.name);
        break;
      case 3:
        reader.readI32(r.kind);
        break;
      case 5:
        reader.readI32(r.clientTimeoutMs);
        break;
      case 6:
        reader.readI32(r.queueTimeoutMs);
        break;
      case 7:
        reader.readI32(r.priority);
        break;
      case 8: {
        TType k, v;
        std::uint32_t size;
        reader.readMapBegin(k, v, size);
        // A default record already holds two entries; without clearing, they would mix with the
        // decoded ones, and the loop below would overwrite strings instead of inserting new nodes.
        r.otherMetadata.clear();
        for (std::uint32_t i = 0; i < size; ++i) {
          std::string key;
          reader.readString(key);
          // Indexing creates an empty value that is then filled in place; a repeated key
          // overwrites the earlier value.
          reader.readString(r.otherMetadata[key]);
        }
        break;
      }
      case 9:
        reader.readString(r.host);
        break;
      case 12:
        reader.readI64(r.flags);
        break;
      case 20:
        reader.readI32(r.compression);
        break;
      default:
        // Consumes the value of an unknown field so that the next readFieldBegin starts on a field
        // header.
        reader.skip(type);
    }
  }
  reader.readStructEnd();
}

template <class Writer>
void BM_EncodeMetadata(benchmark::State& state) {
  MetadataRecord record;
  for (auto _ : state) {
    // Queue and writer are new in each iteration, so the time includes allocating and freeing the
    // output. The queue is declared first and so outlives the writer pointing at it.
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    Writer w;
    w.setOutput(&queue, 256);
    write(w, record);
    benchmark::DoNotOptimize(queue.front());
  }
}

template <class Writer>
std::unique_ptr<corval::IOBuf> encodedMetadata() {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  Writer w;
  w.setOutput(&queue, 256);
  write(w, MetadataRecord());
  return queue.move();
}

template <class Writer>
void BM_DecodeMetadata(benchmark::State& state) {
  // Encoded once, outside the timed loop; the iterations all decode this same buffer, which must
  // outlive the readers.
  auto input = encodedMetadata<Writer>();
  for (auto _ : state) {
    // Taking the reader type from the writer keeps the two on the same protocol.
    typename Writer::ProtocolReader reader;
    reader.setInput(input.get());
    // Built inside the loop, so constructing the default strings and map is part of the measured
    // time.
    MetadataRecord record;
    read(reader, record);
    benchmark::DoNotOptimize(record);
  }
  state.counters["bytes"] = static_cast<double>(input->computeChainDataLength());
}

// A record {1: i64 timestamp, 2: binary data} with 10 KiB of data, the data
// held in an IOBuf (shared into the output when managed).
template <class Writer>
void BM_EncodeBinary10K(benchmark::State& state) {
  auto data = corval::IOBuf::copyBuffer(std::string(10 * 1024, 'v'));
  for (auto _ : state) {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    Writer w;
    w.setOutput(&queue, 16320);
    w.writeStructBegin("VideoPacket");
    w.writeFieldBegin("timestamp", T_I64, 1);
    w.writeI64(1700000000123456789);
    w.writeFieldBegin("data", T_STRING, 2);
    w.writeBinary(*data);
    w.writeFieldStop();
    w.writeStructEnd();
    benchmark::DoNotOptimize(queue.front());
  }
}

// kToIOBuf picks the readBinary overload: true decodes the field into an IOBuf, false into a
// std::string.
template <class Writer, bool kToIOBuf>
void BM_DecodeBinary10K(benchmark::State& state) {
  auto data = corval::IOBuf::copyBuffer(std::string(10 * 1024, 'v'));
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  {
    Writer w;
    w.setOutput(&queue, 16320);
    w.writeStructBegin("VideoPacket");
    w.writeFieldBegin("timestamp", T_I64, 1);
    w.writeI64(1700000000123456789);
    w.writeFieldBegin("data", T_STRING, 2);
    w.writeBinary(*data);
    w.writeFieldStop();
    w.writeStructEnd();
  }
  auto input = queue.move();
  for (auto _ : state) {
    typename Writer::ProtocolReader reader;
    reader.setInput(input.get());
    std::string name;
    TType type;
    std::int16_t id;
    std::int64_t timestamp;
    reader.readStructBegin(name);
    // The layout is known, so fields are read in fixed order without checking type or id; a change
    // to the writes above needs the same change here.
    reader.readFieldBegin(name, type, id);
    reader.readI64(timestamp);
    reader.readFieldBegin(name, type, id);
    if constexpr (kToIOBuf) {
      std::unique_ptr<corval::IOBuf> out;
      reader.readBinary(out);
      benchmark::DoNotOptimize(out);
    } else {
      std::string out;
      reader.readBinary(out);
      benchmark::DoNotOptimize(out);
    }
    // Reads the stop marker, completing the record.
    reader.readFieldBegin(name, type, id);
    reader.readStructEnd();
  }
}

// 4096 values of up to `bits` bits, spread over the varint lengths that
// covers (bits 64: 1 to 10 bytes; bits 14: the 1- and 2-byte ids, lengths
// and sizes that dominate real records).
std::vector<std::uint64_t> varintValues(int bits) {
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> values(4096);
  for (auto& v : values) {
    // The first draw is cut to its top `bits` bits, the second shifts it down by 0 to bits - 1.
    // With 14 bits, 16383 shifted by 0 stays 16383 (2 bytes), shifted by 7 it becomes 127 (1
    // byte). `bits` must be 1 to 64: 0 would shift by 64 and divide by zero.
    v = (rng() >> (64 - bits)) >> (rng() % static_cast<std::uint64_t>(bits));
  }
  return values;
}

void BM_VarintEncode(benchmark::State& state) {
  auto values = varintValues(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    // 4096 values of at most 10 bytes make 40960 bytes, less than the 65536 given here.
    corval::io::QueueAppender out(&queue, 65536);
    for (std::uint64_t v : values) {
      util::writeVarint(out, v);
    }
    benchmark::DoNotOptimize(queue.front());
  }
  // Counts single varints, 4096 per iteration, not whole passes.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_VarintDecode(benchmark::State& state) {
  auto values = varintValues(static_cast<int>(state.range(0)));
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  {
    corval::io::QueueAppender out(&queue, 65536);
    for (std::uint64_t v : values) {
      util::writeVarint(out, v);
    }
  }
  auto input = queue.move();
  // Joins the chain into one contiguous buffer, so decoding does not cross buffer boundaries.
  input->coalesce();
  for (auto _ : state) {
    corval::io::Cursor cursor(input.get());
    std::uint64_t sum = 0;
    // The bytes carry no count or end marker, so the loop reads exactly as many varints as were
    // written.
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Summing uses every decoded value; the unsigned sum may wrap, which is harmless as only its
      // use matters.
      sum += util::readVarint<std::uint64_t>(cursor);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

BENCHMARK_TEMPLATE(BM_EncodeMetadata, CompactProtocolWriter);
BENCHMARK_TEMPLATE(BM_EncodeMetadata, BinaryProtocolWriter);
BENCHMARK_TEMPLATE(BM_DecodeMetadata, CompactProtocolWriter);
BENCHMARK_TEMPLATE(BM_DecodeMetadata, BinaryProtocolWriter);
BENCHMARK_TEMPLATE(BM_EncodeBinary10K, CompactProtocolWriter);
BENCHMARK_TEMPLATE(BM_EncodeBinary10K, BinaryProtocolWriter);
BENCHMARK_TEMPLATE(BM_DecodeBinary10K, CompactProtocolWriter, true);
BENCHMARK_TEMPLATE(BM_DecodeBinary10K, CompactProtocolWriter, false);
BENCHMARK_TEMPLATE(BM_DecodeBinary10K, BinaryProtocolWriter, true);
BENCHMARK_TEMPLATE(BM_DecodeBinary10K, BinaryProtocolWriter, false);
// The argument arrives as state.range(0), the `bits` of varintValues().
BENCHMARK(BM_VarintEncode)->Arg(14)->Arg(64);
BENCHMARK(BM_VarintDecode)->Arg(14)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
