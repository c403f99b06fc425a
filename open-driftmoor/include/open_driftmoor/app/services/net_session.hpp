#pragma once

// What the race tick asks of the network session. Absent (no session)
// until the network race is built; the network phases add their calls.

#include <cstdint>
#include <optional>

namespace open_driftmoor::app::services {

// The newest received state of a remote car.
enum class RemoteStateKind : std::uint8_t { none = 0, removed = 1, flags = 2, full = 3 };
struct RemoteCarState {
  RemoteStateKind kind = RemoteStateKind::none;
  std::uint8_t horn = 0;  // the flags state's horn byte
};

class NetRaceSession {
 public:
  virtual ~NetRaceSession() = default;
  // This machine's race seat; none when the session does not know it.
  virtual std::optional<std::uint32_t> own_race_seat() const = 0;
  // The race seat of the n-th other player (n a racer index); none when that
  // racer is no remote player's.
  virtual std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const = 0;
  virtual RemoteCarState remote_car_state(std::uint64_t car_key) const = 0;

  // ---- The race end's calls ----
  // The seat's final time in ticks once no unfinished player can beat it, else negative.
  virtual std::int32_t seat_final_time(std::uint32_t seat) const = 0;
  // The link-state flag; while set the link state tells why.
  virtual bool link_state_flag() const = 0;
  // The reason code of the link state's variant that carries one; none otherwise.
  virtual std::optional<std::uint8_t> link_reason_code() const = 0;
  virtual bool torn_down() const = 0;
  // Clears the session's two in-race bytes after a race.
  virtual void clear_in_race_bytes() = 0;
};

}  // namespace open_driftmoor::app::services
