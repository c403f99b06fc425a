/*
 * Turns a ReplayRecord into the bytes of a replay file and back. read_prpl_replay checks the
 * header, then read_body and the car and launch readers walk one shared PrplCursor through the
 * fields; a failed read anywhere before the optional last byte gives up the whole record.
 * write_prpl_replay appends the same fields in the same order through the put helpers, numbers low
 * byte first. Apart from the markers 1 and 2 of the two trailing sections, fields carry no tags,
 * so a change on one side needs its twin at the same place on the other.
 */
#include "kvq_replay/replay/prpl.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kvq_formats/text.hpp"

namespace kvq_game::replay {

namespace {

using kvq_formats::FormatError;
using kvq_formats::Result;

constexpr std::string_view kMagic = "KVQ5PRPL";
constexpr std::string_view kWhat = "replay";
// Opponent cars and part lists past these are stepped over, not kept.
constexpr std::uint32_t kMaxOpponents = 16;
constexpr std::uint32_t kMaxPartEntries = 64;
// Stands for "no value" in one-byte fields without a presence flag: the three-state switches,
// race_type and fegame_type. A real 255 in either type field would read back as none.
constexpr std::uint8_t kAbsentByte = 255;

// Writing.

void put_u8(std::vector<std::uint8_t>& o, std::uint8_t v) { o.push_back(v); }
// Signed 16-bit fields arrive here cast to unsigned, which keeps their bit pattern: -2 goes out as
// the bytes 254, 255.
void put_u16(std::vector<std::uint8_t>& o, std::uint16_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_i32(std::vector<std::uint8_t>& o, std::int32_t v) { put_u32(o, static_cast<std::uint32_t>(v)); }
void put_u64(std::vector<std::uint8_t>& o, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Stores the float's own bits, so the value comes back exactly, with no rounding on the way.
void put_f32(std::vector<std::uint8_t>& o, float v) { put_u32(o, std::bit_cast<std::uint32_t>(v)); }
// The count field has 32 bits and the cast drops anything above, so a text or list must have fewer
// than 2^32 entries for its count to match what follows.
void put_len(std::vector<std::uint8_t>& o, std::size_t n) { put_u32(o, static_cast<std::uint32_t>(n)); }
void put_bytes(std::vector<std::uint8_t>& o, std::span<const std::uint8_t> b) {
  put_len(o, b.size());
  o.insert(o.end(), b.begin(), b.end());
}
void put_text(std::vector<std::uint8_t>& o, std::string_view s) {
  put_bytes(o, kvq_formats::bytes::as_bytes(s));
}
void put_rgb(std::vector<std::uint8_t>& o, const Rgb& c) { o.insert(o.end(), c.begin(), c.end()); }
// Three states in one byte: 0 for false, 1 for true, 255 for none. tri() reverses it and takes any
// other non-zero byte as true.
void put_tri(std::vector<std::uint8_t>& o, std::optional<bool> v) {
  put_u8(o, v ? static_cast<std::uint8_t>(*v ? 1 : 0) : kAbsentByte);
}
// The length varies with the presence byte: none takes 1 byte, the value 7 takes five (1, 7, 0, 0,
// 0).
void put_opt_u32(std::vector<std::uint8_t>& o, std::optional<std::uint32_t> v) {
  put_u8(o, v ? 1 : 0);
  if (v) put_u32(o, *v);
}
void put_options(std::vector<std::uint8_t>& o, const std::vector<OptionValues>& list) {
  put_len(o, list.size());
  for (const OptionValues& r : list) {
    put_u32(o, r.id);
    put_len(o, r.values.size());
    for (std::int32_t v : r.values) put_i32(o, v);
  }
}

// read_launch_stream reads these fields in exactly this order. The camera words have a presence
// byte besides their count, so an empty list stays distinct from none.
void put_launch(std::vector<std::uint8_t>& o, const LaunchStream& l) {
  put_u32(o, l.local_slot);
  put_opt_u32(o, l.local_starting_pos);
  put_len(o, l.seats.size());
  for (const LaunchSeat& s : l.seats) {
    put_u32(o, s.slot);
    put_text(o, s.name);
    put_opt_u32(o, s.starting_pos);
    put_options(o, s.options);
  }
  put_len(o, l.extra_cars.size());
  for (const LaunchExtraCar& c : l.extra_cars) {
    put_text(o, c.file_name);
    put_bytes(o, c.multiplayer_name);
    put_u32(o, c.colour);
  }
  put_u8(o, l.camera_words ? 1 : 0);
  if (l.camera_words) {
    put_len(o, l.camera_words->size());
    for (std::int32_t w : *l.camera_words) put_i32(o, w);
  }
  put_options(o, l.local_options);
  put_len(o, l.environment.size());
  for (const NamedValue& v : l.environment) {
    put_text(o, v.name);
    put_i32(o, v.value);
  }
}

// Reading: every read is bounded by the file and moves the shared position.

std::unexpected<FormatError> truncated(const PrplCursor& in, std::uint64_t needed) {
  return std::unexpected(FormatError::truncated(kWhat, in.pos, needed));
}

// The position moves only when the read succeeds. The span owns nothing, so a caller that keeps
// the bytes has to copy them.
Result<std::span<const std::uint8_t>> take(PrplCursor& in, std::uint64_t n) {
  auto b = in.data.bytes_at(in.pos, n, kWhat);
  if (b) in.pos += n;
  return b;
}
Result<std::uint8_t> get_u8(PrplCursor& in) {
  auto v = in.data.u8_at(in.pos, kWhat);
  if (v) in.pos += 1;
  return v;
}
Result<std::int16_t> get_i16(PrplCursor& in) {
  auto v = in.data.i16_at(in.pos, kWhat);
  if (v) in.pos += 2;
  return v;
}
Result<std::uint32_t> get_u32(PrplCursor& in) {
  auto v = in.data.u32_at(in.pos, kWhat);
  if (v) in.pos += 4;
  return v;
}
Result<std::int32_t> get_i32(PrplCursor& in) {
  auto v = in.data.i32_at(in.pos, kWhat);
  if (v) in.pos += 4;
  return v;
}
Result<float> get_f32(PrplCursor& in) {
  auto v = in.data.f32_at(in.pos, kWhat);
  if (v) in.pos += 4;
  return v;
}
Result<std::uint64_t> get_u64(PrplCursor& in) {
  auto b = take(in, 8);
  if (!b) return std::unexpected(b.error());
  std::uint64_t v = 0;
  // Starts at the last byte, the highest, and shifts it up as lower ones join: the bytes 1, 2 and
  // six zeros give 2 × 256 + 1 = 513.
  for (int i = 7; i >= 0; --i) v = v << 8 | (*b)[static_cast<std::size_t>(i)];
  return v;
}
Result<Rgb> get_rgb(PrplCursor& in) {
  auto b = take(in, 3);
  if (!b) return std::unexpected(b.error());
  return Rgb{(*b)[0], (*b)[1], (*b)[2]};
}
Result<std::optional<std::uint32_t>> get_opt_u32(PrplCursor& in) {
  auto present = get_u8(in);
  if (!present) return std::unexpected(present.error());
  if (*present == 0) return std::optional<std::uint32_t>{};
  auto v = get_u32(in);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::uint32_t>{*v};
}
// N comes from the call, as the file holds no count for these arrays: 8 skills take 32 bytes, 10
// damage zones 40 and 17 setup values 68. Changing an N moves every field after it.
template <std::size_t N>
Result<std::array<float, N>> get_floats(PrplCursor& in) {
  std::array<float, N> out{};
  for (float& f : out) {
    auto v = get_f32(in);
    if (!v) return std::unexpected(v.error());
    f = *v;
  }
  return out;
}
// `count` i32 values; the count is checked against the file before anything is kept.
Result<std::vector<std::int32_t>> get_i32s(PrplCursor& in, std::uint32_t count) {
  // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
  // pass. Since the whole list is known to fit, the loop below dereferences each read without
  // testing it.
  if (!in.data.fits(in.pos, std::uint64_t{count} * 4)) return truncated(in, std::uint64_t{count} * 4);
  std::vector<std::int32_t> out(count);
  for (std::int32_t& v : out) v = *get_i32(in);
  return out;
}
std::optional<bool> tri(std::uint8_t b) {
  if (b == kAbsentByte) return std::nullopt;
  return b != 0;
}

// Evaluates expr once, returns its error from the enclosing function, or else moves the value into
// a new variable var. It expands to several statements and also declares var_r, so it needs a
// braced scope of its own and a name not yet used in that scope.
#define KVQ_TRY(var, expr)                                  \
  auto var##_r = (expr);                                     \
  if (!var##_r) return std::unexpected(var##_r.error());     \
  auto var = std::move(*var##_r)

Result<std::vector<std::int16_t>> get_part_ids(PrplCursor& in) {
  KVQ_TRY(count, get_u32(in));
  if (!in.data.fits(in.pos, std::uint64_t{count} * 2)) return truncated(in, std::uint64_t{count} * 2);
  std::vector<std::int16_t> out(std::min(count, kMaxPartEntries));
  for (std::int16_t& v : out) v = *get_i16(in);
  // Moves past the entries that were not kept, so the next field starts at its own bytes. With a
  // count of 100, 64 ids are kept and the position moves a further 36 × 2 = 72 bytes; up to 64 it
  // moves by 0.
  in.pos += std::uint64_t{count - out.size()} * 2;
  return out;
}

Result<std::vector<std::int32_t>> get_part_damage(PrplCursor& in) {
  KVQ_TRY(count, get_u32(in));
  // Tests the full count here because get_i32s below sees only the capped one. Without this test
  // the skip could carry the position past the end of the file.
  if (!in.data.fits(in.pos, std::uint64_t{count} * 4)) return truncated(in, std::uint64_t{count} * 4);
  KVQ_TRY(out, get_i32s(in, std::min(count, kMaxPartEntries)));
  in.pos += std::uint64_t{count - out.size()} * 4;
  return out;
}

}  // namespace

// The decoding is lossy, so malformed UTF-8 does not fail the read, but the text may then differ
// from the stored bytes. Fields that need their exact bytes go through read_prpl_bytes.
Result<std::string> read_prpl_text(PrplCursor& in) {
  KVQ_TRY(b, read_prpl_bytes(in));
  return kvq_formats::text::decode_utf8_lossy(b);
}

Result<std::vector<std::uint8_t>> read_prpl_bytes(PrplCursor& in) {
  KVQ_TRY(n, get_u32(in));
  KVQ_TRY(b, take(in, n));
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Neither count is trusted for a reservation: the outer list grows one record at a time, each at
// least 8 bytes long, so a count larger than the file can hold ends in a failed read. get_i32s
// checks the inner count before it allocates.
Result<std::vector<OptionValues>> read_option_values(PrplCursor& in) {
  KVQ_TRY(count, get_u32(in));
  std::vector<OptionValues> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    OptionValues r;
    KVQ_TRY(id, get_u32(in));
    KVQ_TRY(n, get_u32(in));
    KVQ_TRY(values, get_i32s(in, n));
    r.id = id;
    r.values = std::move(values);
    out.push_back(std::move(r));
  }
  return out;
}

// Reads one car, the counterpart of write_replay_car. Skills, part ids and setup each follow a
// presence byte and stay unset when it is 0, while part damage has only a count, so there an empty
// list and a missing one are the same.
Result<ReplayCarRecord> read_replay_car(PrplCursor& in, std::uint32_t version) {
  ReplayCarRecord car;
  KVQ_TRY(type, get_i16(in));
  car.car_type = type;
  KVQ_TRY(colour, get_rgb(in));
  car.colour = colour;
  KVQ_TRY(name, read_prpl_text(in));
  car.driver_name = std::move(name);
  KVQ_TRY(start, get_opt_u32(in));
  car.starting_pos = start;
  KVQ_TRY(number, get_u32(in));
  car.race_number = number;
  KVQ_TRY(personality, get_i16(in));
  car.personality = personality;
  KVQ_TRY(scale, get_f32(in));
  car.skill_scale = scale;
  KVQ_TRY(has_skills, get_u8(in));
  if (has_skills != 0) {
    KVQ_TRY(skills, get_floats<8>(in));
    car.skills = skills;
  }
  KVQ_TRY(has_parts, get_u8(in));
  if (has_parts != 0) {
    KVQ_TRY(ids, get_part_ids(in));
    car.part_ids = std::move(ids);
  }
  KVQ_TRY(damage, get_part_damage(in));
  car.part_damage = std::move(damage);
  KVQ_TRY(zones, get_floats<10>(in));
  car.damage_zones = zones;
  KVQ_TRY(has_setup, get_u8(in));
  if (has_setup != 0) {
    KVQ_TRY(setup, get_floats<17>(in));
    car.car_setup = setup;
  }
  // Version 3 cars end before this presence byte. Reading it from such a file would take the first
  // byte of whatever follows the car and shift every later field.
  if (version >= 4) {
    KVQ_TRY(has_extra, get_u8(in));
    if (has_extra != 0) {
      ExtraColours extra;
      for (Rgb& c : extra.colours) {
        KVQ_TRY(rgb, get_rgb(in));
        c = rgb;
      }
      KVQ_TRY(value, get_u32(in));
      extra.value = value;
      car.extra_colours = extra;
    }
  }
  return car;
}

Result<LaunchStream> read_launch_stream(PrplCursor& in) {
  LaunchStream l;
  KVQ_TRY(local_slot, get_u32(in));
  l.local_slot = local_slot;
  KVQ_TRY(local_start, get_opt_u32(in));
  l.local_starting_pos = local_start;
  // A seat takes at least 13 bytes: slot 4, name length 4, presence byte 1 and option count 4. An
  // oversized seat count therefore runs into the end of the file and fails, instead of looping on
  // without data.
  KVQ_TRY(seats, get_u32(in));
  for (std::uint32_t i = 0; i < seats; ++i) {
    LaunchSeat s;
    KVQ_TRY(slot, get_u32(in));
    s.slot = slot;
    KVQ_TRY(name, read_prpl_text(in));
    s.name = std::move(name);
    KVQ_TRY(start, get_opt_u32(in));
    s.starting_pos = start;
    KVQ_TRY(options, read_option_values(in));
    s.options = std::move(options);
    l.seats.push_back(std::move(s));
  }
  KVQ_TRY(extras, get_u32(in));
  for (std::uint32_t i = 0; i < extras; ++i) {
    LaunchExtraCar c;
    KVQ_TRY(file, read_prpl_text(in));
    c.file_name = std::move(file);
    KVQ_TRY(mp, read_prpl_bytes(in));
    c.multiplayer_name = std::move(mp);
    KVQ_TRY(colour, get_u32(in));
    c.colour = colour;
    l.extra_cars.push_back(std::move(c));
  }
  KVQ_TRY(has_camera, get_u8(in));
  if (has_camera != 0) {
    KVQ_TRY(n, get_u32(in));
    KVQ_TRY(words, get_i32s(in, n));
    l.camera_words = std::move(words);
  }
  KVQ_TRY(local_options, read_option_values(in));
  l.local_options = std::move(local_options);
  KVQ_TRY(named, get_u32(in));
  for (std::uint32_t i = 0; i < named; ++i) {
    NamedValue v;
    KVQ_TRY(name, read_prpl_text(in));
    v.name = std::move(name);
    KVQ_TRY(value, get_i32(in));
    v.value = value;
    l.environment.push_back(std::move(v));
  }
  return l;
}

namespace {

// Steps 2 to 6 of the read; a fault anywhere but the last byte declines.
Result<ReplayRecord> read_body(PrplCursor& in, std::uint32_t version) {
  ReplayRecord r;
  for (std::string* text : {&r.track_name, &r.car_file_name, &r.car_spec_name, &r.driver_name}) {
    KVQ_TRY(t, read_prpl_text(in));
    *text = std::move(t);
  }
  KVQ_TRY(colour, get_rgb(in));
  r.car_colour = colour;
  KVQ_TRY(skill, get_u8(in));
  r.skill = skill;
  KVQ_TRY(car_type, get_i16(in));
  r.local_car_type = car_type;
  KVQ_TRY(laps, get_u32(in));
  r.laps = laps;
  KVQ_TRY(opponents, get_u32(in));
  r.opponent_count = opponents;
  KVQ_TRY(word48, get_u32(in));
  r.setup_word_48 = word48;
  KVQ_TRY(switches, take(in, 4));
  r.setup_flag_44 = switches[0] != 0;
  r.reverse = switches[1] != 0;
  r.mirror = switches[2] != 0;
  // This switch is stored inverted, unlike the three before it: 0 means damage is on.
  // write_prpl_replay inverts it the same way.
  r.damage = switches[3] == 0;
  KVQ_TRY(seed, get_u32(in));
  r.rand_seed = seed;
  KVQ_TRY(end_tick, get_u64(in));
  r.end_tick = end_tick;
  KVQ_TRY(stream, read_prpl_bytes(in));
  r.stream = std::move(stream);

  KVQ_TRY(has_launch, get_u8(in));
  if (has_launch != 0) {
    KVQ_TRY(launch, read_launch_stream(in));
    r.launch = std::move(launch);
  }

  // Looks at the next byte without consuming it. At the end of the file it gives none, which
  // equals neither 1 nor 2, so a file that stops after the launch part is still a whole replay
  // with the later fields unset.
  auto marker = [&]() -> std::optional<std::uint8_t> {
    if (!in.data.fits(in.pos, 1)) return std::nullopt;
    return in.data.data()[static_cast<std::size_t>(in.pos)];
  };
  if (marker() == 1) {
    in.pos += 1;
    KVQ_TRY(race_type, get_u8(in));
    KVQ_TRY(fegame_type, get_u8(in));
    KVQ_TRY(n, get_u8(in));
    if (race_type != kAbsentByte) r.race_type = race_type;
    if (fegame_type != kAbsentByte) r.fegame_type = fegame_type;
    // The byte holds the number of words plus one, so that 0 can mean no list: 1 is an empty list
    // and 5 announces four words.
    if (n != 0) {
      KVQ_TRY(words, get_i32s(in, n - 1u));
      r.camera_list = std::move(words);
    }
  }
  // Tested wherever the first section ended, or right after the launch part when there was none. A
  // byte other than the expected marker is left unread, and the bytes from there on are ignored.
  if (marker() == 2) {
    in.pos += 1;
    KVQ_TRY(has_local, get_u8(in));
    if (has_local != 0) {
      KVQ_TRY(car, read_replay_car(in, version));
      r.local_car = std::move(car);
    }
    KVQ_TRY(has_opponents, get_u8(in));
    if (has_opponents != 0) {
      KVQ_TRY(count, get_u32(in));
      std::vector<ReplayCarRecord> cars;
      // Every counted car is stepped over, so the fields after the list are
      // read from their own bytes; a count the file cannot hold ends it.
      for (std::uint32_t i = 0; i < count; ++i) {
        KVQ_TRY(car, read_replay_car(in, version));
        if (i < kMaxOpponents) cars.push_back(std::move(car));
      }
      // Set even for a count of 0, which keeps an empty list of opponents apart from no list at
      // all.
      r.opponent_cars = std::move(cars);
    }
    KVQ_TRY(has_half, get_u8(in));
    if (has_half != 0) {
      KVQ_TRY(half, get_i16(in));
      r.setup_half_2200 = half;
    }
    KVQ_TRY(choices, take(in, 3));
    r.setup_choice_24 = tri(choices[0]);
    r.setup_choice_36 = tri(choices[1]);
    r.local_transmission = tri(choices[2]);
    KVQ_TRY(has_mission, get_u8(in));
    // Only the value 1 announces the twelve words here, whereas the other presence bytes accept
    // any non-zero value. With any other value the next byte is already the final switch.
    if (has_mission == 1) {
      std::array<std::int32_t, 12> mission{};
      for (std::int32_t& w : mission) {
        KVQ_TRY(v, get_i32(in));
        w = v;
      }
      r.mission = mission;
    }
    // A file may end just before this last byte.
    if (auto last = get_u8(in)) r.opponent_transmission = tri(*last);
  }
  return r;
}

#undef KVQ_TRY

}  // namespace

// Gives none for any input it declines, without the reason: the FormatError from read_body is
// dropped here.
std::optional<ReplayRecord> read_prpl_replay(std::span<const std::uint8_t> bytes) {
  // The header is 8 bytes of magic and a 4-byte version, so this length lets the comparison and
  // the version read below stay within the input. The body then starts at offset 12.
  if (bytes.size() < 16) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
  const std::uint32_t version = kvq_formats::bytes::le_u32(bytes, 8);
  if (version != 3 && version != 4) return std::nullopt;
  PrplCursor in{kvq_formats::ByteReader(bytes), 12};
  auto r = read_body(in, version);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Appends one car in the order read_replay_car expects. Part lists are written in full, however
// long, but a reader keeps only the first 64 entries of each.
void write_replay_car(std::vector<std::uint8_t>& o, const ReplayCarRecord& car) {
  put_u16(o, static_cast<std::uint16_t>(car.car_type));
  put_rgb(o, car.colour);
  put_text(o, car.driver_name);
  put_opt_u32(o, car.starting_pos);
  put_u32(o, car.race_number);
  put_u16(o, static_cast<std::uint16_t>(car.personality));
  put_f32(o, car.skill_scale);
  put_u8(o, car.skills ? 1 : 0);
  if (car.skills) {
    for (float f : *car.skills) put_f32(o, f);
  }
  put_u8(o, car.part_ids ? 1 : 0);
  if (car.part_ids) {
    put_len(o, car.part_ids->size());
    for (std::int16_t id : *car.part_ids) put_u16(o, static_cast<std::uint16_t>(id));
  }
  put_len(o, car.part_damage.size());
  for (std::int32_t d : car.part_damage) put_i32(o, d);
  for (float f : car.damage_zones) put_f32(o, f);
  put_u8(o, car.car_setup ? 1 : 0);
  if (car.car_setup) {
    for (float f : *car.car_setup) put_f32(o, f);
  }
  // Written for every car, though the reader looks for it only from version 4 on, so this byte and
  // the version number in the header have to agree.
  put_u8(o, car.extra_colours ? 1 : 0);
  if (car.extra_colours) {
    for (const Rgb& c : car.extra_colours->colours) put_rgb(o, c);
    put_u32(o, car.extra_colours->value);
  }
}

// Optional fields decide which trailing sections appear: with none of them set, the file ends
// after the launch part. The reserved size is only a starting guess, and the vector grows past it
// when needed.
std::vector<std::uint8_t> write_prpl_replay(const ReplayRecord& r) {
  std::vector<std::uint8_t> o;
  o.reserve(r.stream.size() + 128);
  for (char c : kMagic) put_u8(o, static_cast<std::uint8_t>(c));
  put_u32(o, kPrplVersion);
  for (const std::string* text : {&r.track_name, &r.car_file_name, &r.car_spec_name, &r.driver_name}) {
    put_text(o, *text);
  }
  put_rgb(o, r.car_colour);
  put_u8(o, r.skill);
  put_u16(o, static_cast<std::uint16_t>(r.local_car_type));
  put_u32(o, r.laps);
  put_u32(o, r.opponent_count);
  put_u32(o, r.setup_word_48);
  put_u8(o, r.setup_flag_44 ? 1 : 0);
  put_u8(o, r.reverse ? 1 : 0);
  put_u8(o, r.mirror ? 1 : 0);
  put_u8(o, r.damage ? 0 : 1);
  put_u32(o, r.rand_seed);
  put_u64(o, r.end_tick);
  put_bytes(o, r.stream);
  put_u8(o, r.launch ? 1 : 0);
  if (r.launch) put_launch(o, *r.launch);

  // These tests ask whether a value is present, not what it is: a setup_choice_24 holding false
  // still calls for the second section, since leaving it out would read back as none.
  const bool second = r.local_car || r.opponent_cars || r.setup_half_2200 || r.mission || r.setup_choice_24 ||
                      r.setup_choice_36 || r.local_transmission || r.opponent_transmission;
  if (r.race_type || r.fegame_type || r.camera_list) {
    put_u8(o, 1);
    put_u8(o, r.race_type.value_or(kAbsentByte));
    put_u8(o, r.fegame_type.value_or(kAbsentByte));
    if (!r.camera_list) {
      put_u8(o, 0);
    } else {
      // At most four words are written, and the count byte is one higher: a list of six words
      // gives the byte 5 and loses its last two, an empty list gives 1.
      const std::size_t n = std::min<std::size_t>(r.camera_list->size(), 4);
      put_u8(o, static_cast<std::uint8_t>(n + 1));
      for (std::size_t i = 0; i < n; ++i) put_i32(o, (*r.camera_list)[i]);
    }
  } else if (second) {
    // An empty first section, put in so that the second never stands without one: marker 1, no
    // race_type, no fegame_type, no camera list. Read back, it leaves all three unset.
    o.insert(o.end(), {1, kAbsentByte, kAbsentByte, 0});
  }
  if (second) {
    put_u8(o, 2);
    put_u8(o, r.local_car ? 1 : 0);
    if (r.local_car) write_replay_car(o, *r.local_car);
    put_u8(o, r.opponent_cars ? 1 : 0);
    if (r.opponent_cars) {
      // Every car is counted and written; the reader keeps the first 16 and steps over the rest.
      put_len(o, r.opponent_cars->size());
      for (const ReplayCarRecord& car : *r.opponent_cars) write_replay_car(o, car);
    }
    put_u8(o, r.setup_half_2200 ? 1 : 0);
    if (r.setup_half_2200) put_u16(o, static_cast<std::uint16_t>(*r.setup_half_2200));
    put_tri(o, r.setup_choice_24);
    put_tri(o, r.setup_choice_36);
    put_tri(o, r.local_transmission);
    put_u8(o, r.mission ? 1 : 0);
    if (r.mission) {
      for (std::int32_t w : *r.mission) put_i32(o, w);
    }
    put_tri(o, r.opponent_transmission);
  }
  return o;
}

}  // namespace kvq_game::replay
