/*
 * Fixes each channel's checksum sampling rate at construction, preferring the constructing
 * thread's override to a process value cached from the flag.
 */
#include "thrift/lib/cpp2/async/ClientChannel.h"

#include <cstdint>
#include <optional>

#include <gflags/gflags.h>

DEFINE_uint64(thrift_client_checksum_sampling_rate, 0,
              "Compute and send a CRC-32C for one request in this many (0: never)");

namespace apache::thrift {
namespace {

thread_local std::optional<std::uint64_t> threadSamplingRate;

std::uint64_t processSamplingRate() {
  // Read once: channels built later in the process see the same rate.
  static const std::uint64_t rate = FLAGS_thrift_client_checksum_sampling_rate;
  return rate;
}

}  // namespace

std::uint64_t ChecksumSamplingRateProvider::current() {
  // Tests presence, not value: a thread value of 0 still overrides a process value of 100.
  return threadSamplingRate ? *threadSamplingRate : processSamplingRate();
}

void ChecksumSamplingRateProvider::setThreadValue(std::optional<std::uint64_t> rate) noexcept {
  threadSamplingRate = rate;
}

ClientChannel::ClientChannel() { setChecksumSamplingRate(ChecksumSamplingRateProvider::current()); }

}  // namespace apache::thrift
