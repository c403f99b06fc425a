#pragma once

// The track's objects as world members: the knock records of its props, the
// animated groups that replace a knocked prop, the smackable placements, and
// the scene instances that place library articles, with their prop items,
// owners, cull entries, flares and animated props.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kvq_world/world.hpp"

namespace kvq_game::world::placement {

inline constexpr std::size_t kDefaultInstances = 64;
// The article id of a default instance: the four bytes "DFLT".
inline constexpr std::uint32_t kDefaultArticleId = 0x544C4644;

// The CRP's articles as the landed builders read them; the scene instances
// (or the 64 defaults). A CRP whose articles do not decode leaves the lists empty.
void decode_articles(SceneBuild& build);

// Knock records (articles', then the first 64 instances'), the smackable
// placements within the budget of 125.
void collect_props(SceneBuild& build, TrackWorld& world);

void build_animated_groups(kvq_renderer::front::RendererFront& front, SceneBuild& build, TrackWorld& world);
void place_smackable_articles(kvq_renderer::front::RendererFront& front, SceneBuild& build, TrackWorld& world);
void place_scene_instances(kvq_renderer::front::RendererFront& front, SceneBuild& build, TrackWorld& world);
void finish_placements(SceneBuild& build, TrackWorld& world);

// The level table of an article's Base and its sphere; none when unreadable.
struct PropGroupData {
  std::vector<records::LodEntry> lods;
  records::Sphere sphere{};
};
std::optional<PropGroupData> read_prop_group_data(const SceneBuild& build, std::uint64_t entry);

// The index of the piece an instance animates by: the smallest first value
// (NaN passed over), the first piece with it and a non-zero flag byte.
std::optional<std::size_t> choose_piece(const kvq_formats::animdefs::AnimDef& def);
std::uint16_t piece_shape_flags(const kvq_formats::animdefs::AnimPiece& piece) noexcept;
// 0.1 over a positive rate, else 0.1.
float piece_rate(float rate) noexcept;

// The general 4 x 4 inverse by cofactors; the identity for a singular matrix.
records::RowMatrix invert(const records::RowMatrix& m) noexcept;

}  // namespace kvq_game::world::placement
