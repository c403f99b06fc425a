#include "kvq_platform/pads/virtual.hpp"

#include <fmt/format.h>

#include <SDL2/SDL.h>

#include "kvq_platform/sdl_hints.hpp"

namespace kvq_platform::pads::vpad {
namespace {

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

std::optional<int> index_of(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  }
  return std::nullopt;
}

}  // namespace

SdlJoystickSession::SdlJoystickSession() {
  sdl_hints::apply_sdl_hints();
  ok_ = SDL_InitSubSystem(kSubsystems) == 0;
}

SdlJoystickSession::~SdlJoystickSession() {
  if (ok_) SDL_QuitSubSystem(kSubsystems);
}

VirtualPadDesc virtual_gamepad(std::string name) {
  VirtualPadDesc d;
  d.type = kJoystickTypeGamepad;
  d.axes = SDL_CONTROLLER_AXIS_MAX;
  d.buttons = 15;
  d.button_mask = (1u << 15) - 1;
  d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  d.name = std::move(name);
  d.rumble = true;
  return d;
}

VirtualPadDesc virtual_wheel(std::string name) {
  VirtualPadDesc d;
  d.type = kJoystickTypeWheel;
  d.axes = 10;
  d.buttons = 40;
  d.hats = 2;
  d.name = std::move(name);
  return d;
}

struct VirtualPad::State {
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID id = -1;
  std::string name;
  Uint16 low = 0;
  Uint16 high = 0;
  std::size_t rumbles = 0;
  bool attached = false;
};

namespace {
int SDLCALL answer_rumble(void* userdata, Uint16 low, Uint16 high) {
  auto* s = static_cast<VirtualPad::State*>(userdata);
  s->low = low;
  s->high = high;
  ++s->rumbles;
  return 0;
}
}  // namespace

VirtualPad::VirtualPad(std::unique_ptr<State> state) : state_(std::move(state)) {}
VirtualPad::VirtualPad(VirtualPad&&) noexcept = default;
VirtualPad& VirtualPad::operator=(VirtualPad&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}
VirtualPad::~VirtualPad() { detach(); }

std::optional<VirtualPad> VirtualPad::attach(const VirtualPadDesc& d) {
  auto state = std::make_unique<State>();
  state->name = d.name;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = static_cast<Uint16>(d.type);
  desc.naxes = static_cast<Uint16>(d.axes);
  desc.nbuttons = static_cast<Uint16>(d.buttons);
  desc.nhats = static_cast<Uint16>(d.hats);
  desc.button_mask = d.button_mask;
  desc.axis_mask = d.axis_mask;
  desc.name = state->name.c_str();
  desc.userdata = state.get();
  if (d.rumble) desc.Rumble = answer_rumble;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return std::nullopt;
  state->attached = true;
  state->id = SDL_JoystickGetDeviceInstanceID(index);
  state->joystick = SDL_JoystickOpen(index);
  if (!state->joystick) {
    SDL_JoystickDetachVirtual(index);
    return std::nullopt;
  }
  return VirtualPad(std::move(state));
}

JoystickId VirtualPad::instance_id() const { return static_cast<JoystickId>(state_->id); }

bool VirtualPad::set_axis(int axis, std::int16_t value) {
  return SDL_JoystickSetVirtualAxis(state_->joystick, axis, value) == 0;
}
bool VirtualPad::set_button(int button, bool pressed) {
  return SDL_JoystickSetVirtualButton(state_->joystick, button, pressed ? 1 : 0) == 0;
}
bool VirtualPad::set_hat(int hat, std::uint8_t value) {
  return SDL_JoystickSetVirtualHat(state_->joystick, hat, value) == 0;
}

void VirtualPad::detach() {
  if (!state_ || !state_->attached) return;
  state_->attached = false;
  SDL_JoystickClose(state_->joystick);
  state_->joystick = nullptr;
  if (const auto index = index_of(state_->id)) SDL_JoystickDetachVirtual(*index);
}

std::uint16_t VirtualPad::last_rumble_low() const { return state_->low; }
std::uint16_t VirtualPad::last_rumble_high() const { return state_->high; }
std::size_t VirtualPad::rumble_calls() const { return state_->rumbles; }

std::string linked_version_text() {
  SDL_version v{};
  SDL_GetVersion(&v);
  return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

bool push_user_event() {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  return SDL_PushEvent(&e) == 1;
}

int queued_user_events() {
  SDL_Event e[16];
  return SDL_PeepEvents(e, 16, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT);
}

void flush_pad_events() {
  SDL_PumpEvents();
  SDL_FlushEvents(kEventPadFirst, kEventPadLast);
}

BarePadLoop::BarePadLoop() {
  for (int i = 0; i < SDL_NumJoysticks() && count_ < 8; ++i) {
    if (!SDL_IsGameController(i)) continue;
    if (SDL_GameController* g = SDL_GameControllerOpen(i)) controllers_[count_++] = g;
  }
}

BarePadLoop::~BarePadLoop() {
  for (std::size_t i = 0; i < count_; ++i) {
    SDL_GameControllerClose(static_cast<SDL_GameController*>(controllers_[i]));
  }
}

std::int64_t BarePadLoop::frame() {
  SDL_PumpEvents();
  std::int64_t sum = 0;
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, kEventPadFirst, kEventPadLast) == 1) sum += e.type;
  for (std::size_t i = 0; i < count_; ++i) {
    auto* g = static_cast<SDL_GameController*>(controllers_[i]);
    for (int a = 0; a < 6; ++a) {
      sum += SDL_GameControllerGetAxis(g, static_cast<SDL_GameControllerAxis>(a));
    }
    for (int b = 0; b < 15; ++b) {
      sum += SDL_GameControllerGetButton(g, static_cast<SDL_GameControllerButton>(b));
    }
  }
  return sum;
}

}  // namespace kvq_platform::pads::vpad
