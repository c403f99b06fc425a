#include "kvq_game/career/save_folder.hpp"

#include <fstream>

#include "kvq_assets/game_data.hpp"

namespace kvq_game::career::save_folder {

std::filesystem::path save_dir(const kvq_platform::env::Environment& env) {
  if (auto dir = env.get("KVQ5_SAVE_DIR")) return std::filesystem::path(*dir);
  return kvq_assets::user_data_dir(env) / "SaveData";
}

std::optional<std::string> read_player_list(const std::filesystem::path& save_folder) {
  std::ifstream in(save_folder / "player.lst", std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the limit tells an over-long file without reading it all.
  char buf[kPlayerListMaxBytes + 1];
  in.read(buf, sizeof buf);
  if (in.bad()) return std::nullopt;
  const auto n = static_cast<std::size_t>(in.gcount());
  if (n > kPlayerListMaxBytes) return std::nullopt;
  std::string text;
  text.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(buf[i]);
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

}  // namespace kvq_game::career::save_folder
