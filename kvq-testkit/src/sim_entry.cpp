/*
 * Turns a car's physics values into the bytes of one sim record, following a map that says which
 * word holds each field and whether it is a float or an integer. sim_field_map makes a scattered
 * sample map, and sim_record_bytes writes through that map or another one. Both go by the order of
 * kSimFieldNames, so a change to that list has to be matched here.
 */
#include "kvq_testkit/sim_entry.hpp"

#include <bit>

#include "kvq_testkit/career.hpp"

namespace kvq_testkit::sim_entry {

namespace sp = kvq_physics::specs;

sp::SimFieldMap sim_field_map() {
  sp::SimFieldMap map;
  for (std::size_t i = 0; i < sp::kSimFieldCount; ++i) {
    const auto name = sp::kSimFieldNames[i];
    // These three names are the fields at 2 to 4, which sim_record_bytes treats as counts by
    // position.
    const bool count = name == "induction" || name == "forward_gears" || name == "shift_ticks";
    // Since 5 and 66 share no factor, the first 66 fields all get different words: field 0 goes to
    // word 2, field 1 to 7, field 13 to 1.
    map.fields[i] = sp::SimWord{static_cast<std::uint8_t>((5 * i + 2) % 66),
                                count ? sp::SimWordKind::U32 : sp::SimWordKind::F32};
  }
  return map;
}

std::vector<std::uint8_t> sim_record_bytes(const sp::CarPhysicsEntry& e, const sp::SimFieldMap& map) {
  // The entry's values in kSimFieldNames order.
  std::vector<std::uint32_t> words{std::bit_cast<std::uint32_t>(e.mass), std::bit_cast<std::uint32_t>(e.wheelbase_mm),
                                   e.induction, e.forward_gears, e.shift_ticks};
  auto f = [&](float v) { words.push_back(std::bit_cast<std::uint32_t>(v)); };
  for (float v : {e.efficiency_pct, e.front_drive_pct, e.final_drive, e.reverse_ratio}) f(v);
  for (float v : e.forward_ratios) f(v);
  f(e.top_speed_mph);
  for (float v : e.engine) f(v);
  for (float v : {e.torque_10000, e.front_weight_pct, e.weight_transfer_pct, e.front_brake_pct, e.grip, e.max_steer,
                  e.steer_offset, e.brake_decel, e.downforce_front_x1000, e.downforce_rear_x1000, e.transfer_div,
                  e.lateral_div, e.pitch_ret_pct, e.roll_ret_pct, e.probe_offset_mm, e.bump_travel_mm,
                  e.dive_gain_x1000, e.roll_gain_x1000, e.pitch_clamp, e.roll_clamp, e.tyre_width_mm,
                  e.tyre_aspect_pct, e.rim_diameter_in}) {
    f(v);
  }
  ByteBuilder b = sim_record();
  // At most 63 bytes of the name are written, so it stays clear of the words that start at 64.
  poke_text(b, 0, e.name.substr(0, 63));
  for (std::size_t i = 0; i < sp::kSimFieldCount && i < words.size(); ++i) {
    const auto& w = map.fields[i];
    // A field that is not mapped, or mapped past the 66 words, leaves the record as sim_record()
    // made it.
    if (!w || w->index >= 66) continue;
    std::uint32_t v = words[i];
    // A float field stored as a whole number.
    const bool count = i >= 2 && i <= 4;
    // The value is converted, not its bits, and a fraction is lost: 95.5 is stored as 95. The next
    // line goes the other way, storing a count of 6 as the bits of 6.0f.
    if (!count && w->kind == sp::SimWordKind::U32) v = static_cast<std::uint32_t>(std::bit_cast<float>(v));
    if (count && w->kind == sp::SimWordKind::F32) v = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    // Word 2 lands at byte 72 and word 65, the last, at 324.
    b.poke_u32(64 + 4 * static_cast<std::size_t>(w->index), v);
  }
  return b.take();
}

}  // namespace kvq_testkit::sim_entry
