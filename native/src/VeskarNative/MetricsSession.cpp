#include "VeskarNative/MetricsSession.h"

#include <deque>
#include <mutex>

#include "VeskarNative/TraceSampleDecoder.h"

namespace veskar {

struct MetricsSession::State {
  std::mutex mutex;
  bool active = true;
  std::deque<std::string> traces;
  // Used by processMetrics only, on the owner's thread.
  TraceSampleDecoder decoder;

  bool isActive() {
    std::lock_guard lock(mutex);
    return active;
  }
};

MetricsSession::MetricsSession() : state_(std::make_shared<State>()) {}

MetricsSession::~MetricsSession() {
  std::lock_guard lock(state_->mutex);
  state_->active = false;
}

void MetricsSession::receiveTrace(std::string trace) {
  std::lock_guard lock(state_->mutex);
  if (state_->active) {
    state_->traces.push_back(std::move(trace));
  }
}

void MetricsSession::processMetrics(MetricSampleCallback callback) {
  // The callback may free this session: from here on only the state, kept
  // alive by this reference, is used.
  std::shared_ptr<State> state = state_;
  auto sink = [&](int64_t timeNs, const std::string& trackName, const std::string& processName,
                  double value) {
    // Copies: the callback may decode further traces, which can rewrite the
    // decoder's tables under the references.
    const std::string track = trackName;
    const std::string process = processName;
    callback(timeNs, track, process, value);
    return state->isActive();
  };
  while (true) {
    std::string trace;
    {
      std::lock_guard lock(state->mutex);
      if (!state->active || state->traces.empty()) {
        return;
      }
      trace = std::move(state->traces.front());
      state->traces.pop_front();
    }
    if (!state->decoder.decodeTrace(trace, sink)) {
      return;
    }
  }
}

}  // namespace veskar
