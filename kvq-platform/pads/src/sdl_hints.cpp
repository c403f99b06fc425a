#include "kvq_platform/sdl_hints.hpp"

#include <mutex>

#include <SDL2/SDL_hints.h>

namespace kvq_platform::sdl_hints {

void apply_sdl_hints() {
  static std::once_flag once;
  std::call_once(once, [] {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "1");
  });
}

}  // namespace kvq_platform::sdl_hints
