/*
 * Turns a parsed package and a car catalogue into everything a re-simulated race starts from.
 * resimulate_race applies the option messages to one store, numbers the seats, matches each to a
 * catalogue car, picks the seat to follow, builds the replay record with its launch stream, and
 * expands the recorded frames into input samples per seat. The store must be filled before
 * anything is read from it, and the first problem ends the work with a message. entry_samples and
 * sample_entry convert between the exchange's three-byte entries and replay samples.
 */
#include "kvq_replay/resim/run.hpp"

#include <algorithm>
#include <limits>

#include "kvq_formats/text.hpp"

namespace kvq_game::resim::run {
namespace {

namespace opt = kvq_net::options;
namespace ex = kvq_net::exchange;
using kvq_formats::career::CarDbEntry;
using kvq_formats::text::equals_ascii_nocase;
using Fail = std::unexpected<std::string>;

// Per-car and general option ids read here besides kvq_net's named ones.
constexpr std::uint32_t kWeather = 30, kFog = 31, kTime = 33, kRandSeed = 37;
constexpr std::uint32_t kDriverName = 315, kSpecName = 318, kAiSpecName = 319, kCamera = 328,
                        kTransmission = 545, kBodyStyle = 586, kTinyCar = 591;

// Used when the followed seat's record has no colour; rgb_of splits it into 0xD4, 0x10 and 0x10.
constexpr std::uint32_t kDefaultColour = 0xD41010;

// Makes an absent option and an explicit 0 mean the same: off.
bool present_and_set(const std::optional<std::uint32_t>& v) { return v && *v != 0; }

std::vector<replay::OptionValues> option_pairs(const opt::OptionMap& records) {
  std::vector<replay::OptionValues> out;
  out.reserve(records.size());
  for (const auto& [id, words] : records)
    out.push_back({id, std::vector<std::int32_t>(words.begin(), words.end())});
  return out;
}

// The stored value is the starting position plus one; 0 names none (taking
// one off would wrap).
std::optional<std::uint32_t> starting_pos(const opt::OptionStore& store, std::uint32_t race_index) {
  const auto it = store.starting_positions.find(race_index);
  if (it == store.starting_positions.end() || it->second == 0) return std::nullopt;
  return it->second - 1;
}

// Searches in three passes from strict to loose: file, variant and the low 16 bits of the model;
// then file and variant; then the file alone. Each pass covers the entire catalogue, so a better
// match late in the list wins over a weaker one near its start. The result points into the
// catalogue, and null means that not even the file name matched.
const CarDbEntry* find_car(std::span<const CarDbEntry> catalogue, const std::string& file, const std::string& variant,
                           std::optional<std::uint32_t> model) {
  if (model) {
    for (const auto& e : catalogue)
      if (equals_ascii_nocase(e.model_code, file) && equals_ascii_nocase(e.variant_key, variant) &&
          e.word_448 == (*model & 0xFFFFu))
        return &e;
  }
  for (const auto& e : catalogue)
    if (equals_ascii_nocase(e.model_code, file) && equals_ascii_nocase(e.variant_key, variant)) return &e;
  for (const auto& e : catalogue)
    if (equals_ascii_nocase(e.model_code, file)) return &e;
  return nullptr;
}

bool tiny(const SeatCar& car) {
  const auto v = opt::option_int(car.records, kTinyCar);
  return v && *v != 0;
}

replay::Rgb rgb_of(std::uint32_t colour) {
  return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
          static_cast<std::uint8_t>(colour)};
}

}  // namespace

std::array<replay::ReplaySample, 2> entry_samples(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  // The signed 6-bit steering value in b1's top bits, doubled.
  const auto steer = static_cast<std::uint8_t>(static_cast<std::uint8_t>(static_cast<std::int8_t>(b1) >> 1) & 0xFEu);
  // The five throttle bits are split, the upper two in b1 and the lower three in b2, and the
  // result is scaled by four. With b1 = 42 and b2 = 101 this gives 64 | 12 = 76; the steering
  // comes to 20 and the brake to 5 * 4 = 20.
  const auto throttle = static_cast<std::uint8_t>(((b1 & 3u) << 5) | ((b2 >> 5) << 2));
  const auto brake = static_cast<std::uint8_t>((b2 & 31u) << 2);
  const std::uint32_t axes = (std::uint32_t{steer} << 8) | (std::uint32_t{throttle} << 16) | (std::uint32_t{brake} << 24);
  // Both samples share the axes and differ in the buttons. The first drops bit 2 of b0 and the
  // second keeps only bits 0 to 2, so b0 = 0x0D gives 0x09 and then 0x05: bit 2 shows up in the
  // second sample alone, bits 3 to 7 in the first alone.
  return {replay::ReplaySample{axes | (b0 & ~4u & 0xFFu)}, replay::ReplaySample{axes | (b0 & 7u)}};
}

// Packs one sample into one entry, the reverse of entry_samples for the axes: steering 20,
// throttle 76 and brake 20 give b1 = 42 and b2 = 101. Clamping comes first so that each axis fits
// its bit field. The low bits lost in the divisions and shifts do not come back.
kvq_net::exchange::ExchangeEntry sample_entry(replay::ReplaySample sample) {
  const replay::ReplaySample s = replay::clamp_replay_sample(sample);
  // Division is used because a right shift would round negative values down: -7 gives -3 here and
  // would give -4 with a shift.
  const int steer = s.x() / 2;  // -31..31, toward zero
  const unsigned throttle = s.y() >> 2;  // 0..31
  const unsigned brake = s.z() >> 2;
  const auto b1 = static_cast<std::uint8_t>((static_cast<unsigned>(steer) << 2 | throttle >> 3) & 0xFFu);
  const auto b2 = static_cast<std::uint8_t>((throttle & 7u) << 5 | brake);
  return {static_cast<std::uint8_t>(s.bits & 0xFFu), b1, b2};
}

// nullopt means that the option is absent, and an empty string that it is present without text.
// Callers that treat both alike use value_or or test for empty.
std::optional<std::string> seat_option_text(const opt::OptionMap& records, std::uint32_t id) {
  const auto it = records.find(id);
  if (it == records.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // Each word holds four characters, lowest byte first, so 0x00434241 reads as ABC. The loops sit
  // in a lambda so that a zero byte ends both of them with one return.
  const auto collect = [&] {
    for (const std::uint32_t w : it->second) {
      for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint8_t>(w >> (8 * i));
        if (b == 0) return;
        bytes.push_back(b);
      }
    }
  };
  collect();
  std::string out;
  kvq_formats::text::decode_latin1(bytes, out);
  return out;
}

std::optional<std::uint32_t> first_plain_seat(const SeatCars& seats) {
  for (const auto& [index, car] : seats)
    if (!tiny(car)) return index;
  return std::nullopt;
}

bool any_tiny_seat(const SeatCars& seats) {
  return std::any_of(seats.begin(), seats.end(), [](const auto& s) { return tiny(s.second); });
}

// Only the first seat's list is measured, because resimulate_race gives every seat the same number
// of samples. Five frames make 11 samples, and (2 * 10) | 2 is 22. With no samples, or just the
// leading one, the result is 2.
std::uint64_t frames_ticks(const ResimRun& run) {
  if (run.pad_words.empty()) return 2;
  const std::uint64_t n = run.pad_words.begin()->second.size();
  if (n <= 1) return 2;
  return (2 * (n - 1)) | 2u;
}

std::expected<ResimRun, std::string> resimulate_race(const package::ResimSetup& setup,
                                                     std::span<const CarDbEntry> catalogue) {
  // 1.
  if (setup.frames.empty()) return Fail("no frames were recorded");

  // 2. The launch stream, in the order it was received.
  opt::OptionStore store;
  // Counts the entire roster, including entries that are not in the race.
  const auto players = static_cast<std::uint32_t>(
      std::min<std::size_t>(setup.roster.size(), std::numeric_limits<std::uint32_t>::max()));
  for (const auto& chunk : setup.options) {
    for (const auto& record : opt::split_option_message(chunk.bytes)) {
      // Records of a launch message are offered to the text and band handlers first, and continue
      // keeps a record that one of them took from being applied again below. Records of other
      // messages go straight to the general handler.
      if (chunk.launch) {
        if (opt::apply_text_option(store, record, players)) continue;
        if (opt::apply_band_option(store, record, players)) continue;
      }
      opt::apply_option_record(store, record);
    }
  }

  // 3. Seats: the in-race entries, numbered from 0 in roster order.
  std::vector<std::uint8_t> seat_pids;
  // The position in this list is the race index and the value is the exchange slot. If the first
  // of three entries is not in the race, the second becomes race index 0. The options are looked
  // up by the index, the frames by the slot.
  for (const auto& e : setup.roster)
    if (e.in_race) seat_pids.push_back(e.pid);
  if (seat_pids.empty()) return Fail("nobody was in the race");

  // 4.
  if (!store.comms_positional || *store.comms_positional != 0)
    return Fail("the launch stream says positional (COMMSPOSITIONAL != 0)");
  if (present_and_set(store.derby)) return Fail("a Smash Up (DERBY) race: its lap rules are not re-simulated");
  if (present_and_set(store.rally) || present_and_set(store.heavy))
    return Fail("the host's RALLY / HEAVY cheat is on: the launch flags are not carried by the replay setup");
  if (!store.track_name || store.track_name->empty()) return Fail("the launch stream names no track");
  const auto rand_seed = opt::state_option_int(store, kRandSeed);
  if (!rand_seed) return Fail("the launch stream carries no RAND_SEED");

  // 5. Seat cars.
  SeatCars cars;
  for (std::uint32_t i = 0; i < seat_pids.size(); ++i) {
    // An empty record is refused just like a missing one.
    const auto band = store.car_options.find(i);
    if (band == store.car_options.end() || band->second.empty())
      return Fail("no car record for race index " + std::to_string(i));
    const opt::OptionMap& records = band->second;
    const auto file = seat_option_text(records, opt::kFileName);
    const std::string variant = seat_option_text(records, kSpecName).value_or("");
    const auto model = opt::option_int(records, kBodyStyle);
    // A missing or empty file name skips the search and fails the same way as a name the catalogue
    // does not have.
    const CarDbEntry* entry = file && !file->empty() ? find_car(catalogue, *file, variant, model) : nullptr;
    if (entry == nullptr)
      return Fail("race index " + std::to_string(i) + ": the car record names no car of this install");
    SeatCar car{records, *entry};
    // find_car may have fallen back to an entry with another variant, so the variant named in the
    // record is put back. This changes the seat's own copy and not the catalogue.
    if (!variant.empty()) car.entry.variant_key = variant;
    if (auto ai = seat_option_text(records, kAiSpecName); ai && !ai->empty()) car.entry.text_277 = std::move(*ai);
    cars.emplace(i, std::move(car));
  }

  // 6. The followed seat.
  const auto followed = first_plain_seat(cars);
  // Seats with the tiny flag are passed over, so the followed seat need not be race index 0.
  if (!followed) return Fail("every car is a TINYCAR");
  ResimRun run;
  if (any_tiny_seat(cars)) run.notes.emplace_back("a TINYCAR seat is built from its own record's flag");
  const std::uint32_t local = *followed;
  const SeatCar& lc = cars.at(local);

  // 7. Every other seat as a launch entry.
  replay::LaunchStream launch;
  for (const auto& [index, car] : cars) {
    if (index == local) continue;
    // Each seat keeps its race index as its slot, which leaves a gap for the followed one: with
    // three cars and seat 1 followed, the entries have slots 0 and 2, and local_slot is 1.
    launch.seats.push_back({std::string(), option_pairs(car.records), starting_pos(store, index), index});
  }

  // 8. The followed seat's values.
  std::vector<std::int16_t> part_ids;
  // The record's own parts win, and the stock parts of the catalogue entry are used only when it
  // lists none.
  if (const auto ids = opt::option_part_ids(lc.records); !ids.empty()) {
    for (const std::uint32_t id : ids) part_ids.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(id)));
  } else {
    for (const std::uint16_t id : lc.entry.stock_parts) part_ids.push_back(static_cast<std::int16_t>(id));
  }
  const std::uint32_t colour = opt::option_int(lc.records, opt::kColour).value_or(kDefaultColour) & 0xFFFFFFu;
  const auto car_setup = opt::option_car_setup(lc.records);
  const std::string driver = seat_option_text(lc.records, kDriverName).value_or("");

  // 9. The replay record, without stream bytes.
  replay::ReplayRecord& r = run.replay;
  r.track_name = *store.track_name;
  r.car_file_name = lc.entry.model_code;
  r.car_spec_name = lc.entry.variant_key;
  r.driver_name = driver;

  for (const auto& [slot, name] : store.car_names) launch.extra_cars.push_back({name.file_name, name.car_name, name.colour});
  launch.local_options = option_pairs(lc.records);
  const std::pair<const char*, std::uint32_t> environment[] = {{"weather", kWeather}, {"time", kTime}, {"fog", kFog}};
  for (const auto& [name, id] : environment) {
    // Only settings that are present are passed on. The names must match those put_launch compares
    // against, as it ignores others.
    if (const auto v = opt::state_option_int(store, id)) launch.environment.push_back({name, static_cast<std::int32_t>(*v)});
  }
  std::optional<std::vector<std::int32_t>> camera;
  // The camera words come from race index 0 even when another seat is followed. Without them
  // camera_words stays unset, while camera_list gets 0, 1, 2, 3.
  if (const auto slot0 = store.car_options.find(0); slot0 != store.car_options.end()) {
    if (const auto words = opt::option_int_list(slot0->second, kCamera))
      camera = std::vector<std::int32_t>(words->begin(), words->end());
  }
  launch.camera_words = camera;
  launch.local_starting_pos = starting_pos(store, local);
  launch.local_slot = local;
  // Has to be counted before the next line moves launch away.
  const auto opponents = static_cast<std::uint32_t>(launch.seats.size());
  r.launch = std::move(launch);
  r.camera_list = camera ? *camera : std::vector<std::int32_t>{0, 1, 2, 3};

  replay::ReplayCarRecord car;
  car.driver_name = driver;
  car.part_ids = std::move(part_ids);
  car.car_setup = car_setup;
  car.race_number = 0xFFFFFFFFu;
  car.skill_scale = 0.0f;
  car.car_type = static_cast<std::int16_t>(lc.entry.car_id);
  car.personality = 0;
  car.colour = rgb_of(colour);
  r.local_car = std::move(car);
  r.setup_half_2200 = 0;

  // A missing lap count and a count of 0 both become one lap.
  r.laps = store.num_laps ? std::max<std::uint32_t>(*store.num_laps, 1) : 1;
  r.opponent_count = opponents;
  r.setup_word_48 = 0;
  r.rand_seed = *rand_seed;
  r.race_type = 0;
  r.fegame_type = 3;
  r.local_car_type = static_cast<std::int16_t>(lc.entry.car_id);
  r.setup_flag_44 = false;
  // Damage is on unless the option is present and 0, whereas reverse and mirror are off unless
  // present and set.
  r.damage = !store.damage || *store.damage != 0;
  r.reverse = present_and_set(store.reverse);
  r.mirror = present_and_set(store.mirror);
  r.setup_choice_24 = false;
  r.setup_choice_36 = false;
  const auto transmission = opt::option_int(lc.records, kTransmission);
  // A missing transmission option counts as 1.
  r.local_transmission = !transmission || *transmission == 1;
  r.opponent_transmission = true;
  r.car_colour = rgb_of(colour);
  // Values above 2 are lowered to 2, and a missing option gives 1.
  r.skill = static_cast<std::uint8_t>(store.skill ? std::min<std::uint32_t>(*store.skill, 2) : 1);

  // 10. Input samples. The exchange has eight slots: more seats would only
  // multiply the frames into lists nobody plays.
  if (seat_pids.size() > ex::kSlots) return Fail("more than eight seats in the race");
  // Each id is checked before the loop below uses it to index the frames: id 7 reads bytes 21 to
  // 23.
  for (const std::uint8_t pid : seat_pids) {
    if (pid >= ex::kSlots)
      return Fail("player id " + std::to_string(pid) + " is outside the exchange's eight slots");
  }
  for (std::uint32_t i = 0; i < seat_pids.size(); ++i) {
    const std::size_t at = 3 * std::size_t{seat_pids[i]};
    // Sample 0 keeps its initial value and the frames start at index 1, two samples each. Five
    // frames give 11 samples, with the first frame in 1 and 2 and the last in 9 and 10.
    std::vector<replay::ReplaySample> samples(2 * setup.frames.size() + 1);
    std::size_t k = 1;
    for (const auto& frame : setup.frames) {
      const auto two = entry_samples(frame[at], frame[at + 1], frame[at + 2]);
      samples[k++] = two[0];
      samples[k++] = two[1];
    }
    // The lists must be in place before frames_ticks is called further down, since it measures
    // them.
    run.pad_words.emplace(i, std::move(samples));
  }

  // 11.
  run.race_indices.resize(seat_pids.size());
  for (std::uint32_t i = 0; i < seat_pids.size(); ++i) run.race_indices[i] = i;
  run.local_index = local;
  // What the blocking run reads: the extent of the frames, the race's track
  // and laps from the record the race starts from.
  run.frames_ticks = frames_ticks(run);
  for (const auto& [index, seat] : cars) run.seat_entries.emplace(index, seat.entry);
  run.track = run.replay.track_name;
  run.laps = run.replay.laps;
  run.expected_finishers = setup.finish;
  run.ai_autopilot = setup.ai_autopilot;
  // AI opponents are used only when a single seat is in the race. With more seats they are
  // dropped, and a note reports it instead of the run failing.
  if (setup.ai_opponents != 0 && seat_pids.size() == 1) {
    run.ai_opponents = setup.ai_opponents;
  } else if (setup.ai_opponents != 0) {
    run.notes.emplace_back("the package's AI opponents are left out beside other seats");
  }
  return run;
}

}  // namespace kvq_game::resim::run
