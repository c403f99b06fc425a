#pragma once

#include <string_view>

namespace open_driftmoor::app::race_utils {

// Whether the path's last component is the front end's attract movie
// "zeZI-av.mad", ASCII letters without regard to case. "/" and "\" both
// separate components; trailing separators are ignored, and a path without
// a last component (empty, only separators, or ending in "..") is not.
bool is_attract_movie(std::string_view path);

}  // namespace open_driftmoor::app::race_utils
