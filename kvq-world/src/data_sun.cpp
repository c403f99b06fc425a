/*
 * Works out a sun direction from a track's meshes and materials when has_horizontal_sun does not
 * accept the track's own sun. set_data_sun asks find_decal_sun first and turns to the bake fit
 * when that finds nothing; the fit must pass fit_passes_gate. A direction parsed from the
 * kvq_data_sun switch replaces the measured one but leaves the source, and so the frame, as found.
 * The text helpers format these values for the log.
 */
#include "kvq_world/data_sun.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_world/world/enhance.hpp"

namespace kvq_game::data_sun {

KVQ_LOG_TARGET("kvq_game::data_sun");

namespace {

using kvq_game::enhanced::EnvSwitches;
using kvq_game::enhanced::Switch;

// The length of the Unicode white-space character that starts `s`, else 0.
std::size_t white_space_at(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  // Joins the payload bits of a three-byte UTF-8 sequence: E2 80 83 gives 0x2000 | 0 | 3 = U+2003.
  // The value means nothing until the next line has confirmed the lead and continuation bytes.
  const char32_t cp = (char32_t{c} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (char32_t{b(2)} & 0x3F);
  if ((c & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
  const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                     cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return space ? 3 : 0;
}

// The length of the Unicode white-space character that ends `s`, else 0.
std::size_t white_space_before_end(std::string_view s) noexcept {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    // The length must equal n, so that the match reaches the end of the text: in " x" the two-byte
    // suffix starts with a space of length 1, which does not count.
    if (white_space_at(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim(std::string_view s) noexcept {
  while (const std::size_t n = white_space_at(s)) s.remove_prefix(n);
  while (const std::size_t n = white_space_before_end(s)) s.remove_suffix(n);
  return s;
}

std::optional<float> parse_f32(std::string_view s) {
  // from_chars takes no leading plus, so one is removed here. A second sign keeps the plus in
  // place and makes the parse fail: "+-5" gives nullopt.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "12x" stops after 12 and gives nullopt, as does a value
  // outside the float range.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A float as its debug form prints it: the shortest text that reads back,
// with ".0" on whole numbers.
std::string f32_text(float v) {
  std::string s = fmt::format("{}", v);
  // 1 becomes "1.0", while 0.5 and 1e+20 already show that they are floats.
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  if (std::isnan(v)) s = "NaN";
  return s;
}

std::string vec_text(const Vec3& v) {
  return fmt::format("[{}, {}, {}]", f32_text(v[0]), f32_text(v[1]), f32_text(v[2]));
}

std::string_view source_text(DataSunSource s) { return s == DataSunSource::Decals ? "Decals" : "Bake"; }
std::string_view gate_text(SunGate g) { return g == SunGate::Relative ? "Relative" : "Absolute"; }

}  // namespace

// Both tests must hold: r2 0.7 with r2_overhead 0.3 passes (margin 0.4), with 0.5 it fails (margin
// 0.2). A NaN fails too.
bool fit_passes_gate(const bake_light::BakeFit& fit) noexcept {
  return fit.r2 >= 0.6f && fit.r2 - fit.r2_overhead >= 0.3f;
}

std::string decal_sun_text(const std::optional<decal_sun::DecalSun>& sun) {
  if (!sun) return "None";
  return fmt::format("Some(DecalSun {{ direction: {}, azimuth: {}, elevation: {}, decals: {}, concentration: {} }})",
                     vec_text(sun->direction), f32_text(sun->azimuth), f32_text(sun->elevation), sun->decals,
                     f32_text(sun->concentration));
}

std::string bake_fit_text(const std::optional<bake_light::BakeFit>& fit) {
  if (!fit) return "None";
  return fmt::format(
      "Some(BakeFit {{ direction: {}, azimuth: {}, elevation: {}, r2: {}, r2_overhead: {}, bins: {}, faces: {}, "
      "intercept: {}, slope: {} }})",
      vec_text(fit->direction), f32_text(fit->azimuth), f32_text(fit->elevation), f32_text(fit->r2),
      f32_text(fit->r2_overhead), fit->bins, fit->faces, f32_text(fit->intercept), f32_text(fit->slope));
}

std::string frame_text(const std::optional<SunFrame>& frame) {
  if (!frame) return "None";
  if (std::holds_alternative<Shape>(*frame)) return "Some(Shape)";
  const auto& s = std::get<Small>(*frame);
  return fmt::format("Some(Small {{ radius: {}, height: {} }})", f32_text(s.radius), f32_text(s.height));
}

// Reads azimuth and elevation in degrees and returns the unit vector along which the light
// travels, so a positive elevation points down: "90,0" gives about (1, 0, 0) and "0,90" about (0,
// -1, 0). The split is at the first comma; a further one lands in the second number and fails the
// parse.
std::optional<Vec3> parse_data_sun(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto a = parse_f32(trim(text.substr(0, comma)));
  const auto e = parse_f32(trim(text.substr(comma + 1)));
  if (!a || !e) return std::nullopt;
  const float ar = *a * 0.017453292f, er = *e * 0.017453292f;
  return Vec3{std::sin(ar) * std::cos(er), -std::sin(er), std::cos(ar) * std::cos(er)};
}

// An unset switch and unreadable text both give nullopt, so set_data_sun cannot tell them apart
// and keeps to the measured direction.
std::optional<Vec3> data_sun_override(const EnvSwitches& switches) {
  const auto text = switches.text(Switch::kvq_data_sun);
  if (!text) return std::nullopt;
  return parse_data_sun(*text);
}

std::optional<Vec3> data_sun_override() { return data_sun_override(kvq_game::enhanced::ensure_env_switches()); }

std::optional<DataSun> set_data_sun(const DataSunInput& input, const EnvSwitches& switches) {
  if (kvq_game::world::enhance::has_horizontal_sun(input.track_sun)) return std::nullopt;

  DataSun sun;
  const auto decals = decal_sun::find_decal_sun(input.meshes, input.materials, input.props, input.models);
  KVQ_INFO("the decals' sun (ENHANCEMENT E51)", field("m", display(decal_sun_text(decals))));
  if (decals) {
    sun.source = DataSunSource::Decals;
    sun.direction = data_sun_override(switches).value_or(decals->direction);
  } else {
    std::optional<bake_light::BakeFit> fit;
    // At night the fit stays empty, which leaves the switch as the sole source of a direction on
    // this branch.
    if (!input.night) fit = bake_light::bake_fit_for_sun(input.meshes, input.materials);
    KVQ_INFO("the bake's light (ENHANCEMENT E51)", field("b", display(bake_fit_text(fit))));
    sun.source = DataSunSource::Bake;
    const auto chosen = data_sun_override(switches);
    // The switch wins over a passing fit and also stands in for a missing or failing one.
    if (fit && fit_passes_gate(*fit)) {
      sun.direction = chosen.value_or(fit->direction);
    } else if (chosen) {
      sun.direction = *chosen;
    } else {
      return std::nullopt;
    }
  }
  // The frame follows the source, not the direction: a switch direction on a track with a decal
  // sun still gets Small.
  sun.full = sun.source == DataSunSource::Decals ? SunFrame{Small{}} : SunFrame{Shape{}};
  sun.baked_gate = SunGate::Relative;
  KVQ_INFO("the data sun's frame (ENHANCEMENT E9 full / E51 cars-only)", field("source", display(source_text(sun.source))),
           field("full", display(frame_text(sun.full))), field("baked_gate", display(gate_text(sun.baked_gate))));
  return sun;
}

std::optional<DataSun> set_data_sun(const DataSunInput& input) {
  return set_data_sun(input, kvq_game::enhanced::ensure_env_switches());
}

}  // namespace kvq_game::data_sun
