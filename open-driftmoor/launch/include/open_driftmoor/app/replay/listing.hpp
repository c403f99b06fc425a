#pragma once

// The saved replays of the replay folder, as the front end's list shows them.

#include <filesystem>
#include <string>
#include <vector>

namespace open_driftmoor::app::replay::listing {

// The names N of the N.rpl files (extension in any case) in the folder of
// `path`, in ascending byte order. Empty when `path` has no folder or the
// folder cannot be read; entries that cannot be read, names that are not
// UTF-8 and ".." are skipped.
std::vector<std::string> list_replay_files(const std::filesystem::path& path);

}  // namespace open_driftmoor::app::replay::listing
