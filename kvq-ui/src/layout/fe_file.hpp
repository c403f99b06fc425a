#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_assets/texture.hpp"
#include "kvq_formats/files.hpp"

// Files of the front end's data, named by a folder below FEData and a file
// name, both found without regard to case through the one name gate.
namespace kvq_game::layout::fe_file {

inline std::string relative_name(std::string_view folder, std::string_view file) {
  std::string name;
  name.reserve(folder.size() + 1 + file.size());
  name.append(folder);
  if (!folder.empty()) name.push_back('/');
  name.append(file);
  return name;
}

// None when missing or unreadable.
inline std::optional<std::vector<std::uint8_t>> read_fe_file(const kvq_assets::GameDataRoot& root,
                                                             std::string_view folder, std::string_view file) {
  const auto path = kvq_formats::files::find_file_nocase(kvq_assets::fe_data_dir(root), relative_name(folder, file));
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The decoded entries; empty when the file is missing, unreadable or
// undecodable.
inline std::vector<kvq_assets::texture::DecodedTexture> load_fsh_entries(const kvq_assets::GameDataRoot& root,
                                                                        std::string_view folder,
                                                                        std::string_view file) {
  const auto bytes = read_fe_file(root, folder, file);
  if (!bytes) return {};
  auto decoded = kvq_assets::texture::decode_fsh_textures(relative_name(folder, file), *bytes);
  if (!decoded) return {};
  return std::move(*decoded);
}

}  // namespace kvq_game::layout::fe_file
