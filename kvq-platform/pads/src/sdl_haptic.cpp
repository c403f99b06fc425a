#include "sdl_haptic.hpp"

namespace kvq_platform::pads {
namespace {

SDL_HapticDirection to_sdl(const HapticDirection& d) {
  SDL_HapticDirection out{};
  out.type = d.type;
  for (int i = 0; i < 3; ++i) out.dir[i] = d.dir[i];
  return out;
}

}  // namespace

bool to_sdl_haptic(const HapticEffect& effect, SDL_HapticEffect& out) {
  out = SDL_HapticEffect{};
  if (const auto* c = std::get_if<HapticConstant>(&effect)) {
    auto& s = out.constant;
    s.type = SDL_HAPTIC_CONSTANT;
    s.direction = to_sdl(c->direction);
    s.length = c->length;
    s.delay = c->delay;
    s.button = c->button;
    s.interval = c->interval;
    s.level = c->level;
    s.attack_length = c->attack_length;
    s.attack_level = c->attack_level;
    s.fade_length = c->fade_length;
    s.fade_level = c->fade_level;
    return true;
  }
  if (const auto* p = std::get_if<HapticPeriodic>(&effect)) {
    if (p->type != kHapticSine) {
      SDL_SetError("this SDL offers no square-wave haptic effect");
      return false;
    }
    auto& s = out.periodic;
    s.type = SDL_HAPTIC_SINE;
    s.direction = to_sdl(p->direction);
    s.length = p->length;
    s.delay = p->delay;
    s.button = p->button;
    s.interval = p->interval;
    s.period = p->period;
    s.magnitude = p->magnitude;
    s.offset = p->offset;
    s.phase = p->phase;
    s.attack_length = p->attack_length;
    s.attack_level = p->attack_level;
    s.fade_length = p->fade_length;
    s.fade_level = p->fade_level;
    return true;
  }
  const auto& c = std::get<HapticCondition>(effect);
  auto& s = out.condition;
  s.type = SDL_HAPTIC_SPRING;
  s.direction = to_sdl(c.direction);
  s.length = c.length;
  s.delay = c.delay;
  s.button = c.button;
  s.interval = c.interval;
  for (int i = 0; i < 3; ++i) {
    s.right_sat[i] = c.right_sat[i];
    s.left_sat[i] = c.left_sat[i];
    s.right_coeff[i] = c.right_coeff[i];
    s.left_coeff[i] = c.left_coeff[i];
    s.deadband[i] = c.deadband[i];
    s.center[i] = c.center[i];
  }
  return true;
}

}  // namespace kvq_platform::pads
