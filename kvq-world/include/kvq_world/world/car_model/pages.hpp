#pragma once

// A car's texture pages: described by its ini, composed from its numbered
// FSH files (embedded in the CRP or shared by all cars), tinted with its
// paint, with its licence plate and race number drawn on top. Every draw is
// repeated onto the page's HD twin when the load has twins.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_assets/hdpack.hpp"
#include "kvq_formats/ini.hpp"

namespace kvq_game::world::car_model::pages {

// More pages or files than this refuse the load: no honest car comes near.
inline constexpr std::int64_t kMaxPageCount = 256;
inline constexpr std::int64_t kMaxPageSide = 4096;
// All pages of a car together: a few ini lines could otherwise ask for
// 256 pages of 64 MiB each. Honest cars use a few MiB.
inline constexpr std::uint64_t kMaxPageBytes = std::uint64_t{64} << 20;
inline constexpr std::uint32_t kDefaultBpp = kvq_assets::car::kKind1555;

// One page; `image.kind` is its bpp code.
struct TexturePage {
  kvq_assets::car::CarPage image;
  bool window = false;
  bool global = false;  // drawn from Shadow.fsh or INTGLASS.FSH
};

struct PageCounts {
  std::int64_t files = 0;
  std::int64_t pages = 0;
};

// "numfiles" and "numtpages" of section "header"; absent or negative is 0,
// above kMaxPageCount an error naming the key.
kvq_assets::Result<PageCounts> read_page_counts(const kvq_formats::ini::IniFile& ini,
                                                const std::filesystem::path& crp_path);

// Pages 1..count from their "tpage<N>.details" sections, zeroed. A side
// outside 1..kMaxPageSide is an error naming the section, and so are pages
// that together pass kMaxPageBytes (nothing is allocated then).
kvq_assets::Result<std::vector<TexturePage>> create_texture_pages(const kvq_formats::ini::IniFile& ini,
                                                                  std::int64_t count,
                                                                  const std::filesystem::path& crp_path);

std::vector<kvq_assets::car::CarPageDescriptor> page_descriptors(std::span<const TexturePage> pages);

// The file numbers of each page after the "tpage" keys of the file sections
// and the pages' "sourcetpage" borrowing, page by page in order.
std::vector<std::optional<std::int64_t>> page_files(const kvq_formats::ini::IniFile& ini,
                                                    const PageCounts& counts);

// The embedded FSH files of the CRP, with the u16 file index of each.
struct EmbeddedFile {
  std::uint16_t index = 0;
  std::span<const std::uint8_t> bytes;
};

// The HD side of a composition: the twins, the pack and the car's name.
struct TwinTarget {
  kvq_assets::car::CarPageSet& twins;
  const kvq_assets::hdpack::HdPack& pack;
  std::string_view car_name;
};

struct Composition {
  const kvq_assets::car::CarFiles& files;
  const kvq_assets::GameDataRoot& root;
  const kvq_assets::car::CarStyle& style;
  const kvq_assets::car::BandColours& bands;
  const kvq_assets::car::CarColours& paint;
  std::filesystem::path model_dir;
  std::filesystem::path crp_path;  // names the car in errors
  std::span<const EmbeddedFile> embedded;
  std::optional<TwinTarget> twins;
};

// Fills the pages. Fails on a global file that is found but cannot be read
// and on a broken FSH directory; everything else missing skips its page or
// entry.
kvq_assets::Result<void> compose_car_pages(std::vector<TexturePage>& pages, const PageCounts& counts,
                                           const Composition& c);

// The mode and the indexed-tint bit of an entry of `entry_class` (0-5).
struct DrawMode {
  std::uint32_t mode = 2;
  bool indexed_tint = false;
  friend bool operator==(const DrawMode&, const DrawMode&) = default;
};
DrawMode entry_draw_mode(std::uint8_t entry_class, bool tint, std::uint32_t page_bpp);

// The class of an FSH record code, none for codes that are not drawn.
std::optional<std::uint8_t> entry_class(std::uint8_t code);

// The 255 colours (R, G, B, A from the low byte up) of the palette block
// found by walking the entry's blocks from `offset`; none without one. The
// walk stops at a block already visited and after bytes / 4 blocks.
std::optional<std::array<std::uint32_t, 255>> find_entry_palette(std::span<const std::uint8_t> bytes,
                                                                 std::uint64_t offset);

}  // namespace kvq_game::world::car_model::pages
