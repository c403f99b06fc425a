// The front end's row readers over untrusted records, by the first byte:
// 0 profile rows through read_camera_row, 1 peers' names and pings through
// lobby_player_rows, 2 an FSH file's entries through decode_room_picture.
//
//   0: records of a key length byte, the key, a 4-byte little-endian value
//   1: records of a 4-byte id, a 4-byte ping (both little-endian), a name
//      length byte and the name
//   2: the file's bytes
#include <algorithm>
#include <string_view>
#include <vector>

#include "kvq_formats/fsh.hpp"
#include "kvq_formats/refpack.hpp"
#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/fe_colour.hpp"
#include "open_driftmoor/app/fe_room.hpp"

namespace {

namespace fc = open_driftmoor::app::fe_colour;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void camera_rows(std::span<const std::uint8_t> in) {
  fc::CameraChoice choice;
  std::size_t at = 0;
  while (at < in.size()) {
    const std::size_t len = in[at++];
    if (in.size() - at < len + 4) break;
    const std::string_view key(reinterpret_cast<const char*>(in.data() + at), len);
    const auto value = static_cast<std::int32_t>(le32(in, at + len));
    at += len + 4;
    const fc::CameraChoice before = choice;
    const bool taken = fc::read_camera_row(key, value, choice);
    if ((!taken && !(choice == before)) || choice.current > 3) __builtin_trap();
  }
  // What is written reads back the same.
  fc::CameraChoice back;
  for (const auto& [key, value] : fc::camera_rows(choice)) {
    if (!fc::read_camera_row(key, value, back)) __builtin_trap();
  }
  if (!(back == choice)) __builtin_trap();
}

void lobby_rows(std::span<const std::uint8_t> in) {
  std::vector<fc::LobbyPlayer> players;
  fc::PingTable pings;
  std::size_t at = 0;
  while (in.size() - at >= 9) {
    const std::uint32_t id = le32(in, at);
    const auto ping = static_cast<std::int32_t>(le32(in, at + 4));
    const std::size_t len = std::min<std::size_t>(in[at + 8], in.size() - at - 9);
    at += 9;
    players.push_back({{in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + len)}, id});
    pings[id] = ping;
    at += len;
  }
  std::vector<fc::ListRow> rows;
  if (fc::lobby_player_rows(players, 0, pings, rows) != players.size()) __builtin_trap();
  for (const auto& row : rows) {
    if (row.cells.size() < 2 || row.cells.size() > 3) __builtin_trap();
    if (row.cells.size() == 3 && row.cells[2].text.size() > 4) __builtin_trap();
  }
}

void room_pictures(std::span<const std::uint8_t> in) {
  const auto file = kvq_formats::fsh::parse_shpi_directory(in);
  if (!file) return;
  kvq_formats::fsh::ShpiFileBudget budget(in.size());
  const std::size_t n = std::min<std::size_t>(file->entries.size(), 16);
  for (std::size_t i = 0; i <= n; ++i) {
    const auto picture = open_driftmoor::app::fe_room::decode_room_picture(*file, in, i, &budget);
    if (picture && picture->image.pixels.size() != std::size_t{4} * picture->image.width * picture->image.height) {
      __builtin_trap();
    }
    kvq_fuzz::keep(picture);
  }
  kvq_fuzz::keep(open_driftmoor::app::fe_room::decode_room_picture(*file, in, file->entries.size()));
}

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  const auto rest = in.subspan(1);
  switch (in[0] % 3) {
    case 0: camera_rows(rest); break;
    case 1: lobby_rows(rest); break;
    default: room_pictures(rest); break;
  }
}

}  // namespace

// A picture unpacks to at most kRefPackMaxExpansion times its packed bytes
// and widens to four bytes a pixel; rows and cells stay near the input's size.
const kvq_fuzz::Harness kvq_fuzz_harness{5 * kvq_formats::refpack::kRefPackMaxExpansion + 64, run};
