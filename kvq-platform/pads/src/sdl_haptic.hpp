#pragma once

#include <SDL2/SDL.h>

#include "kvq_platform/pads.hpp"

namespace kvq_platform::pads {

// The project's effect record as SDL2's. SDL2 has no square wave: a square
// effect is refused with an error text, false.
bool to_sdl_haptic(const HapticEffect& effect, SDL_HapticEffect& out);

}  // namespace kvq_platform::pads
