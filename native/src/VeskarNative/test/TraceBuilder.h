// Hand-built traces for the metrics tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ProtoWriter.h"

namespace veskar::test {

struct Descriptor {
  std::optional<uint64_t> uuid = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> processName = std::nullopt;  // carried in a process descriptor
  std::optional<uint64_t> parentUuid = std::nullopt;
  bool emptyProcessDescriptor = false;  // a process descriptor without a name
};

inline std::string trackDescriptor(const Descriptor& d) {
  std::string out;
  if (d.uuid) out += varintField(1, *d.uuid);
  if (d.name) out += bytesField(2, *d.name);
  if (d.processName) out += bytesField(3, bytesField(6, *d.processName) + varintField(1, 1234));
  if (d.emptyProcessDescriptor) out += bytesField(3, varintField(1, 1234));
  if (d.parentUuid) out += varintField(5, *d.parentUuid);
  return out;
}

struct Event {
  std::optional<uint64_t> type = 4;
  std::optional<uint64_t> trackUuid = std::nullopt;
  std::optional<int64_t> counterValue = std::nullopt;
  bool doubleValueOnly = false;
};

inline std::string trackEvent(const Event& e) {
  std::string out;
  if (e.type) out += varintField(9, *e.type);
  if (e.trackUuid) out += varintField(11, *e.trackUuid);
  if (e.counterValue) out += varintField(30, static_cast<uint64_t>(*e.counterValue));
  if (e.doubleValueOnly) out += fixed64Field(44, 0x4045000000000000);  // 42.0
  return out;
}

struct Packet {
  std::optional<uint64_t> timestamp;
  std::optional<Descriptor> descriptor;
  std::optional<Event> event;
  bool clockId = false;
};

inline std::string tracePacket(const Packet& p) {
  std::string out;
  // An unrelated fixed-width field first, which the reader steps over.
  out += fixed32Field(99, 0xdeadbeef);
  if (p.timestamp) out += varintField(8, *p.timestamp);
  if (p.event) out += bytesField(11, trackEvent(*p.event));
  if (p.clockId) out += varintField(58, 6);
  if (p.descriptor) out += bytesField(60, trackDescriptor(*p.descriptor));
  return out;
}

inline std::string trace(const std::vector<Packet>& packets) {
  std::string out;
  for (const Packet& p : packets) {
    out += bytesField(1, tracePacket(p));
  }
  return out;
}

// Shorthands.
inline Packet counter(uint64_t timestamp, uint64_t uuid, int64_t value) {
  return Packet{timestamp, std::nullopt, Event{4, uuid, value}, false};
}
inline Packet describe(Descriptor d) {
  return Packet{std::nullopt, std::move(d), std::nullopt, false};
}

}  // namespace veskar::test
