/*
 * Turns a car's specs or a vehicle's state into plain text by appending one name and value line
 * per field to a string. Each field function builds one Out over the caller's string and walks its
 * struct in a fixed order, so the same data gives the same text. Groups nest through open and
 * close, which move the indent held by the writer, and the field's type picks the put overload
 * that formats it. The listing pair starts at the margin; the debug pair writes a type name first
 * and starts one level in.
 */
#include "kvq_physics/listing.hpp"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <span>

namespace kvq_physics::listing {
namespace {

using vehicle::Vehicle;
using vehicle::Wheel;

// The writer of one listing: a line per field at the current indent.
class Out {
 public:
  // The string is held by reference, so it must outlive the writer. Text already in it stays,
  // which lets the debug functions write their header first.
  explicit Out(std::string& s, int depth = 0) : s_(s), depth_(depth) {}
  // The type of the field picks the put overload at compile time. One put can call another
  // declared further down, since a class body sees all of its members, so an optional holding a
  // pair resolves by itself.
  template <class T>
  void line(std::string_view name, const T& value) {
    indent();
    s_ += name;
    s_ += ": ";
    put(value);
    s_ += '\n';
  }
  // The heading goes out at the old depth and only then does the depth grow, so the group's fields
  // sit two spaces further in. Each open needs its own close.
  void open(std::string_view name) {
    indent();
    s_ += name;
    s_ += ":\n";
    depth_ += 1;
  }
  void close() { depth_ -= 1; }

 private:
  // Two spaces a level, so depth 3 gives six. depth_ must not be negative here: the cast to
  // std::size_t would make a huge length of it and append would throw.
  void indent() { s_.append(2 * static_cast<std::size_t>(depth_), ' '); }
  // A non-template overload wins over the integral template on an equal match, so a bool prints as
  // a word and not as 1 or 0.
  void put(bool v) { s_ += v ? "true" : "false"; }
  // The {} format writes the shortest text that reads back as the same float: 0.1f gives 0.1.
  // Passing it on as a double would give 0.10000000149011612.
  void put(float v) { fmt::format_to(std::back_inserter(s_), "{}", v); }
  void put(double v) { fmt::format_to(std::back_inserter(s_), "{}", v); }
  void put(const std::string& v) { fmt::format_to(std::back_inserter(s_), "\"{}\"", v); }
  // Widening keeps the sign and makes fmt see a number: a char of 65 prints as 65, where fmt would
  // write A for the bare char.
  template <class I>
    requires std::is_integral_v<I>
  void put(I v) {
    fmt::format_to(std::back_inserter(s_), "{}", static_cast<std::conditional_t<std::is_signed_v<I>, long long, unsigned long long>>(v));
  }
  // Prints the number and not the enumerator's name, so renumbering an enum changes the listing
  // while renaming does not.
  template <class E>
    requires std::is_enum_v<E>
  void put(E v) {
    put(static_cast<std::underlying_type_t<E>>(v));
  }
  void put(Vec3 v) {
    s_ += '(';
    put(v.x);
    s_ += ", ";
    put(v.y);
    s_ += ", ";
    put(v.z);
    s_ += ')';
  }
  // Elements go back through put, so nesting shows as nested brackets: two rows of two ints come
  // out as [[1, 2], [3, 4]].
  template <class T, std::size_t N>
  void put(const std::array<T, N>& a) {
    s_ += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0) s_ += ", ";
      put(a[i]);
    }
    s_ += ']';
  }
  template <class T>
  void put(const std::vector<T>& a) {
    s_ += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i != 0) s_ += ", ";
      put(a[i]);
    }
    s_ += ']';
  }
  // A held value prints as if it were not optional; strings are quoted, so a text of none cannot
  // be taken for an empty one.
  template <class T>
  void put(const std::optional<T>& v) {
    if (!v) {
      s_ += "none";
      return;
    }
    put(*v);
  }
  template <class A, class B>
  void put(const std::pair<A, B>& p) {
    s_ += '(';
    put(p.first);
    s_ += ", ";
    put(p.second);
    s_ += ')';
  }
  // By position only, without field names: the three points in order, then word.
  void put(const collision::Patch& p) {
    s_ += '{';
    put(p.p0);
    s_ += ", ";
    put(p.p1);
    s_ += ", ";
    put(p.p2);
    s_ += ", ";
    put(p.word);
    s_ += '}';
  }
  void put(const specs::CarSetup& v) {
    s_ += '{';
    // The values are unlabelled, so their order here is the only key to them. A new field needs a
    // larger array size too: with too many values this does not compile, with too few the rest
    // print as zeros.
    put(std::array<float, 17>{v.frontdownforce, v.reardownforce, v.brakebias, v.rideheight, v.suspensiontravel,
                              v.steeringtoe, v.shockrate, v.fronttirepressure, v.reartirepressure, v.reverseratio,
                              v.firstratio, v.secondratio, v.thirdratio, v.fourthratio, v.fifthratio, v.sixthratio,
                              v.finalratio});
    s_ += '}';
  }

  std::string& s_;
  int depth_ = 0;
};

// Serves both the car's own tracker and each wheel's, at whatever depth the writer has reached.
// patch reads none while no triangle is held.
void tracker(Out& o, std::string_view name, const collision::PatchTracker& t) {
  o.open(name);
  o.line("patch", t.patch);
  o.line("changed", t.changed);
  o.line("word", t.word);
  o.line("normal", t.normal);
  o.line("plane_normal", t.plane_normal);
  o.line("plane_point", t.plane_point);
  o.close();
}

void wheel(Out& o, std::size_t i, const Wheel& w) {
  o.open(fmt::format("wheels[{}]", i));
  tracker(o, "tracker", w.tracker);
  o.line("surface", w.surface);
  o.line("rotation", w.rotation);
  o.line("zone", w.zone);
  o.line("lateral", w.lateral);
  o.line("longitudinal", w.longitudinal);
  o.line("slip_vel", w.slip_vel);
  o.line("demand", w.demand);
  o.line("limit", w.limit);
  o.line("steer", w.steer);
  o.line("slip", w.slip);
  o.line("world_pos", w.world_pos);
  o.line("height_d", w.height_d);
  o.line("susp_y", w.susp_y);
  o.line("compression", w.compression);
  o.line("render_sine", w.render_sine);
  o.line("rough_prev", w.rough_prev);
  o.line("rough_target", w.rough_target);
  o.line("rough_phase", w.rough_phase);
  o.line("contact", w.contact);
  o.line("wet", w.wet);
  o.line("locked", w.locked);
  o.line("sliding", w.sliding);
  o.line("airborne", w.airborne);
  o.close();
}

// Fields append to text from the given depth, and both car_specs_listing and car_specs_debug come
// through here, so a field added once appears in both. The order of the calls is the order of the
// lines.
void car_specs_fields(std::string& text, int depth, const specs::CarSpecs& s) {
  Out o(text, depth);
  o.line("name", s.name);
  o.line("mass", s.mass);
  o.open("parts");
  for (std::size_t i = 0; i < s.parts.size(); ++i) {
    const auto& p = s.parts[i];
    o.open(fmt::format("parts[{}]", i));
    o.line("scale", p.scale);
    o.line("condition", p.condition);
    o.line("state", p.state);
    o.line("carried", p.carried);
    o.line("kind", p.kind);
    o.line("mask", p.mask);
    o.close();
  }
  o.close();
  // These entries are also headed parts[i], but under part_index, which is what sets them apart
  // from the group above.
  o.open("part_index");
  for (std::size_t i = 0; i < s.part_index.parts.size(); ++i) {
    const auto& p = s.part_index.parts[i];
    o.open(fmt::format("parts[{}]", i));
    o.line("state", p.state);
    o.line("weight", p.weight);
    o.line("kind", p.kind);
    o.line("zone_count", p.zone_count);
    o.line("zones", p.zones);
    o.close();
  }
  o.line("kinds", s.part_index.kinds);
  o.line("high_kinds", s.part_index.high_kinds);
  o.close();
  o.line("wheelbase", s.wheelbase);
  o.line("induction", s.induction);
  o.line("gear_slots", s.gear_slots);
  o.line("shift_ticks", s.shift_ticks);
  o.line("efficiency", s.efficiency);
  o.line("front_drive", s.front_drive);
  o.line("final_drive", s.final_drive);
  o.line("gear_ratio", s.gear_ratio);
  o.line("ratio_rpm_per_mps", s.ratio_rpm_per_mps);
  o.line("top_speed", s.top_speed);
  o.line("redline", s.redline);
  o.line("engine_brake", s.engine_brake);
  o.line("torque", s.torque);
  o.line("front_weight", s.front_weight);
  o.line("grip", s.grip);
  o.line("weight_transfer", s.weight_transfer);
  o.line("max_steer", s.max_steer);
  o.line("steer_offset", s.steer_offset);
  o.line("brake_decel", s.brake_decel);
  o.line("front_brake", s.front_brake);
  o.line("downforce_front", s.downforce_front);
  o.line("downforce_rear", s.downforce_rear);
  o.line("transfer_div", s.transfer_div);
  o.line("lateral_div", s.lateral_div);
  o.line("circumference", s.circumference);
  o.line("tyre_width_mm", s.tyre_width_mm);
  o.line("mps_per_rpm", s.mps_per_rpm);
  o.line("accel_per_torque", s.accel_per_torque);
  o.line("drag", s.drag);
  o.line("yaw_lever", s.yaw_lever);
  o.line("inv_yaw_lever", s.inv_yaw_lever);
  o.line("inv_grip", s.inv_grip);
  o.line("handling_class", s.handling_class);
  o.line("pitch_ret", s.pitch_ret);
  o.line("roll_ret", s.roll_ret);
  o.line("probe_offset", s.probe_offset);
  o.line("bump_travel", s.bump_travel);
  o.line("dive_gain", s.dive_gain);
  o.line("roll_gain", s.roll_gain);
  o.line("pitch_clamp", s.pitch_clamp);
  o.line("roll_clamp", s.roll_clamp);
  o.line("driver_cheat", s.driver_cheat);
  o.line("applied_part_ids", s.applied_part_ids);
  o.line("applied_setup", s.applied_setup);
}

void vehicle_fields(std::string& text, int depth, const Vehicle& c) {
  Out o(text, depth);
  o.line("position", c.position);
  o.line("velocity", c.velocity);
  o.line("orientation", c.orientation);
  o.line("angular_velocity", c.angular_velocity);
  o.line("frame", c.frame);
  o.line("ground_normal", c.ground_normal);
  o.line("cos_tilt", c.cos_tilt);
  o.line("engine_kill", c.engine_kill);
  o.line("engine_arm", c.engine_arm);
  o.line("draft", c.draft);
  o.line("boost", c.boost);
  o.line("shift_roll", c.shift_roll);
  o.line("height_marker", c.height_marker);
  o.line("v_local", c.v_local);
  o.line("w_local", c.w_local);
  o.line("slip_tangent", c.slip_tangent);
  o.line("rpm", c.rpm);
  o.line("gear", c.gear);
  o.line("prev_gear", c.prev_gear);
  o.line("shift_timer", c.shift_timer);
  o.line("requested_gear", c.requested_gear);
  o.line("downshift_blip", c.downshift_blip);
  o.line("reverse_latch", c.reverse_latch);
  o.line("game_tick", c.game_tick);
  o.line("race_state", c.race_state);
  o.line("keep_control", c.keep_control);
  o.line("rally", c.rally);
  o.line("tcs", c.tcs);
  o.line("tiny", c.tiny);
  o.line("derby", c.derby);
  o.line("ignition_cut", c.ignition_cut);
  o.line("throttle_raw", c.throttle_raw);
  o.line("brake_raw", c.brake_raw);
  o.line("throttle_byte", c.throttle_byte);
  o.line("brake_byte", c.brake_byte);
  o.line("wet_track", c.wet_track);
  o.line("throttle", c.throttle);
  o.line("brake", c.brake);
  o.line("steer_target", c.steer_target);
  o.line("steer", c.steer);
  o.line("handbrake", c.handbrake);
  o.line("automatic", c.automatic);
  o.line("race_started", c.race_started);
  o.line("traction_control", c.traction_control);
  o.line("ai_driven", c.ai_driven);
  o.line("is_traffic", c.is_traffic);
  o.line("smackable", c.smackable);
  o.line("material_class", c.material_class);
  o.line("disturbed", c.disturbed);
  o.line("knocked_over", c.knocked_over);
  o.line("collision_mass", c.collision_mass);
  o.line("rear_spin", c.rear_spin);
  o.line("damage", c.damage);
  o.line("damage_enabled", c.damage_enabled);
  o.line("damage_pull", c.damage_pull);
  o.line("ff_words", c.ff_words);
  o.line("last_wall_class", c.last_wall_class);
  o.line("crash_sound", c.crash_sound);
  o.line("airborne_count", c.airborne_count);
  o.line("landing_sound", c.landing_sound);
  o.line("rollover_sound", c.rollover_sound);
  o.line("ground_sound", c.ground_sound);
  o.line("travel_dir", c.travel_dir);
  // In a plain listing the wheels[0] heading stands two spaces in, its fields four, and the fields
  // of its tracker six.
  o.open("wheels");
  for (std::size_t i = 0; i < c.wheels.size(); ++i) wheel(o, i, c.wheels[i]);
  o.close();
  o.line("accel_local", c.accel_local);
  o.line("accel_world", c.accel_world);
  o.line("lateral_filtered", c.lateral_filtered);
  o.line("long_filtered", c.long_filtered);
  o.line("gravity_scale", c.gravity_scale);
  o.line("ticks_alive", c.ticks_alive);
  o.line("engine_alive", c.engine_alive);
  o.line("steer_smoothed", c.steer_smoothed);
  o.line("reset_countdown", c.reset_countdown);
  o.line("reset_hold", c.reset_hold);
  o.line("wheel_offsets", c.wheel_offsets);
  o.line("ride_height", c.ride_height);
  o.line("speed_est", c.speed_est);
  o.line("dive", c.dive);
  o.line("roll_lp", c.roll_lp);
  o.line("ground_h", c.ground_h);
  o.line("body_height", c.body_height);
  o.line("min_height", c.min_height);
  o.line("half_extents", c.half_extents);
  o.line("body_lift", c.body_lift);
  o.line("body_points", c.body_points);
  o.line("sim_mass", c.sim_mass);
  o.line("impact", c.impact);
  o.line("pair_event", c.pair_event);
  o.line("contact_mag", c.contact_mag);
  o.line("contact_kind", c.contact_kind);
  o.line("last_contact", c.last_contact);
  o.line("last_wall_effect", c.last_wall_effect);
  o.line("last_wall_scrape", c.last_wall_scrape);
  tracker(o, "tracker", c.tracker);
  o.line("net_car", c.net_car);
  o.line("orient_countdown", c.orient_countdown);
  // Both this and net_points can be empty and then read none.
  o.line("point_rows", c.point_rows);
  o.line("net_points", c.net_points);
}

}  // namespace

std::string car_specs_listing(const specs::CarSpecs& s) {
  std::string text;
  car_specs_fields(text, 0, s);
  return text;
}

std::string vehicle_listing(const Vehicle& c) {
  std::string text;
  vehicle_fields(text, 0, c);
  return text;
}

// The type name stands alone with no colon, and depth 1 puts the fields two spaces under it.
std::string car_specs_debug(const specs::CarSpecs& s) {
  std::string text = "CarSpecs\n";
  car_specs_fields(text, 1, s);
  return text;
}

std::string vehicle_debug(const Vehicle& c) {
  std::string text = "Vehicle\n";
  vehicle_fields(text, 1, c);
  return text;
}

}  // namespace kvq_physics::listing
