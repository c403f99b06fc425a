/*
 * Tells whether the last part of a path is the attract movie's name, ignoring ASCII case and
 * trailing slashes of either kind.
 */
#include "open_driftmoor/app/race_utils/attract_movie.hpp"

#include "kvq_formats/text.hpp"

namespace open_driftmoor::app::race_utils {

// A path that is empty or all slashes does not match.
bool is_attract_movie(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return kvq_formats::text::equals_ascii_nocase(last, "zeZI-av.mad");
}

}  // namespace open_driftmoor::app::race_utils
