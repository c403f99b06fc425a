/*
 * Works out what front-end widgets show: factory picture numbers, movie files and track map
 * entries. Pictures and movies are chosen by an element's properties, read through property, which
 * first finds the screen that owns the element. Numbers that index the fixed tables are capped to
 * the last entry. The lookups for movies and tracks return nothing when no source matches, while a
 * picture number is given for every element. No state is kept between calls.
 */
#include "open_driftmoor/app/fe_sources.hpp"

#include <algorithm>
#include <array>

#include "kvq_base/ascii.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/props.hpp"

namespace open_driftmoor::app::fe_sources {
namespace {

namespace cat = kvq_game::career::catalogues;

// Indexed by profile number, so profile 0 shows picture 2 and profile 1 picture 0. The entry count
// must stay in step with the cap of 5 in factory_picture_numbers.
constexpr std::array<std::uint8_t, 6> kFactoryPictures{2, 0, 3, 1, 4, 5};
constexpr std::array<std::string_view, 5> kModelLineMovies{"ch5", "Ch3", "Ch1", "Ch2", "Ch4"};
constexpr std::uint32_t kTrackMapTextOffset = 20;

// The element's own property, else its class template's.
std::optional<std::string_view> property(const Screen& screen, std::uint64_t element, std::string_view key) {
  const auto owner = kvq_game::layout::panels::owning_screen(screen, element);
  // An element number may lie in another screen than the one passed in, so the index is checked
  // against the owner's list before use.
  if (!owner || owner->second >= owner->first->elements.size()) return std::nullopt;
  const auto& s = *owner->first;
  return kvq_game::layout::props::element_prop_str(s, s.elements[static_cast<std::size_t>(owner->second)], key);
}

bool property_is(const Screen& screen, std::uint64_t element, std::string_view key, std::string_view value) {
  // Values are compared without regard to ASCII case; an absent property matches nothing.
  const auto v = property(screen, element, key);
  return v && kvq_base::ascii::iequals(*v, value);
}

MovieSource movie(const Screen& screen, std::uint64_t element, std::string file) {
  const auto audio = property(screen, element, "audio");
  // Sound stays on unless the audio property is exactly "0", so a missing property leaves it on.
  return MovieSource{std::move(file), element, !(audio && *audio == "0")};
}

std::uint8_t mission_picture(const CareerRecords& c) {
  const auto& missions = c.catalogues.factories;
  for (std::size_t i = 0; i < missions.size(); ++i) {
    // Skips missions marked 1 and takes the first other one. A mission beyond the end of the
    // career's list has no mark yet and so counts as open.
    if (i < c.career.missions.size() && c.career.missions[i] == 1) continue;
    // The clamp keeps the category within 0 to 5 before it is narrowed to a byte.
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(cat::mission_category(missions[i]), 0, 5));
  }
  // Reached when the catalogue is empty or each mission in it is marked 1.
  return 0;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint8_t>> factory_picture_numbers(const Screen& screen,
                                                                            std::span<const std::uint64_t> elements,
                                                                            std::uint32_t profile_number,
                                                                            const CareerRecords* career) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> out;
  out.reserve(elements.size());
  for (const std::uint64_t e : elements) {
    std::uint8_t n = 0;
    // A profile element uses the profile table even when a career is given; without a career,
    // other elements keep picture 0. The pairs follow the order of the input.
    if (property_is(screen, e, "source", "profile"))
      n = kFactoryPictures[std::min<std::uint32_t>(profile_number, 5)];
    else if (career != nullptr)
      n = mission_picture(*career);
    out.emplace_back(e, n);
  }
  return out;
}

std::optional<MovieSource> chronicle_movie_source(const Screen& screen, std::uint64_t element,
                                                  std::uint32_t model_line) {
  if (!property_is(screen, element, "othersource", "chroniclemain")) return std::nullopt;
  return movie(screen, element, std::string(kModelLineMovies[std::min<std::uint32_t>(model_line, 4)]) + ".mad");
}

std::optional<MovieSource> fe_movie_source(const Screen& screen, std::uint64_t element) {
  if (property_is(screen, element, "othersource", "demoloop")) return movie(screen, element, "ch6.mad");
  if (property_is(screen, element, "othersource", "careerfirst")) return movie(screen, element, "er1pc-av.mad");
  return std::nullopt;
}

std::optional<TrackMapEntry> track_map_entry(const cat::GameCatalogues& catalogues,
                                             const kvq_formats::fe_strings::FeStringTables& texts,
                                             const TrackMapWidget& widget) {
  for (const auto& t : catalogues.tracks) {
    if (cat::track_id(t) != widget.track_id) continue;
    // The map text is looked up at a fixed distance from the track's name text: a name id of 100
    // reads text 120. If that text is missing, the catalogue's own text for the track is used.
    const auto text = kvq_formats::fe_strings::fe_text_by_id(texts, cat::track_name_text_id(t) + kTrackMapTextOffset);
    return TrackMapEntry{t.name, text ? std::string(*text) : cat::catalogue_entry_text(catalogues, widget.track_id),
                         widget.first_flag != 0, widget.second_flag};
  }
  return std::nullopt;
}

}  // namespace open_driftmoor::app::fe_sources
