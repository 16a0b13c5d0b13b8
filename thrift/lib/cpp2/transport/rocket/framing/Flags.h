#pragma once
// The 10 flag bits of a frame's type word.
#include <cstdint>

namespace apache::thrift::rocket {

// A set of frame flags. Values built from received bits are checked: the
// five reserved low bits must be clear (see Flags::fromWire).
class Flags {
 public:
  static constexpr uint16_t kIgnoreBit = 0x200;
  static constexpr uint16_t kMetadataBit = 0x100;
  static constexpr uint16_t kFollowsBit = 0x80;
  static constexpr uint16_t kResumeEnableBit = 0x80;
  static constexpr uint16_t kCompleteBit = 0x40;
  static constexpr uint16_t kNextBit = 0x20;
  static constexpr uint16_t kReservedMask = 0x1F;
  static constexpr uint16_t kMask = 0x3FF;

  constexpr Flags() noexcept = default;

  // Builds flags from the low 10 bits of a type word. Throws
  // std::runtime_error "received invalid flags N" when a reserved bit is set.
  static Flags fromWire(uint16_t bits);

  static constexpr Flags none() noexcept { return Flags(0); }

  constexpr uint16_t bits() const noexcept { return bits_; }

  constexpr bool ignore() const noexcept { return has(kIgnoreBit); }
  constexpr bool metadata() const noexcept { return has(kMetadataBit); }
  constexpr bool follows() const noexcept { return has(kFollowsBit); }
  constexpr bool resumeEnable() const noexcept { return has(kResumeEnableBit); }
  constexpr bool complete() const noexcept { return has(kCompleteBit); }
  constexpr bool next() const noexcept { return has(kNextBit); }

  constexpr Flags& ignore(bool on) noexcept { return set(kIgnoreBit, on); }
  constexpr Flags& metadata(bool on) noexcept { return set(kMetadataBit, on); }
  constexpr Flags& follows(bool on) noexcept { return set(kFollowsBit, on); }
  constexpr Flags& resumeEnable(bool on) noexcept { return set(kResumeEnableBit, on); }
  constexpr Flags& complete(bool on) noexcept { return set(kCompleteBit, on); }
  constexpr Flags& next(bool on) noexcept { return set(kNextBit, on); }

  friend constexpr bool operator==(Flags a, Flags b) noexcept { return a.bits_ == b.bits_; }

 private:
  constexpr explicit Flags(uint16_t bits) noexcept : bits_(bits) {}
  constexpr bool has(uint16_t bit) const noexcept { return (bits_ & bit) != 0; }
  constexpr Flags& set(uint16_t bit, bool on) noexcept {
    bits_ = static_cast<uint16_t>(on ? (bits_ | bit) : (bits_ & ~bit));
    return *this;
  }

  uint16_t bits_{0};
};

}  // namespace apache::thrift::rocket
