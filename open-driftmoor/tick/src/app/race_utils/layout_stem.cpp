/*
 * Strips the folder and extension from a layout file's name.
 */
#include "open_driftmoor/app/race_utils/layout_stem.hpp"

namespace open_driftmoor::app::race_utils {

std::optional<std::string> layout_file_stem(const std::filesystem::path& entry) {
  std::string name = entry.filename().string();
  // Mixed case such as ".Lay" is refused, and both accepted endings have four characters.
  if (!name.ends_with(".lay") && !name.ends_with(".LAY")) return std::nullopt;
  name.resize(name.size() - 4);
  return name;
}

}  // namespace open_driftmoor::app::race_utils
