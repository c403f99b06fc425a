#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace open_driftmoor::app::race_utils {

// The layout name of an entry of the Layouts folder: its file name without
// ".lay" or ".LAY" (those two spellings only), else none.
std::optional<std::string> layout_file_stem(const std::filesystem::path& entry);

}  // namespace open_driftmoor::app::race_utils
