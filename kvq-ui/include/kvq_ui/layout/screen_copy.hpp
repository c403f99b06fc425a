#pragma once

#include <optional>

#include "kvq_ui/layout/screen.hpp"

// A deep copy of a screen, its panels and the background chained behind it:
// the front end keeps a freshly loaded screen and opens copies of it instead
// of reading its files again. Texture handles are shared, not uploaded anew.
namespace kvq_game::layout::screen {

// None when the screen (or one below it) holds what cannot be copied: a
// playing movie or an end-of-era run with its movie.
std::optional<Screen> copy_screen(const Screen& s);

}  // namespace kvq_game::layout::screen
