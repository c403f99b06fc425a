#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_formats/ini.hpp"

// The track's light zones (which reflection textures a car's chrome shows
// over a run of slices, in the open and under cover) and the flare and light
// effect entries of its CRP articles.
namespace kvq_game::world::lights {

// A 4 × 4 matrix in row-vector form as the CRP stores it: a point maps to
// x × row 0 + y × row 1 + z × row 2 + row 3.
using Matrix = kvq_base::geometry::Mat4;

struct LightZone {
  std::array<std::uint32_t, 3> open{};     // texture1.open .. texture3.open
  std::array<std::uint32_t, 3> covered{};  // texture1.covered .. texture3.covered
  std::uint32_t first_slice = 0;           // startslice
  std::uint32_t last_slice = 0;            // endslice
  float scale = 6.0f;                      // texturesize
  float aspect = 1.0f;
  friend bool operator==(const LightZone&, const LightZone&) = default;
};

// The zone of ini section "section<n>"; none when the section is missing.
// A missing or unreadable integer key gives 0 (its low 32 bits are kept);
// an unreadable texturesize or aspect gives 6.0 or 1.0.
std::optional<LightZone> light_zone(const kvq_formats::ini::IniFile& ini, std::uint32_t n);

// The zones of the sections "section<n>" that exist, 0 <= n < the integer
// count of section "header" (0 without it), in n order.
std::vector<LightZone> light_zones(const kvq_formats::ini::IniFile& ini);

// A flare ("ef" entry of type 2) of an article, in world space.
struct FlareEntry {
  std::uint64_t article = 0;
  std::array<float, 3> position{};
  std::array<float, 3> direction{};  // through the matrix's rotation, not normalised
  std::array<float, 2> values{};     // the two floats at 36
  std::uint16_t number = 0;          // the entry's part id
  std::uint32_t name = 0;            // the four bytes after the type, in storage order (the lamps' kind)
  friend bool operator==(const FlareEntry&, const FlareEntry&) = default;
};

// A flare of a placed instance.
struct PlacedFlare {
  std::uint64_t section = 0;  // the instance's section index
  FlareEntry flare;
  friend bool operator==(const PlacedFlare&, const PlacedFlare&) = default;
};

// A light ("ef" entry of type 3) of an article.
struct LightEntry {
  std::uint64_t article = 0;
  std::array<float, 3> position{};        // world space
  std::array<float, 3> local_position{};  // as stored
  std::array<float, 2> values_24{};
  std::array<float, 4> values_32{};
  std::uint32_t word_48 = 0;
  std::uint16_t number = 0;  // the entry's part id
  friend bool operator==(const LightEntry&, const LightEntry&) = default;
};

// One article's flares carried through `matrix`; `sub_entries` are the
// article's entries of the file `crp_bytes`. Entries whose data is short or
// runs past the file are skipped. With a budget each kept flare takes its
// bytes from it, and the walk stops once it is spent.
std::vector<FlareEntry> flare_entries(std::span<const std::uint8_t> crp_bytes,
                                      std::uint64_t article,
                                      std::span<const kvq_formats::crp::CrpEntry> sub_entries,
                                      const Matrix& matrix,
                                      kvq_formats::crp::CrpFileBudget* budget = nullptr);

// The flares (and lights) of every article of the track's CRP at the
// article's own placement, in article order. An article that does not parse,
// or whose Base has flag 0x8000, gives none. Every call given one budget
// shares it (see kvq_formats::crp::CrpFileBudget); without one the call
// bounds itself. Nothing fails: a CRP that cannot be read gives an empty list.
std::vector<FlareEntry> article_flares(const kvq_assets::track::TrackAssets& track,
                                       kvq_formats::crp::CrpFileBudget* budget = nullptr);
std::vector<LightEntry> article_lights(const kvq_assets::track::TrackAssets& track,
                                       kvq_formats::crp::CrpFileBudget* budget = nullptr);

// Appends one placed flare per flare, all with `section`.
void add_placed_flares(std::vector<PlacedFlare>& list, std::uint64_t section,
                       std::span<const FlareEntry> flares);

}  // namespace kvq_game::world::lights
