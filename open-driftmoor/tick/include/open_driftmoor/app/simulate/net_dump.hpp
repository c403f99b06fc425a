#pragma once

// The network state dump of the tick's last phase, with the file path given
// (the phase passes KVQ_NET_DUMP): opened once a race when the player's car
// and a seat table exist, then one line per seated car, per traffic car and
// for the shared generator on every tick.

#include <optional>
#include <string>
#include <string_view>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::simulate {

void write_network_dump(state::AppState& app, std::optional<std::string_view> path);

// The launch's opening of the dump: P created or truncated, a buffered
// writer of 8192 bytes over it replacing (and flushing) any previous one.
// False when P cannot be opened; the tick then does not try again.
bool open_network_dump_writer(state::AppState& app, const std::string& path);

}  // namespace open_driftmoor::app::simulate
