/*
 * Converts a career between its in-memory form and the sections of a save file. Reading goes
 * through sav_career_mapping, which takes each section that is present and leaves the career's
 * defaults where one is absent; writing goes through build_career_sections. Tournament and mission
 * records are matched by position: record i in the bytes belongs to entry i in the catalogue or
 * the career's lists. Writing starts from a copy of the catalogue's raw bytes and patches the
 * player's results into it, so bytes not patched keep the catalogue's values.
 */
#include "kvq_game/career/sav_career.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kvq_base/log.hpp"
#include "kvq_formats/career/parts_db.hpp"

namespace kvq_game::career::sav_career {
namespace {

KVQ_LOG_TARGET("kvq_game::career::sav_career");

namespace kc = kvq_formats::career;
using catalogues::GameCatalogues;
using record::Career;

constexpr std::size_t kMissionResult = 232, kMissionStats = 234, kMissionPrize = 12;
// The 15 event slots end exactly where the completion count begins: 0x3A0 + 15 * 0xA4 = 928 + 2460
// = 3388 = 0xD3C.
constexpr std::size_t kSlotsAt = 0x3A0, kSlotSize = 0xA4, kCompletions = 0xD3C;
// Offsets inside one slot, where each list has eight entries: 2 bytes each for points, 4 for the
// rest. The last list ends at 0x84 + 32 = 0xA4, the slot size.
constexpr std::size_t kSlotFlag = 0x30, kSlotPoints = 0x32, kSlotTimes = 0x44, kSlotA = 0x64, kSlotB = 0x84;
constexpr std::uint32_t kEraCodeBase = 521;
// Has to stay equal to kAsking in sav_cars.cpp, which places the price when a car is written.
constexpr std::size_t kAskingPrice = 1676;

// This and the three helpers below do no bounds check, so the caller must know beforehand that the
// whole value lies inside b.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int16_t le16s(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | b[at + 1] << 8));
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::span<std::uint8_t> b, std::size_t at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  b[at] = static_cast<std::uint8_t>(u);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

// Saturates instead of wrapping: 40000 completions become 32767, while a plain cast would give
// -25536, which read_tournaments takes as not completed.
std::int16_t clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX)); }

// A tournament gets a map entry only when it has a filled slot or a positive completion count; for
// the others the map stays without one.
void read_tournaments(const kvq_formats::sav::SavTournament& t, const GameCatalogues& c, Career& career) {
  const std::span<const std::uint8_t> bytes = t.data;
  for (std::size_t i = 0; i < c.tournaments.size(); ++i) {
    const std::size_t base = i * kc::kTournamentRecordSize;
    // One check of the whole record covers the unchecked reads below. Data that ends inside a
    // record drops that tournament and those after it.
    if (base + kc::kTournamentRecordSize > bytes.size()) break;
    const std::int16_t raw = le16s(bytes, base + kCompletions);
    std::vector<record::EventResult> results;
    const std::size_t events = std::min(c.tournaments[i].events.size(), kEventSlots);
    for (std::size_t s = 0; s < events; ++s) {
      const std::size_t slot = base + kSlotsAt + kSlotSize * s;
      if (bytes[slot + kSlotFlag] == 0) continue;
      record::EventResult r;
      for (std::size_t k = 0; k < 8; ++k) {
        r.points[k] = static_cast<std::uint8_t>(std::clamp<std::int16_t>(le16s(bytes, slot + kSlotPoints + 2 * k), 0, 9));
        r.times[k] = static_cast<std::int32_t>(le32(bytes, slot + kSlotTimes + 4 * k));
        // The sum may be split over both lists. patch_tournaments puts 0 in the first and the full
        // amount in the second for entries 1 to 7, so those amounts come back unchanged.
        r.earned[k] = le32(bytes, slot + kSlotA + 4 * k) + le32(bytes, slot + kSlotB + 4 * k);
      }
      r.bonus = le32(bytes, slot + kSlotA);
      r.prize = le32(bytes, slot + kSlotB);
      // Derives the place from entry 0's points: 9 and 8 both give place 1, 7 gives 2 and 0 gives
      // 9.
      r.position = static_cast<std::uint8_t>(std::max(9 - r.points[0], 1));
      r.event = static_cast<std::uint8_t>(s);
      results.push_back(r);
    }
    if (raw <= 0 && results.empty()) continue;
    record::TournamentState state;
    // Has to be set before the move on the next line, which empties results.
    state.entered = !results.empty();
    state.events = std::move(results);
    state.completed = raw > 0;
    state.completions = raw > 0 ? static_cast<std::uint32_t>(raw) : 0;
    career.tournaments[catalogues::tournament_id(c.tournaments[i])] = std::move(state);
  }
}

// Adds one element to each of the three lists per whole record, so the same index means the same
// mission in all of them. A partial record at the end is ignored.
void read_missions(std::span<const std::uint8_t> bytes, Career& career) {
  for (std::size_t i = 0; (i + 1) * kc::kFactoryRecordSize <= bytes.size(); ++i) {
    const std::size_t base = i * kc::kFactoryRecordSize;
    career.missions.push_back(le16s(bytes, base + kMissionResult));
    career.prize_taken.push_back(le32(bytes, base + kMissionPrize) == 0xFFFFFFFFu);
    career.mission_stats.push_back({le16s(bytes, base + kMissionStats), le16s(bytes, base + kMissionStats + 2),
                                    le16s(bytes, base + kMissionStats + 4)});
  }
}

}  // namespace

std::vector<record::OwnedCar> sav_cars_to_garage(std::span<const sav_cars::SavCarRecord> cars, const GameCatalogues& c) {
  std::vector<record::OwnedCar> out;
  for (const auto& car : cars) out.push_back(sav_cars::sav_car_to_owned_car(car, c));
  return out;
}

std::vector<record::OwnedCar> sav_cars_to_market(std::span<const sav_cars::SavCarRecord> cars, const GameCatalogues& c) {
  std::vector<record::OwnedCar> out;
  for (const auto& car : cars) {
    record::OwnedCar o = sav_cars::sav_car_to_owned_car(car, c);
    // Reads the price without looking at its flag, because market cars are written with the flag
    // at 0 and sav_car_to_owned_car then leaves the price empty. A block too short for the price
    // gives 0.
    o.asking_price = car.block.size() >= kAskingPrice + 4 ? le32(car.block, kAskingPrice) : 0;
    o.offer.reset();
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<sav_cars::SavCarRecord> garage_to_sav_cars(std::span<const record::OwnedCar> cars, const GameCatalogues& c) {
  std::vector<sav_cars::SavCarRecord> out;
  for (const auto& car : cars) out.push_back(sav_cars::owned_car_to_sav_car(car, c, true));
  return out;
}

std::vector<sav_cars::SavCarRecord> market_to_sav_cars(std::span<const record::OwnedCar> cars, const GameCatalogues& c) {
  std::vector<sav_cars::SavCarRecord> out;
  for (const auto& car : cars) out.push_back(sav_cars::owned_car_to_sav_car(car, c, false));
  return out;
}

std::vector<record::SparePart> parts_market_to_spares(std::span<const std::vector<std::uint8_t>> blocks) {
  std::vector<record::SparePart> out;
  for (const auto& b : blocks) {
    if (b.size() < kc::kPartRecordSize) continue;
    out.push_back({le16s(b, 0), std::bit_cast<float>(le32(b, kc::kPartRecordSize - 4))});
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> spares_to_parts_market(std::span<const record::SparePart> spares,
                                                              const GameCatalogues& c) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const record::SparePart& s : spares) {
    const catalogues::PartRecord* p = catalogues::find_part(c, s.id);
    if (p == nullptr) continue;
    // The part's position in c.parts locates its raw record in part_bytes, so both must keep the
    // same order. A spare that is unknown or has no whole record is left out, and the result can
    // be shorter than the input.
    const auto at = static_cast<std::size_t>(p - c.parts.data()) * kc::kPartRecordSize;
    if (at + kc::kPartRecordSize > c.part_bytes.size()) continue;
    std::vector<std::uint8_t> block(c.part_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    c.part_bytes.begin() + static_cast<std::ptrdiff_t>(at + kc::kPartRecordSize));
    put32(block, kc::kPartRecordSize - 4, std::bit_cast<std::uint32_t>(s.state));
    out.push_back(std::move(block));
  }
  return out;
}

// Patches results, statistics and taken prizes in three separate passes, so the lists may differ
// in length. Entries beyond the end of the bytes are dropped, and the output keeps the input's
// size.
std::vector<std::uint8_t> patch_factory_missions(std::span<const std::uint8_t> factory_bytes, const Career& career) {
  std::vector<std::uint8_t> out(factory_bytes.begin(), factory_bytes.end());
  const auto fits = [&](std::size_t at, std::size_t n) { return at + n <= out.size(); };
  for (std::size_t i = 0; i < career.missions.size(); ++i) {
    const std::size_t at = i * kc::kFactoryRecordSize + kMissionResult;
    if (fits(at, 2)) put16(out, at, career.missions[i]);
  }
  for (std::size_t i = 0; i < career.mission_stats.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t at = i * kc::kFactoryRecordSize + kMissionStats + 2 * k;
      if (fits(at, 2)) put16(out, at, career.mission_stats[i][k]);
    }
  for (std::size_t i = 0; i < career.prize_taken.size(); ++i) {
    const std::size_t at = i * kc::kFactoryRecordSize + kMissionPrize;
    // Only a taken prize is written; otherwise the value from factory_bytes stays, and
    // read_missions sees the prize as open unless that value is already all ones.
    if (career.prize_taken[i] && fits(at, 4)) put32(out, at, 0xFFFFFFFFu);
  }
  return out;
}

std::vector<std::uint8_t> patch_tournaments(const Career& career, const GameCatalogues& c) {
  std::vector<std::uint8_t> out(c.tournament_bytes);
  for (std::size_t i = 0; i < c.tournaments.size(); ++i) {
    const std::size_t base = i * kc::kTournamentRecordSize;
    if (base + kc::kTournamentRecordSize > out.size()) break;
    const auto it = career.tournaments.find(catalogues::tournament_id(c.tournaments[i]));
    if (it == career.tournaments.end()) continue;
    const record::TournamentState& state = it->second;
    put16(out, base + kCompletions, clamp16(state.completions));
    for (std::size_t n = 0; n < state.events.size(); ++n) {
      const record::EventResult& r = state.events[n];
      // A result without an event number goes to the slot of its place in the list.
      const std::size_t s = r.event ? *r.event : n;
      // Slot 15 and beyond would overwrite the completions and the next record.
      if (s >= kEventSlots) {
        KVQ_WARN("tournament result past the 15 event slots not saved", field("tournament", it->first),
                 field("slot", s));
        continue;
      }
      const std::size_t slot = base + kSlotsAt + kSlotSize * s;
      out[slot + kSlotFlag] = 1;
      for (std::size_t k = 0; k < 8; ++k) {
        put16(out, slot + kSlotPoints + 2 * k, static_cast<std::int16_t>(r.points[k]));
        put32(out, slot + kSlotTimes + 4 * k, static_cast<std::uint32_t>(r.times[k]));
        // Entry 0 keeps its split of bonus and prize, written after the loop. Its earned value is
        // not stored, since reading rebuilds it as their sum.
        if (k == 0) continue;
        put32(out, slot + kSlotA + 4 * k, 0);
        put32(out, slot + kSlotB + 4 * k, r.earned[k]);
      }
      put32(out, slot + kSlotA, r.bonus);
      put32(out, slot + kSlotB, r.prize);
    }
  }
  return out;
}

Career sav_career_mapping(const kvq_formats::sav::SavFile& file, const GameCatalogues& c) {
  Career career;
  if (file.player_info) {
    const auto& p = *file.player_info;
    career.money = static_cast<std::int32_t>(p.value_a);
    career.custom_colours = p.values;
    career.seen_evolution_intro = p.byte_a != 0;
    career.seen_factory_welcome = p.byte_b != 0;
    career.seen_first_mission = p.byte_c != 0;
    career.garage = sav_cars_to_garage(p.cars, c);
  }
  if (file.used_car_market) career.market = sav_cars_to_market(file.used_car_market->cars, c);
  if (file.tournament) {
    const auto& t = *file.tournament;
    career.year = static_cast<std::uint16_t>(t.values[0]);
    // Code 522 is Golden, 523 is Modern and any other value is Classic. Writing adds the enum
    // value to 521, so the round trip needs Golden to be 1 and Modern to be 2.
    career.era = t.values[3] == kEraCodeBase + 1   ? record::CareerEra::Golden
                 : t.values[3] == kEraCodeBase + 2 ? record::CareerEra::Modern
                                                   : record::CareerEra::Classic;
    career.evolution_complete = t.values[6] != 0;
    read_tournaments(t, c, career);
  }
  if (file.parts_market) career.spares = parts_market_to_spares(*file.parts_market);
  if (file.missions) read_missions(*file.missions, career);
  return career;
}

void build_career_sections(const Career& career, const GameCatalogues& c, const save_folder::ProfileId& profile,
                           const TournamentWords& words, kvq_formats::sav::SavFile& out) {
  kvq_formats::sav::SavPlayerInfo p;
  p.cars = garage_to_sav_cars(career.garage, c);
  p.text_a = profile.name;
  p.text_b = profile.name;
  p.values = career.custom_colours;
  // The limit is applied in 64 bits before narrowing. A debt is stored as its two's complement,
  // which sav_career_mapping casts back to a negative amount.
  p.value_a = static_cast<std::uint32_t>(
      static_cast<std::int32_t>(std::clamp<std::int64_t>(career.money, -kMaxSavedMoney, kMaxSavedMoney)));
  p.value_b = profile.slot;
  p.byte_a = career.seen_evolution_intro ? 1 : 0;
  p.byte_b = career.seen_factory_welcome ? 1 : 0;
  p.byte_c = career.seen_first_mission ? 1 : 0;
  out.player_info = std::move(p);
  kvq_formats::sav::SavTournament t;
  t.data = patch_tournaments(career, c);
  // The four words pass through unchanged at places 1, 2, 4 and 5, where read_settings_rows picks
  // them up; places 0, 3 and 6 come from the career.
  t.values = {career.year, words[0], words[1], kEraCodeBase + static_cast<std::uint32_t>(career.era), words[2],
              words[3], career.evolution_complete ? 1u : 0u};
  out.tournament = std::move(t);
  out.used_car_market = kvq_formats::sav::SavUsedCarMarket{market_to_sav_cars(career.market, c), career.year};
  out.parts_market = spares_to_parts_market(career.spares, c);
  out.missions = patch_factory_missions(c.factory_bytes, career);
}

}  // namespace kvq_game::career::sav_career
