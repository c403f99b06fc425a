/*
 * Reads per-car settings out of a front-end text table, where each value is an unsigned number
 * under a key such as "car[2].rideheight". car_key builds the key, read_unsigned looks it up, and
 * the functions above them supply a default when nothing usable is found. Each has an overload
 * taking a folder, which loads the table and passes it on.
 */
#include "open_driftmoor/app/glue/pa_trace.hpp"

#include "kvq_base/numeric.hpp"
#include "numbers.hpp"

namespace open_driftmoor::app::glue::pa_trace {
namespace {

using kvq_formats::fetxt::fetxt_get;
using kvq_formats::fetxt::load_fe_txt;

// The record's fields in the order of kCarSetupKeys.
std::array<float CarSetup::*, 17> setup_fields() {
  // parse_car_setup pairs this array with kCarSetupKeys by index alone, so a change of order or
  // length in one must be made in the other too; otherwise values land in the wrong fields without
  // any error.
  return {&CarSetup::frontdownforce,    &CarSetup::reardownforce,     &CarSetup::brakebias,
          &CarSetup::rideheight,        &CarSetup::suspensiontravel,  &CarSetup::steeringtoe,
          &CarSetup::shockrate,         &CarSetup::fronttirepressure, &CarSetup::reartirepressure,
          &CarSetup::reverseratio,      &CarSetup::firstratio,        &CarSetup::secondratio,
          &CarSetup::thirdratio,        &CarSetup::fourthratio,       &CarSetup::fifthratio,
          &CarSetup::sixthratio,        &CarSetup::finalratio};
}

}  // namespace

std::string car_key(std::uint64_t car, std::string_view key) {
  return "car[" + std::to_string(car) + "]." + std::string(key);
}

std::optional<std::uint32_t> read_unsigned(const FeTextTable& table, std::string_view key) {
  auto text = fetxt_get(table, key);
  if (!text) return std::nullopt;
  return detail::parse_unsigned<std::uint32_t>(*text);
}

CarSetup parse_car_setup(const FeTextTable& table, std::uint64_t car) {
  CarSetup setup;
  const auto fields = setup_fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    float& value = setup.*fields[i];
    // The default in 16.16 form, cut toward zero and held to the u32 range.
    std::uint32_t d = kvq_base::saturating_cast<std::uint32_t>(value * 65536.0f);
    if (auto stored = read_unsigned(table, car_key(car, kvq_physics::specs::kCarSetupKeys[i]))) {
      d = *stored;
    }
    // The stored number is an unsigned view of a signed 16.16 value: 4294934592 is -32768 as a
    // signed integer and gives -0.5. A default takes the same path, so it loses whatever is finer
    // than 1/65536.
    value = static_cast<float>(static_cast<std::int32_t>(d)) * (1.0f / 65536.0f);
  }
  return setup;
}

bool car_transmission_is_one(const FeTextTable& table, std::uint64_t car) {
  // A missing key leaves an empty optional, which never equals 1, so the answer is then false.
  return read_unsigned(table, car_key(car, "transmission")) == 1u;
}

std::uint32_t car_starting_pos(const FeTextTable& table, std::uint64_t car) {
  return read_unsigned(table, car_key(car, "startingpos")).value_or(0);
}

std::array<std::uint32_t, 9> car_personalities(const FeTextTable& table) {
  std::array<std::uint32_t, 9> out{};
  for (std::uint64_t n = 0; n < out.size(); ++n) {
    out[n] = read_unsigned(table, car_key(n, "personality")).value_or(0);
  }
  return out;
}

// Every folder overload loads the table anew; code that needs several values can load it once and
// use the table overloads.
CarSetup parse_car_setup(const std::filesystem::path& folder, std::uint64_t car) {
  return parse_car_setup(load_fe_txt(folder), car);
}
bool car_transmission_is_one(const std::filesystem::path& folder, std::uint64_t car) {
  return car_transmission_is_one(load_fe_txt(folder), car);
}
std::uint32_t car_starting_pos(const std::filesystem::path& folder, std::uint64_t car) {
  return car_starting_pos(load_fe_txt(folder), car);
}
std::array<std::uint32_t, 9> car_personalities(const std::filesystem::path& folder) {
  return car_personalities(load_fe_txt(folder));
}

}  // namespace open_driftmoor::app::glue::pa_trace
