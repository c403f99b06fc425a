/*
 * Puts a car's built parts into the drawing order of their levels. Each level's article list is
 * sorted by key, draws and wheels whose article is not listed at their level are removed, and the
 * survivors get their place in the sorted list. It runs on the filled CarParts, since it relies on
 * the level lists and on the draw arrays matching index for index. For a track object named
 * trackwall it also works out how far to stretch each wall strip to close the gaps between them.
 */
#include "kvq_world/world/car_model/part_order.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "kvq_base/ascii.hpp"
#include "kvq_formats/stl_sort.hpp"

namespace kvq_game::world::car_model::part_order {
namespace {

using parts::CarParts;
using OrderMap = std::map<std::pair<std::uint8_t, std::uint64_t>, std::int32_t>;

// Keeps the elements whose flag is set; elements beyond the flags stay.
template <class T>
void keep_listed(std::vector<T>& items, const std::vector<bool>& listed) {
  // Compacts in place: out never passes i, so no unread element is overwritten and the order is
  // kept.
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i < listed.size() && !listed[i]) continue;
    if (out != i) items[out] = std::move(items[i]);
    ++out;
  }
  items.resize(out);
}

// The f32 total order as an unsigned key.
std::uint32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  // Negative values have all bits flipped and the others get the top bit, so unsigned comparison
  // follows the float order: -1 becomes 0x407FFFFF and 1 becomes 0xBF800000.
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

std::int32_t position(const OrderMap& map, std::uint8_t level, std::uint64_t article) {
  const auto it = map.find({level, article});
  return it == map.end() ? -1 : it->second;
}

}  // namespace

PartOrder order_car_parts(CarParts& parts, std::string_view car_name, bool track_object) {
  OrderMap map;
  for (std::size_t l = 0; l < parts.level_articles.size(); ++l) {
    auto& list = parts.level_articles[l];
    kvq_formats::stl_sort::stl_sort(std::span(list), [](const parts::LevelArticle& a, const parts::LevelArticle& b) {
      return a.key < b.key;
    });
    for (std::size_t p = 0; p < list.size(); ++p) {
      // Positions are taken after the sort. The list for level 1 sits at index 0, hence l + 1.
      map[{static_cast<std::uint8_t>(l + 1), list[p].article}] = static_cast<std::int32_t>(p);
    }
  }

  PartOrder out;
  const std::size_t draws = std::min(parts.draw_tags.size(), parts.draw_articles.size());
  std::vector<bool> draw_listed(draws);
  for (std::size_t i = 0; i < draws; ++i) {
    // Element 2 of a tag is the draw's level. The flags must be complete before the compaction
    // below, which moves the very tags and articles they are read from.
    draw_listed[i] = map.contains({parts.draw_tags[i][2], parts.draw_articles[i]});
    out.unlisted += draw_listed[i] ? 0 : 1;
  }
  const std::size_t wheels = std::min(parts.wheels.size(), parts.wheel_articles.size());
  std::vector<bool> wheel_listed(wheels);
  for (std::size_t i = 0; i < wheels; ++i) {
    wheel_listed[i] = map.contains({parts.wheels[i].level, parts.wheel_articles[i]});
    out.unlisted += wheel_listed[i] ? 0 : 1;
  }
  // The same flags go to all five draw arrays, or index i would no longer mean the same draw in
  // each.
  keep_listed(parts.body_draws, draw_listed);
  keep_listed(parts.draw_kinds, draw_listed);
  keep_listed(parts.draw_tags, draw_listed);
  keep_listed(parts.draw_y_extents, draw_listed);
  keep_listed(parts.draw_articles, draw_listed);
  keep_listed(parts.wheels, wheel_listed);
  keep_listed(parts.wheel_articles, wheel_listed);

  const std::size_t kept = std::min(parts.draw_tags.size(), parts.draw_articles.size());
  for (std::size_t i = 0; i < kept; ++i) {
    out.draw_order.push_back(position(map, parts.draw_tags[i][2], parts.draw_articles[i]));
  }
  for (std::size_t i = 0; i < std::min(parts.wheels.size(), parts.wheel_articles.size()); ++i) {
    parts.wheels[i].order = position(map, parts.wheels[i].level, parts.wheel_articles[i]);
  }
  // Runs after the removal so that the scales line up with the remaining draws.
  if (track_object && kvq_base::ascii::iequals(car_name, "trackwall")) {
    out.strip_scales = track_wall_strip_scales(parts.body_draws, parts.draw_kinds, parts.draw_y_extents);
  }
  return out;
}

// Returns one scale per draw. Draws that take no part, and strips without height, keep 1.
std::vector<float> track_wall_strip_scales(std::span<const parts::PartDraw> draws,
                                           std::span<const std::uint8_t> kinds,
                                           std::span<const float> y_extents) {
  std::vector<float> scales(draws.size(), 1.0f);
  auto takes_part = [&](std::size_t i) { return i < kinds.size() && kinds[i] >= 20 && kinds[i] <= 31; };
  struct Strip {
    float y = 0;
    float h = 0;
  };
  constexpr float kNear = 1e-4f;
  auto near = [](float a, float b) { return std::fabs(a - b) <= kNear; };
  std::vector<Strip> strips;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    if (!takes_part(i)) continue;
    const float a = i < y_extents.size() ? y_extents[i] : 0.0f;
    const float y = draws[i].transform[13];
    // Draws within 1e-4 in height share a strip, which keeps the first y seen and the largest half
    // height.
    auto it = std::find_if(strips.begin(), strips.end(), [&](const Strip& s) { return near(s.y, y); });
    if (it == strips.end()) {
      strips.push_back({y, a});
    } else if (a > it->h) {
      it->h = a;
    }
  }
  // Highest first; equal keys keep their order, as the title's insertion sort did.
  std::stable_sort(strips.begin(), strips.end(), [](const Strip& a, const Strip& b) {
    // Comparing keys rather than floats keeps the ordering valid even when a height is NaN.
    return total_order_key(a.y) > total_order_key(b.y);
  });
  for (std::size_t i = 0; i < draws.size(); ++i) {
    if (!takes_part(i)) continue;
    const float y = draws[i].transform[13];
    const auto it = std::find_if(strips.begin(), strips.end(), [&](const Strip& s) { return near(s.y, y); });
    if (it == strips.end() || it->h <= 0) continue;
    const std::size_t k = static_cast<std::size_t>(it - strips.begin());
    // e is the gap to the strip above and f the gap to the one below. An outermost strip has 0 on
    // its open side.
    const float e = k > 0 ? (strips[k - 1].y - strips[k - 1].h) - (strips[k].y + strips[k].h) : 0.0f;
    const float f = k + 1 < strips.size() ? (strips[k].y - strips[k].h) - (strips[k + 1].y + strips[k + 1].h) : 0.0f;
    const float g = std::isnan(f) ? e : (f > e ? f : e);
    // The larger gap counts, and half of it plus a small overlap is added to the half height.
    // Strips at y 2 and 0 with half height 0.5 have a gap of 1, so the scale is 0.5002 / 0.5 + 1 =
    // 2.0004.
    scales[i] = (std::max(g, 0.0f) * 0.5f + 0.0002f) / it->h + 1.0f;
  }
  return scales;
}

}  // namespace kvq_game::world::car_model::part_order
