#pragma once

// JSON-like event records as a building's video service logs them, one per
// line: every record different, with realistic fields and values. The
// dictionary tests and benchmark compress them one per frame.

#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

namespace event_records {

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One camera-event record of a building's video service.
inline std::string eventRecord(std::mt19937* rng) {
  static const char* const kSites[] = {"lobby",       "garage-b2", "loading-dock", "stair-north",
                                       "server-room", "roof",      "reception",    "corridor-3f"};
  static const char* const kKinds[] = {"motion",     "door_open",  "tamper", "offline",
                                       "line_cross", "face_match", "loiter"};
  static const char* const kStates[] = {"new", "acknowledged", "escalated", "closed"};
  auto pick = [rng](size_t n) { return static_cast<size_t>((*rng)() % n); };
  char buf[512];
  const int n = snprintf(
      buf, sizeof buf,
      "{\"event_id\":\"%08x-%04x\",\"camera\":\"cam-%02zu\",\"site\":\"%s\",\"kind\":\"%s\","
      "\"ts\":\"2026-12-%02zuT%02zu:%02zu:%02zu.%03zuZ\",\"confidence\":0.%03zu,"
      "\"frame\":%zu,\"bbox\":[%zu,%zu,%zu,%zu],\"state\":\"%s\",\"operator\":%s}\n",
      static_cast<unsigned>((*rng)()), static_cast<unsigned>((*rng)() & 0xFFFF), pick(48),
      kSites[pick(8)], kKinds[pick(7)], 1 + pick(31), pick(24), pick(60), pick(60), pick(1000),
      pick(1000), pick(5000000), pick(1920), pick(1080), 16 + pick(400), 16 + pick(300),
      kStates[pick(4)], pick(3) == 0 ? "null" : "\"op-17\"");
  return std::string(buf, static_cast<size_t>(n));
}

inline std::vector<Bytes> eventRecords(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> records;
  for (size_t i = 0; i < count; ++i) records.push_back(toBytes(eventRecord(&rng)));
  return records;
}

inline Bytes concatenated(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace event_records
