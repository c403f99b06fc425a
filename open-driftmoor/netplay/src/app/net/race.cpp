/*
 * Connects the race loop to the network session. race_net_pump runs the session's due room ticks,
 * sends one input word per due tick in an input-exchange race, and says whether the next race tick
 * may run. race_net_notices reads the same kind of clock copy, shows link and lag notices, and
 * ends the session when the link is lost or too far behind. Ending it empties
 * app.services.net_session, so a pointer taken from there earlier must not be used afterwards.
 */
#include "open_driftmoor/app/net/race.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_input/actions.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::race {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::net::race");

using services::NetRaceClock;


std::uint8_t byte_of(std::uint32_t word, int n) { return static_cast<std::uint8_t>(word >> (8 * n)); }

void show_notice(state::AppState& app, std::uint32_t text) {
  app.net_notice.shown = 1;
  app.net_notice.text_id = text;
  app.net_notice.queued = 0;
}

// Set the notice before calling: its text id is logged here, and it stays up afterwards. Leaving
// goes through the link object, so it comes before the reset.
void tear_down(state::AppState& app, std::uint32_t code) {
  KVQ_INFO("HInfo (0x427C70): the network is gone — the session is torn down (0x48E9C0)", field("state", code),
           field("notice", app.net_notice.text_id));
  if (app.services.net_session) app.services.net_session->leave_network_session();
  app.services.net_session.reset();
}

// The pad word with the scripted input's entry for the tick in place of its
// drive bytes: the entry with the greatest tick not above it, all 0 before
// the first.
std::uint64_t scripted_pad_word(std::span<const glue::scripted::ScriptedInput> script, std::uint64_t tick) {
  // With entries at ticks 0, 60 and 120, tick 75 picks the one at 60. A negative tick counts as
  // reached and is tested first, because the cast would make it huge.
  const glue::scripted::ScriptedInput* hit = nullptr;
  for (const auto& e : script) {
    if (e.tick < 0 || static_cast<std::uint64_t>(e.tick) <= tick) {
      hit = &e;
    } else {
      break;  // sorted by tick
    }
  }
  kvq_physics::vehicle::DriveInput in;
  if (hit != nullptr) {
    in.steer = 2 * static_cast<std::int32_t>(hit->steer);
    in.throttle = static_cast<std::uint8_t>(2u * std::min<std::uint32_t>(hit->throttle, kMaxWordPedal));
    in.brake = static_cast<std::uint8_t>(2u * std::min<std::uint32_t>(hit->brake, kMaxWordPedal));
    in.handbrake = hit->handbrake ? 1 : 0;
  }
  return kvq_physics::vehicle::to_pad_word(in);
}

}  // namespace

void check_race_state(state::AppState& app) {
  auto* net = app.services.net_session.get();
  if (net == nullptr || !app.race_record) return;
  auto& r = *app.race_record;
  const auto& hashes = r.run.hashes;
  // A changed count marks a new hash, so a repeated call does not offer the same one again. The
  // mismatch below is asked for either way.
  if (hashes.size() != r.hashes_offered) {
    r.hashes_offered = hashes.size();
    if (!hashes.empty()) net->note_state_hash(hashes.back().tick, hashes.back().hash);
  }
  const auto m = net->take_state_mismatch();
  if (!m) return;
  KVQ_ERROR("desync", field("tick", m->tick), field("own_hash", fmt::format("{:016x}", m->own_hash)),
            field("other_hash", fmt::format("{:016x}", m->other_hash)), field("own_seat", m->own_seat),
            field("other_seat", m->other_seat));
  r.desync_tick = m->tick;
  app.net_desync_tick = m->tick;
}

// Reverses input_packet_word when both sides use the same mirror flag. Steering and pedals come
// back doubled, so an odd value loses its lowest bit, and the horn bit is dropped.
std::uint64_t decode_input_word(std::uint32_t word, bool mirrored) noexcept {
  const std::uint8_t b0 = byte_of(word, 0);
  std::int32_t steer = std::clamp<std::int32_t>(static_cast<std::int8_t>(byte_of(word, 1)), -kMaxWordSteer, kMaxWordSteer);
  steer *= 2;
  if (mirrored) steer = -steer;
  kvq_physics::vehicle::DriveInput in;
  in.steer = steer;
  in.throttle = static_cast<std::uint8_t>(2u * std::min<std::uint32_t>(byte_of(word, 2), kMaxWordPedal));
  in.brake = static_cast<std::uint8_t>(2u * std::min<std::uint32_t>(byte_of(word, 3), kMaxWordPedal));
  in.shift = static_cast<std::uint8_t>(b0 >> 3);
  in.handbrake = static_cast<std::uint8_t>(b0 & 1u);
  return kvq_physics::vehicle::to_pad_word(in);
}

std::uint32_t input_packet_word(std::uint64_t pad_word, bool mirrored, bool horn) noexcept {
  const auto in = kvq_physics::vehicle::from_pad_word(pad_word);
  // Bit 0 is the handbrake, bit 1 the horn, bits 3 to 7 the shift. Handbrake 1, shift 2 and horn
  // give 1 + 16 + 2 = 19, and decoding reads 19 >> 3 = 2 and 19 & 1 = 1.
  std::uint32_t b0 = static_cast<std::uint32_t>(in.handbrake) | ((static_cast<std::uint32_t>(in.shift) & 0x1Fu) << 3);
  b0 &= 0xFFu;
  if (horn) b0 |= 2u;
  // Negated in 64 bits, so the steering's whole range converts.
  std::int64_t steer = in.steer;
  if (mirrored) steer = -steer;
  // Division keeps left and right alike: 7 gives 3 and -7 gives -3, where a right shift would give
  // -4.
  steer /= 2;  // towards zero
  steer = std::clamp<std::int64_t>(steer, -kMaxWordSteer, kMaxWordSteer);
  const auto s = static_cast<std::uint8_t>(static_cast<std::int8_t>(steer));
  const std::uint32_t throttle = std::min<std::uint32_t>(in.throttle >> 1, kMaxWordPedal);
  const std::uint32_t brake = std::min<std::uint32_t>(in.brake >> 1, kMaxWordPedal);
  return b0 | (std::uint32_t{s} << 8) | (throttle << 16) | (brake << 24);
}

// Cycles through the cars by sorted seat id and returns a position in `seats`, not the id. With
// seats {3, -1, 1} and own seat 2 the order is 1, 2, 3: index 0 gives position 2, index 1 the
// default result for the own car, and index 5 wraps to id 3 at position 0.
ViewedCar viewed_car(std::optional<std::span<const std::int32_t>> seats, std::int32_t own_seat,
                     std::uint64_t view_index) {
  if (!seats) return {};
  // A race holds far fewer cars; a longer table is cut at 64 seats.
  constexpr std::size_t kMaxSeats = 64;
  std::int32_t ids[kMaxSeats + 1];
  std::size_t n = 0;
  for (std::int32_t s : *seats) {
    if (s != -1 && n < kMaxSeats) ids[n++] = s;
  }
  // Added after the cut, hence the extra array element. It also keeps n at least 1, so the modulo
  // below cannot divide by zero.
  ids[n++] = own_seat;
  // Insertion sort: a handful of ids.
  for (std::size_t i = 1; i < n; ++i) {
    const std::int32_t v = ids[i];
    std::size_t j = i;
    for (; j > 0 && ids[j - 1] > v; --j) ids[j] = ids[j - 1];
    ids[j] = v;
  }
  const std::int32_t id = ids[view_index % n];
  if (id == own_seat || seats->empty()) return {};
  const auto it = std::find(seats->begin(), seats->end(), id);
  return {true, static_cast<std::uint64_t>(it - seats->begin())};
}

// The order of tests decides: a cleared link flag gives 2 even when torn down. Codes 2 and 3 have
// no notice text, so race_net_notices takes no action on them, while a wait past kWaitingLimitNs
// turns 3 into 4, which ends the session.
std::uint32_t link_code(const NetRaceClock& c) {
  if (!c.link_flag) return 2;
  if (c.torn_down) return 4;
  switch (c.link.variant) {
    case 0: return 2;
    case 1: {
      // Compared as a difference, so a clock far from its start cannot overflow.
      const auto waited = static_cast<std::int64_t>(static_cast<std::uint64_t>(c.now) - static_cast<std::uint64_t>(c.link.since));
      return waited > kWaitingLimitNs ? 4 : 3;
    }
    case 2: return c.link.reason.value_or(3);
    default: return c.link.sub_code == 1 ? 8 : c.link.sub_code == 2 ? 11 : 10;
  }
}

// The first tick that may not run yet. With 10 complete frames and a room clock of 30 the limit is
// 2 * 10 + 1 = 21, so tick 20 runs and tick 21 waits. Negative results become 0, since the
// unsigned cast would otherwise lift the limit altogether.
std::uint64_t step_limit(const NetRaceClock& c) {
  if (c.positional) return c.room_clock;
  // Frame counts are the session's; formed in 64 bits so no count overflows.
  if ((c.link_flag && !services::is_racing_link(c)) || c.second_select != 0) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(2 * std::int64_t{c.second_frames} + 1, 0));
  }
  const auto frames = static_cast<std::uint64_t>(std::max<std::int64_t>(2 * std::int64_t{c.complete_frames} + 1, 0));
  return std::min<std::uint64_t>(c.room_clock, frames);
}

std::optional<std::uint32_t> link_notice_text(std::uint32_t code) {
  switch (code) {
    case 4: return 18182;
    case 6: return 18183;
    case 7: return 18186;
    case 8: return 18188;
    case 9: return 18185;
    case 10: return 18189;
    case 11: return 18187;
    case 12: return 18182;
    default: return std::nullopt;
  }
}

bool race_net_pump(state::AppState& app) {
  auto* session = app.services.net_session.get();
  if (session == nullptr) return false;
  const std::uint32_t due = session->room_ticks_due(app.race_menu_open);
  // The slot is tested first, because `session` dangles if the call above emptied it.
  if (app.services.net_session == nullptr || session->vanished()) return false;
  const auto clock = session->race_clock();
  if (due != 0 && clock.input_exchange && !clock.positional) {
    auto& race = app.race;
    const bool mirrored = race.settings.race.mirror;
    const auto& script = glue::scripted::scripted_inputs();
    for (std::uint32_t i = 0; i < due; ++i) {
      if (!race.player_car) continue;
      std::uint64_t pad = pump_pad_word(app);
      if (!script.empty()) pad = scripted_pad_word(script, race.race_tick);
      const bool horn = app.services.replay->stream_mode() >= 2
                            ? app.services.replay->recorded_horn() != 0
                            : kvq_input::actions::action_key_held(app.input, kvq_input::bindings::action::C1_HORN);
      if (session->vanished()) return false;
      session->send_input_packet(input_packet_word(pad, mirrored, horn));
    }
  }
  return app.race.race_tick < step_limit(clock);
}

void race_net_notices(state::AppState& app) {
  auto* session = app.services.net_session.get();
  if (session == nullptr || !app.race.player_car) return;
  const auto c = session->race_clock();
  if (!c.race_running) return;
  const std::uint32_t code = link_code(c);
  auto& notice = app.net_notice;
  bool teardown = false;
  if (c.positional) {
    if (notice.late != 0) return;
  } else {
    // Negative means behind: 100 complete frames at room clock 230 give 200 - 230 + 1 = -29. With
    // the link flag set but no racing link, no frames are counted.
    const std::int64_t lag64 = (!c.link_flag || services::is_racing_link(c))
                                   ? 2 * std::int64_t{c.complete_frames} - std::int64_t{c.room_clock} + 1
                                   : 1 - std::int64_t{c.room_clock};
    const auto lag = static_cast<std::int32_t>(std::clamp<std::int64_t>(lag64, INT32_MIN, INT32_MAX));
    if (lag < kLagTeardown) {
      // Torn down whether or not the late notice is up: a session that
      // keeps falling behind would otherwise never end.
      show_notice(app, kTextGone);
      if (notice.late != 0) {
        tear_down(app, code);
        return;
      }
      teardown = true;
    } else if (lag < kLagLate) {
      // This return also skips the link code, which is looked at again once the frames are back.
      if (notice.late != 0) return;
      KVQ_INFO("HInfo (0x427C70): the frames are late — «Связь...» (18193)", field("lag", lag));
      show_notice(app, kTextLate);
      notice.late = 1;
      return;
    } else if (notice.late != 0) {
      // Closing needs a better lag than opening did, so a value hovering near kLagLate does not
      // make the notice flicker.
      if (lag <= kLagBack) return;  // -32 to -16: the notice stays
      KVQ_INFO("HInfo (0x427C70): the frames are back — the notice closes", field("lag", lag));
      notice.shown = 0;
      notice.queued = 0;
      notice.late = 0;
    }
  }
  if (const auto text = link_notice_text(code)) {
    show_notice(app, *text);
    const bool soft = (code == 9 || code == 10 || code == 11) && !c.link_flag;
    if (!soft) teardown = true;
  }
  if (teardown) tear_down(app, code);
}

std::string escape_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char ch : line) {
    // Unsigned, because where char is signed, bytes from 0x80 up would be negative and get
    // escaped; this way UTF-8 text passes unchanged.
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace open_driftmoor::app::net::race
