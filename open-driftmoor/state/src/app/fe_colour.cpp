/*
 * Turns a camera choice into settings rows and back, and builds the lobby's player rows. A choice
 * is written as four slot rows followed by the current one. Reading goes row by row: a key outside
 * this scheme returns false and leaves the choice untouched, and since a row sets one field, their
 * order does not matter.
 */
#include "open_driftmoor/app/fe_colour.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "kvq_formats/text.hpp"

namespace open_driftmoor::app::fe_colour {
namespace {

constexpr std::string_view kCameraPrefix = "Camera.";
constexpr std::string_view kCurrentKey = "Camera.Current";
constexpr std::uint32_t kLastSlot = 3;

// The slot number after the prefix: one optional "+", then digits only that
// fit 32 bits (a longer string is no number, never a wrapped one).
std::optional<std::uint32_t> slot_number(std::string_view rest) {
  // "+2" gives 2, while "++2" still has a sign left and fails the digit test.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

}  // namespace

std::array<SettingsRow, 5> camera_rows(const CameraChoice& choice) {
  std::array<SettingsRow, 5> rows;
  for (std::size_t i = 0; i < 4; ++i) {
    // Slots count from 0 but their keys from 1: slots[0] becomes Camera.1.
    rows[i] = {std::string(kCameraPrefix) + std::to_string(i + 1), static_cast<std::int32_t>(choice.slots[i])};
  }
  rows[4] = {std::string(kCurrentKey), static_cast<std::int32_t>(choice.current)};
  return rows;
}

CameraChoice camera_choice_from_cycle(std::span<const std::uint16_t> cycle) {
  CameraChoice c;
  if (cycle.empty()) return c;
  // A short cycle repeats: 5, 7 fills the slots as 5, 7, 5, 7.
  for (std::size_t i = 0; i < c.slots.size(); ++i) c.slots[i] = cycle[i % cycle.size()];
  return c;
}

bool read_camera_row(std::string_view key, std::int32_t value, CameraChoice& choice) {
  if (key.size() <= 6) return false;
  if (key.size() > kCameraPrefix.size() && key.starts_with(kCameraPrefix)) {
    const auto n = slot_number(key.substr(kCameraPrefix.size()));
    if (n && *n >= 1 && *n <= 4) {
      choice.slots[*n - 1] = static_cast<std::uint32_t>(value);
      return true;
    }
  }
  if (key == kCurrentKey) {
    // The cast makes a negative value huge, so -1 ends at slot 3 like a value above it.
    choice.current = std::min(static_cast<std::uint32_t>(value), kLastSlot);
    return true;
  }
  return false;
}

std::size_t lobby_player_rows(std::span<const LobbyPlayer> players, std::size_t rows_before, const PingTable& pings,
                              std::vector<ListRow>& out) {
  constexpr std::string_view kNameElement = "ID_SMALLPLAYERNAMETHINGPOS";
  constexpr std::string_view kPingElement = "ID_SMALLPINGTHINGPOS";
  constexpr std::int32_t kPingCap = 9999;
  for (std::size_t i = 0; i < players.size(); ++i) {
    const auto& p = players[i];
    ListRow row;
    std::string name;
    kvq_formats::text::decode_cp1252(p.name, name);
    row.cells.push_back({std::string(kNameElement), std::to_string(rows_before + i + 1), -4.0f});
    row.cells.push_back({std::string(kNameElement), std::move(name), 4.0f});
    // An unknown or negative ping leaves the row with two cells instead of three.
    if (const auto it = pings.find(p.id); it != pings.end() && it->second >= 0) {
      row.cells.push_back({std::string(kPingElement), std::to_string(std::min(it->second, kPingCap)), -4.0f});
    }
    out.push_back(std::move(row));
  }
  // The total also counts rows that out held before the call.
  return out.size();
}

}  // namespace open_driftmoor::app::fe_colour
