#include "kvq_race/scripts.hpp"

#include <optional>

namespace kvq_game::scripts {

namespace {

constexpr std::uint64_t kTableBytes = ScriptsTable::kEntries * 8;

// Byte k of the state's row; none beyond the table.
std::optional<std::uint8_t> row_byte(const ScriptsTable& table, std::uint64_t script, std::uint8_t state,
                                     std::uint64_t k) {
  // Scripts 9 and up start past the table; checked before the product so a
  // huge number cannot wrap back inside.
  if (script >= 9) return std::nullopt;
  const std::uint64_t at = script * 56u + std::uint64_t{state} * 8u + k;
  if (at >= kTableBytes) return std::nullopt;
  return table.entries[at / 8][at % 8];
}

std::uint8_t action_at(const ScriptsTable& t, std::uint64_t script, std::uint8_t state, std::int32_t step) {
  if (step < 0) return 0;
  if (step > 3) return 1;
  return row_byte(t, script, state, static_cast<std::uint64_t>(step)).value_or(1);
}

std::int32_t duration_at(const ScriptsTable& t, std::uint64_t script, std::uint8_t state, std::int32_t step) {
  if (step < 0 || step > 3) return 0;
  const auto b = row_byte(t, script, state, 4u + static_cast<std::uint64_t>(step));
  return b ? static_cast<std::int32_t>(static_cast<std::int8_t>(*b)) : 0;
}

void end_state(TrafficScript& s) {
  s.running_state = kNoState;
  s.pending_state = kNoState;
}

}  // namespace

void traffic_script_step(TrafficScript& s, const ScriptsTable& table, std::int32_t ticks) {
  if (s.running_state >= kNoState) {
    if (s.pending_state >= kNoState) return;
    const std::uint8_t state = s.pending_state;
    s.running_state = state;
    s.pending_state = kNoState;
    s.running_target = s.trigger_target;
    s.step_ticks = 0;
    s.step = s.cursors[state];
    std::uint32_t bits = 1;
    for (;;) {
      bool advanced = false;
      if (s.step + 1 < 4 && action_at(table, s.row, state, s.step + 1) != 1) {
        s.step += 1;
        s.cursors[state] = s.step;
        advanced = true;
      }
      bits |= 1u << (action_at(table, s.row, state, s.step) & 0x1Fu);
      const std::int32_t d = duration_at(table, s.row, state, s.step);
      if (d != 0) {
        s.actions = bits;
        s.step_ticks = d * 16;
        if (bits == 1) {
          end_state(s);
          return;
        }
        break;
      }
      if (bits == 1) {
        s.actions = 1;
        end_state(s);
        return;
      }
      // A walk stuck on a step without duration ends like a step of
      // negative duration, keeping what it collected.
      if (!advanced) {
        s.actions = bits;
        end_state(s);
        return;
      }
    }
  }
  if (s.step_ticks > 0) s.step_ticks -= ticks;
  if (s.step_ticks <= 0) end_state(s);
}

}  // namespace kvq_game::scripts
