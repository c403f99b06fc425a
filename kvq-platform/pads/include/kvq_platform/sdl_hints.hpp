#pragma once

// SDL reads its hints at initialisation, so every SDL layer (pads, audio,
// window) calls this before its first SDL_Init.
namespace kvq_platform::sdl_hints {

// Once per process: pad events keep arriving without window focus, SDL
// installs no signal handlers, and a gamepad's button 0 is the one labelled A
// (Nintendo layouts included). Safe from any thread.
void apply_sdl_hints();

}  // namespace kvq_platform::sdl_hints
