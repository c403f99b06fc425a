/*
 * Translates one car between the game's OwnedCar and the save file's fixed-size block with its two
 * lists of part pairs. The block holds a copy of the title's catalogue record followed by the
 * car's own fields, such as colours, prices, mileage, damage and setup. Paint is saved as colour
 * values, not as indices, so reading searches the copied colour table for the stored value, while
 * writing looks the value up from the index. That is why both ways of building a block copy the
 * title's record before anything reads its tables.
 */
#include "kvq_game/career/sav_cars.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_game/career/condition.hpp"
#include "kvq_game/career/economy.hpp"

namespace kvq_game::career::sav_cars {
namespace {

using catalogues::GameCatalogues;
using catalogues::PartRecord;
using record::OwnedCar;

// The title's record sits at 4..1651; its colour tables are big-endian.
constexpr std::size_t kTitleAt = 4;
// Comes to 1652, the same as kBody, so the car's own fields start directly after the title's
// record.
constexpr std::size_t kTitleEnd = kTitleAt + kvq_formats::career::kCarRecordSize;
constexpr std::size_t kColourCount = 1002;
constexpr std::size_t kColours = 1008;
constexpr std::size_t kInteriorCount = 1324;
// Only 20 entries fit before the record ends, since 1332 + 20 * 16 = 1652. The searches therefore
// stop at the record's end even when the count allows 40.
constexpr std::size_t kInteriors = 1332;
constexpr std::size_t kEntry = 16;
constexpr std::size_t kMaxEntries = 40;
constexpr std::size_t kBody = 1652, kInterior = 1656, kStripe1 = 1660, kStripe2 = 1664;
constexpr std::size_t kPackage = 1668, kDecal = 1672, kAsking = 1676, kAskingSet = 1681, kOfferSet = 1682;
constexpr std::size_t kOffer = 1684, kMileage = 1688, kWins = 1692, kOwned = 1696, kPurchase = 1700;
// The gaps leave room for 10 damage floats (1744 - 1704 = 40 bytes) and 17 setup floats (1812 -
// 1744 = 68 bytes). A longer array would overwrite the field after it.
constexpr std::size_t kDamage = 1704, kSetup = 1744, kSetupBackup = 1812;
// A fresh car without colour entries stores this in each colour place.
constexpr std::uint32_t kNoColourTable = 0xFFFF0000u;

// The readers here return 0 for a place outside the block, so a short block yields zeros. The
// writers below have no such check and need a block of full size.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint8_t byte_at(std::span<const std::uint8_t> b, std::size_t at) { return at < b.size() ? b[at] : 0; }
float f32(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<float>(le32(b, at)); }

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putf(std::vector<std::uint8_t>& b, std::size_t at, float v) { put32(b, at, std::bit_cast<std::uint32_t>(v)); }

// The entry among the first min(count, 40) whose colour at `within` is
// `colour`, counting only entries inside the title's record.
std::optional<std::uint32_t> find_entry(std::span<const std::uint8_t> b, std::size_t count_at, std::size_t first,
                                        std::size_t within, std::uint32_t colour) {
  // The count is taken as unsigned, so a stored 0xFFFF is cut to 40 entries and not treated as
  // none.
  const std::size_t count = std::min<std::size_t>(le16(b, count_at), kMaxEntries);
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t at = first + kEntry * e;
    if (at + kEntry > kTitleEnd || at + within + 4 > b.size()) break;
    // The table is big-endian and the car's own colour little-endian, so the values are compared,
    // not the bytes. When a colour occurs twice, the lower index wins.
    if (be32(b, at + within) == colour) return static_cast<std::uint32_t>(e);
  }
  return std::nullopt;
}

// The paint choice of one colour place: the entry holding it, else entry 0
// with the colour itself as a custom colour (none for colour 0).
std::uint8_t read_choice(std::span<const std::uint8_t> b, std::size_t place, std::size_t count_at, std::size_t first,
                         std::size_t within, std::optional<std::uint32_t>& custom) {
  const std::uint32_t colour = le32(b, place);
  if (const auto e = find_entry(b, count_at, first, within, colour)) return static_cast<std::uint8_t>(*e);
  if (colour != 0) custom = colour;
  return 0;
}

std::optional<std::size_t> car_position(const GameCatalogues& c, std::uint16_t id) {
  for (std::size_t i = 0; i < c.cars.size(); ++i)
    if (c.cars[i].car_id == id) return i;
  return std::nullopt;
}

// Copies the catalogue car's raw record to offset 4; false when the raw
// bytes do not hold it whole.
bool copy_title_record(std::vector<std::uint8_t>& b, const GameCatalogues& c, std::uint16_t id) {
  // The raw records are found by position, so c.cars and car_bytes must keep the same order.
  const auto at = car_position(c, id);
  if (!at) return false;
  const std::size_t from = *at * kvq_formats::career::kCarRecordSize;
  if (from + kvq_formats::career::kCarRecordSize > c.car_bytes.size()) return false;
  std::memcpy(b.data() + kTitleAt, c.car_bytes.data() + from, kvq_formats::career::kCarRecordSize);
  return true;
}

const PartRecord* known_part(const GameCatalogues& c, std::uint32_t id) {
  const auto signed_id = static_cast<std::int32_t>(id);
  // The range is checked before narrowing, as a plain cast would turn 65537 into the id 1 and
  // match the wrong part.
  if (signed_id < INT16_MIN || signed_id > INT16_MAX) return nullptr;
  return catalogues::find_part(c, static_cast<std::int16_t>(signed_id));
}

// The initial state as the raw record's last four bytes hold it.
std::uint32_t raw_initial_state(const GameCatalogues& c, std::int16_t id) {
  const PartRecord* p = catalogues::find_part(c, id);
  if (p == nullptr) return 0;
  // Relies on find_part returning a pointer into c.parts, whose order part_bytes shares.
  const auto at = static_cast<std::size_t>(p - c.parts.data());
  const std::size_t end = (at + 1) * kvq_formats::career::kPartRecordSize;
  if (end > c.part_bytes.size()) return 0;
  return le32(c.part_bytes, end - 4);
}

// Part ids are stored in 32 bits with their sign, so -2 becomes 0xFFFFFFFE, which known_part turns
// back into -2.
std::uint32_t sign_extend(std::int16_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

}  // namespace

// Drops pairs whose id the catalogue lacks and keeps the order of the rest, repeats included. The
// state's bits are reinterpreted, not converted, so the float survives exactly.
std::vector<record::PartStatePair> known_part_pairs(const PartPairs& pairs, const GameCatalogues& c) {
  std::vector<record::PartStatePair> out;
  for (const auto& [id, bits] : pairs)
    if (known_part(c, id) != nullptr) out.emplace_back(static_cast<std::int16_t>(id), std::bit_cast<float>(bits));
  return out;
}

std::vector<std::int16_t> known_part_ids(const PartPairs& pairs, const GameCatalogues& c) {
  std::vector<std::int16_t> out;
  for (const auto& pair : pairs)
    if (known_part(c, pair.first) != nullptr) out.push_back(static_cast<std::int16_t>(pair.first));
  return out;
}

// The list of fitted parts decides what is saved: a state for a part not in car.parts is left out,
// and a part without a state gets the catalogue's initial one.
PartPairs parts_with_states(const OwnedCar& car, const GameCatalogues& c) {
  PartPairs out;
  for (const std::int16_t id : car.parts) {
    const auto it = std::find_if(car.part_state.begin(), car.part_state.end(),
                                 [id](const record::PartStatePair& s) { return s.first == id; });
    const std::uint32_t state = it != car.part_state.end() ? std::bit_cast<std::uint32_t>(it->second)
                                                           : raw_initial_state(c, id);
    out.emplace_back(sign_extend(id), state);
  }
  return out;
}

// Tolerates short blocks and values out of range by falling back to zeros and limits. The order
// matters near the end: the parts are filtered, then sorted, and the damage summary is computed
// last from the filled car.
OwnedCar sav_car_to_owned_car(const SavCarRecord& rec, const GameCatalogues& c) {
  const std::span<const std::uint8_t> b = rec.block;
  OwnedCar car;
  car.car_id = le16(b, kTitleAt);
  car.paint_set = read_choice(b, kBody, kColourCount, kColours, 0, car.custom[0]);
  car.trim.interior = read_choice(b, kInterior, kInteriorCount, kInteriors, 0, car.custom[1]);
  // Both stripes search the same colour table as the body, but at bytes 4 and 8 of each entry, so
  // each stripe may match a different entry.
  car.trim.stripe1 = read_choice(b, kStripe1, kColourCount, kColours, 4, car.custom[2]);
  car.trim.stripe2 = read_choice(b, kStripe2, kColourCount, kColours, 8, car.custom[3]);
  const std::uint32_t package = le32(b, kPackage);
  car.trim.package = package < 8 ? static_cast<std::uint8_t>(package) : 0;
  const auto decal = static_cast<std::int32_t>(le32(b, kDecal));
  // Any negative decal becomes -1, and the cap of 99 keeps large values within the signed byte.
  car.trim.decal = decal < 0 ? std::int8_t{-1} : static_cast<std::int8_t>(std::min(decal, 99));
  // Price and offer count only when their flag byte is set, so a price of 0 can be told apart from
  // no price.
  if (byte_at(b, kAskingSet) != 0) car.asking_price = le32(b, kAsking);
  if (byte_at(b, kOfferSet) != 0) car.offer = le32(b, kOffer);
  car.mileage = le32(b, kMileage);
  car.wins = le32(b, kWins);
  car.purchase_price = le32(b, kPurchase);
  for (std::size_t i = 0; i < car.damage.size(); ++i) car.damage[i] = f32(b, kDamage + 4 * i);
  for (std::size_t i = 0; i < record::kSetupValues; ++i) {
    car.setup[i] = f32(b, kSetup + 4 * i);
    car.setup_backup[i] = f32(b, kSetupBackup + 4 * i);
  }
  car.stock = known_part_pairs(rec.first_pairs, c);
  car.part_state = known_part_pairs(rec.second_pairs, c);
  car.parts = known_part_ids(rec.second_pairs, c);
  // The title's order: category, then base price, then id, each signed.
  const auto key = [&](std::int16_t id) {
    // The pointer can be dereferenced because known_part_ids has already dropped each id that the
    // catalogue lacks.
    const PartRecord* p = catalogues::find_part(c, id);
    return std::tuple(catalogues::part_category(*p), static_cast<std::int32_t>(catalogues::part_base_price(*p)),
                      catalogues::part_id(*p));
  };
  // Sorts by exchange. Only the ids move; part_state keeps its own order, which works because
  // states are looked up by id.
  for (std::size_t i = 0; i < car.parts.size(); ++i)
    for (std::size_t j = i + 1; j < car.parts.size(); ++j)
      if (key(car.parts[j]) < key(car.parts[i])) std::swap(car.parts[i], car.parts[j]);
  economy::complete_stock_parts(car, c);
  // The percentage has no place of its own in the block, so it is worked out again on each load.
  car.damage_pct = condition::car_damage_summary(c, car).overall;
  return car;
}

// The flag owned separates garage cars from market cars: it sets the owned field and decides
// whether an asking price is flagged.
SavCarRecord owned_car_to_sav_car(const OwnedCar& car, const GameCatalogues& c, bool owned) {
  SavCarRecord rec;
  rec.block.assign(kSavCarBytes, 0);
  auto& b = rec.block;
  const bool found = copy_title_record(b, c, car.car_id);
  // Defaults from the copied table; the limits keep each place inside the record.
  const std::uint32_t stripe1 = car.trim.stripe1 <= 54 ? be32(b, kColours + kEntry * car.trim.stripe1 + 4) : 0;
  const std::uint32_t stripe2 = car.trim.stripe2 <= 53 ? be32(b, kColours + kEntry * car.trim.stripe2 + 8) : 0;
  const std::uint32_t interior = car.trim.interior <= 34 ? be32(b, kInteriors + kEntry * car.trim.interior) : 0;
  const kvq_formats::career::CarDbEntry* entry = catalogues::find_car(c, car.car_id);
  // Without a copied record, a catalogue entry and a valid paint set, the six fields stay at the
  // zeros from assign; the remaining fields are still written.
  if (found && entry != nullptr && car.paint_set < entry->paint_sets.size()) {
    // A custom colour takes precedence over the indexed one. The body's default comes from the
    // catalogue's paint set, while the other three come from the copied tables.
    put32(b, kBody, car.custom[0].value_or(entry->paint_sets[car.paint_set].colours[0]));
    put32(b, kInterior, car.custom[1].value_or(interior));
    put32(b, kStripe1, car.custom[2].value_or(stripe1));
    put32(b, kStripe2, car.custom[3].value_or(stripe2));
    put32(b, kPackage, car.trim.package);
    put32(b, kDecal, static_cast<std::uint32_t>(static_cast<std::int32_t>(car.trim.decal)));
  }
  put32(b, kAsking, car.asking_price.value_or(0));
  // A market car's price is stored but not flagged, which is why sav_cars_to_market reads the
  // value directly.
  b[kAskingSet] = car.asking_price && owned ? 1 : 0;
  b[kOfferSet] = car.offer ? 1 : 0;
  put32(b, kOffer, car.offer.value_or(0));
  put32(b, kMileage, car.mileage);
  put32(b, kWins, car.wins);
  put32(b, kOwned, owned ? 1 : 0);
  put32(b, kPurchase, car.purchase_price);
  for (std::size_t i = 0; i < car.damage.size(); ++i) putf(b, kDamage + 4 * i, car.damage[i]);
  for (std::size_t i = 0; i < record::kSetupValues; ++i) {
    putf(b, kSetup + 4 * i, car.setup[i]);
    putf(b, kSetupBackup + 4 * i, car.setup_backup[i]);
  }
  for (const auto& [id, value] : car.stock) rec.first_pairs.emplace_back(sign_extend(id), std::bit_cast<std::uint32_t>(value));
  rec.second_pairs = parts_with_states(car, c);
  return rec;
}

// Builds the block of a newly bought car from raw choices. Mileage, wins, purchase price, damage,
// asking price and offer keep the zeros from assign.
SavCarRecord new_car_sav_record(const GameCatalogues& c, std::uint16_t car_id, std::uint32_t colour,
                                std::uint32_t interior, std::uint32_t package, std::uint32_t decal) {
  SavCarRecord rec;
  rec.block.assign(kSavCarBytes, 0);
  auto& b = rec.block;
  copy_title_record(b, c, car_id);
  // The count is signed here, so 0 and negative values both mean no table. A car whose record
  // could not be copied also ends up there, its count being 0.
  if (static_cast<std::int16_t>(le16(b, kColourCount)) >= 1) {
    const std::size_t at = kColours + kEntry * colour;
    put32(b, kBody, colour <= 54 ? be32(b, at) : 0);
    put32(b, kStripe1, colour <= 54 ? be32(b, at + 4) : 0);
    put32(b, kStripe2, colour <= 53 ? be32(b, at + 8) : 0);
  } else {
    put32(b, kBody, kNoColourTable);
    put32(b, kStripe1, kNoColourTable);
    put32(b, kStripe2, kNoColourTable);
  }
  if (static_cast<std::int16_t>(le16(b, kInteriorCount)) >= 1) {
    put32(b, kInterior, interior <= 34 ? be32(b, kInteriors + kEntry * interior) : 0);
  } else {
    put32(b, kInterior, kNoColourTable);
  }
  put32(b, kPackage, package);
  put32(b, kDecal, decal);
  put32(b, kOwned, 1);
  // The setup and its backup start out equal.
  for (std::size_t i = 0; i < record::kSetupValues; ++i) {
    putf(b, kSetup + 4 * i, record::kDefaultSetup[i]);
    putf(b, kSetupBackup + 4 * i, record::kDefaultSetup[i]);
  }
  OwnedCar fresh;
  fresh.car_id = car_id;
  economy::new_car_parts(fresh, c);
  for (const auto& [id, value] : fresh.stock) rec.first_pairs.emplace_back(sign_extend(id), std::bit_cast<std::uint32_t>(value));
  for (const std::int16_t id : fresh.parts) {
    const auto it = std::find_if(fresh.part_state.begin(), fresh.part_state.end(),
                                 [id](const record::PartStatePair& s) { return s.first == id; });
    // Unlike parts_with_states, a part without a state is stored with 0 and not with the
    // catalogue's initial state.
    rec.second_pairs.emplace_back(sign_extend(id),
                                  it != fresh.part_state.end() ? std::bit_cast<std::uint32_t>(it->second) : 0u);
  }
  return rec;
}

// Recovers the chosen indices from a block. A colour that matches no entry gives 0, the same
// answer as a match at entry 0, so callers cannot tell the two apart.
PaintIndices car_record_paint_indices(std::span<const std::uint8_t> b) {
  PaintIndices out;
  out.car_id = le16(b, kTitleAt);
  // A block that ends before the body colour yields just the car id; the other results keep their
  // defaults.
  if (b.size() < kBody) return out;
  // Counts below 1 mean no entries here.
  const auto count = [&](std::size_t at) {
    const auto n = static_cast<std::int16_t>(le16(b, at));
    return n < 1 ? std::size_t{0} : std::min<std::size_t>(static_cast<std::size_t>(n), kMaxEntries);
  };
  const auto find = [&](std::size_t count_at, std::size_t first, std::uint32_t colour) -> std::uint32_t {
    const std::size_t n = count(count_at);
    for (std::size_t e = 0; e < n; ++e) {
      const std::size_t at = first + kEntry * e;
      if (at + kEntry > kTitleEnd) break;
      if (be32(b, at) == colour) return static_cast<std::uint32_t>(e);
    }
    return 0;
  };
  out.colour = find(kColourCount, kColours, le32(b, kBody));
  out.interior = find(kInteriorCount, kInteriors, le32(b, kInterior));
  // Package and decal are passed on as stored, without the limits that sav_car_to_owned_car
  // applies.
  out.package = le32(b, kPackage);
  out.decal = le32(b, kDecal);
  return out;
}

}  // namespace kvq_game::career::sav_cars
