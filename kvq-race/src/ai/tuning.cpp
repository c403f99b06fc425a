/*
 * Adapts a car's driving tables to the track, the direction and the car model. car_family_tuning
 * looks both names up, then sets the road scale, the speed zones, the speed factor and a rescaled
 * bend table that ai_take_branch later reads. It needs a state already filled by new_ai_car_state,
 * because it works from the base values stored there.
 */
#include <algorithm>
#include <cmath>

#include "kvq_race/ai.hpp"

namespace kvq_game::ai {

namespace {

// car_family_tuning stores a position in kTrackNames and compares it with these values, and it
// also selects the row of kBendScale and of the zones, so the order must agree in all of them.
enum Track : std::uint8_t {
  kMonaco1, kMonaco2, kMonaco3, kMonaco4, kMonaco5, kAlps, kAutobahn,
  kCanyon, kCastle, kCoastal, kFarmland, kFoothills, kForest, kIndustrial,
};

bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Speed-factor change of a model on a track.
float model_factor(std::uint8_t t, std::size_t d, bool backwards) {
  const bool d36 = d >= 3 && d <= 6;
  switch (t) {
    case kMonaco1: return d36 && backwards ? 0.85f : 1.0f;
    case kMonaco2: return d36 ? 0.85f : (d == 8 ? 0.925f : 1.0f);
    case kMonaco3: return backwards && (d == 9 || d == 14) ? 1.1f : 1.0f;
    case kAutobahn: return d36 ? 0.85f : 1.0f;
    case kCastle:
      if (d36) return 0.8f;
      if (d == 15 || d == 17 || d == 19) return 0.9f;
      if (d == 16 || d == 18) return 0.85f;
      return 1.0f;
    default: return 1.0f;
  }
}

// Gives the column of kBendScale for a model position. Positions 3 and 5 move to the first column
// on kAlps.
std::size_t model_group(std::size_t d, std::uint8_t t) {
  if (d <= 2) return 0;
  if (d >= 7 && d <= 10) return 1;
  if (d >= 11 && d <= 14) return 2;
  if (d == 6 || (d >= 15 && d <= 19)) return 3;
  if (d == 3) return t == kAlps ? 0 : 4;
  if (d == 5) return t == kAlps ? 0 : 3;
  return 4;  // 4 and 20
}

// Rows are tracks and columns are model groups. No row falls from left to right, so a later group
// gets at least the bend speeds of an earlier one.
constexpr float kBendScale[kTrackNameCount][5] = {
    {1.175f, 1.22f, 1.275f, 1.325f, 1.5f},  {1.175f, 1.2f, 1.275f, 1.325f, 1.6f},
    {1.2f, 1.225f, 1.275f, 1.325f, 1.6f},   {1.2f, 1.2f, 1.275f, 1.325f, 1.375f},
    {1.2f, 1.2f, 1.275f, 1.325f, 1.5f},     {1.0f, 1.15f, 1.2f, 1.2f, 1.3f},
    {1.0f, 1.1f, 1.1f, 1.2f, 1.3f},         {1.1f, 1.1f, 1.15f, 1.15f, 1.2f},
    {1.0f, 1.0f, 1.05f, 1.1f, 1.1f},        {1.1f, 1.1f, 1.2f, 1.2f, 1.3f},
    {1.0f, 1.0f, 1.05f, 1.1f, 1.2f},        {1.2f, 1.2f, 1.25f, 1.3f, 1.4f},
    {1.0f, 1.0f, 1.05f, 1.15f, 1.25f},      {1.0f, 1.0f, 1.0f, 1.0f, 1.1f},
};
constexpr float kMonaco3Backwards[5] = {1.15f, 1.15f, 1.2f, 1.325f, 1.6f};

}  // namespace

const AiTitleData& AiTitleData::defaults() {
  // Built once on the first call and kept until the program ends, so the zone pointers handed to
  // cars stay valid. The second index is 0 forwards and 1 backwards.
  static const AiTitleData data = [] {
    AiTitleData d;
    d.zones[kMonaco1][0] = {{30, 70, 1.15f}, {90, 110, 1.2f}, {425, 525, 1.15f}, {525, 557, 1.13f}, {200, 300, 0.7f}};
    d.zones[kMonaco1][1] = {{20, 50, 1.1f},   {90, 130, 1.1f},   {390, 557, 1.15f},
                            {139, 150, 25.0f}, {580, 592, 30.0f}, {200, 300, 0.7f}};
    d.zones[kMonaco2][1] = {{0, 70, 0.1f}, {70, 140, 0.7f}, {267, 350, 1.7f}, {480, 609, 1.05f}};
    d.zones[kCoastal][0] = {{270, 440, 1.1f},   {540, 560, 1.05f},  {630, 800, 1.15f}, {950, 970, 1.1f},
                            {970, 1050, 2.0f},  {970, 1050, 1.2f},  {1400, 1462, 1.2f}};
    d.zones[kIndustrial][0] = {{820, 880, 0.6f}, {990, 1400, 0.75f}, {1540, 1600, 1.35f}};
    return d;
  }();
  return data;
}

void car_family_tuning(AiCarState& ai, std::string_view track_name, bool backwards, std::string_view model_name,
                       const AiTitleData& data) {
  ai.track_name.clear();
  for (char c : track_name) ai.track_name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  ai.backwards = backwards ? 1 : 0;
  ai.track_index = kNoTrack;
  for (std::size_t i = 0; i < kTrackNameCount; ++i) {
    if (same_ascii_case(track_name, kTrackNames[i])) ai.track_index = static_cast<std::uint8_t>(i);
  }
  const std::uint8_t t = ai.track_index;
  ai.road_scale = t == kCastle ? 10.0f : (t == kForest ? 9.0f : 12.0f);
  // This points into data rather than copying it, so data must outlive the car state.
  ai.speed_zones = t == kNoTrack ? nullptr : &data.zones[t][backwards ? 1 : 0];

  // An unmatched name, or one longer than 15 characters, leaves d one past the last model
  // position.
  std::size_t d = kModelCount;
  if (model_name.size() <= 15) {
    const std::size_t known = std::min(data.model_designations.size(), kModelCount);
    for (std::size_t i = 0; i < known; ++i) {
      if (same_ascii_case(model_name, data.model_designations[i])) {
        d = i;
        break;
      }
    }
  }
  ai.speed_factor = ai.base_speed_factor * model_factor(t, d, backwards);

  float scale = 1.0f;
  if (t != kNoTrack) {
    const std::size_t q = model_group(d, t);
    scale = t == kMonaco3 && backwards ? kMonaco3Backwards[q] : kBendScale[t][q];
  }
  float m = 200.0f;
  for (float v : ai.base_speed_by_bend) m = std::min(m, v);
  for (std::size_t i = 0; i < ai.speed_by_bend.size(); ++i) {
    // The blend pulls the table toward its smallest entry: base 60, smallest 20 and blend 0.5 give
    // 40, then 48 at scale 1.2. A blend of 1 keeps the shape and 0 flattens it.
    ai.speed_by_bend[i] = ((ai.base_speed_by_bend[i] - m) * ai.blend + m) * scale;
  }
}

}  // namespace kvq_game::ai
