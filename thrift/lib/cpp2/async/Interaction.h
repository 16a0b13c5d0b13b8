#pragma once
// The handle of one interaction a channel has registered. The channel's
// terminateInteraction releases it; destroying a handle that still holds an
// id is a programming error (fatal: interactions must always be
// terminated). Movable, not copyable; one thread at a time.
#include <cstdint>

namespace apache::thrift {

class InteractionId {
 public:
  InteractionId() noexcept = default;
  InteractionId(InteractionId&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  InteractionId& operator=(InteractionId&& other) noexcept;
  InteractionId(const InteractionId&) = delete;
  InteractionId& operator=(const InteractionId&) = delete;
  ~InteractionId();

  // 0 when the handle holds no interaction.
  std::int64_t value() const noexcept { return id_; }
  explicit operator std::int64_t() const noexcept { return id_; }
  // Lets go of the id without terminating anything (the channel's part).
  void release() noexcept { id_ = 0; }

 private:
  friend class RequestChannel;
  explicit InteractionId(std::int64_t id) noexcept : id_(id) {}

  std::int64_t id_ = 0;
};

}  // namespace apache::thrift
