// The force-feedback settings: applied at the race launch and again when
// the pads change during a race.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/force_feedback.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::force_feedback {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::force_feedback");

// A setting that is absent counts as 50. The cap keeps a large unsigned value from turning
// negative: 4000000000 becomes 2147483647.
std::int32_t volume(const state::AppState& app, std::string_view key) {
  const auto v = app.services.front_end->level_setting_value(key);
  if (!v) return 50;
  return static_cast<std::int32_t>(std::min<std::uint32_t>(*v, std::numeric_limits<std::int32_t>::max()));
}

std::string levels_text(const state::FfLevels& l) {
  return fmt::format("FfLevels {{ total: {}, road: {}, engine: {}, collision: {}, grip: {} }}", l.total, l.road,
                     l.engine, l.collision, l.grip);
}

}  // namespace

// Silences the motors, then arms the first haptic device, or failing that looks for a pad that can
// rumble. Both outcomes write app.window_loop.ff, so the window loop's record is replaced on each
// call, even with no pads at all.
void apply_ff_settings(state::AppState& app) {
  auto* pads = app.pads ? &*app.pads : nullptr;
  // A layer that is set implies that pads is set too, so the blocks under if (layer) use pads
  // without testing it again.
  auto* layer = pads && pads->pad_layer && pads->pad_layer->open() ? &*pads->pad_layer : nullptr;
  if (pads) pads->ff_device_attached = false;

  // The motors stop first, sent even when nothing changed.
  if (layer) {
    pads->rumble.pulse_end.reset();
    pads->rumble.pulse_level = 0.0f;
    pads->rumble.steady_strong = 0.0f;
    pads->rumble.steady_weak = 0.0f;
    kvq_input::ff::send_rumble_now(pads->rumble, *layer, pads->clock());
  }
  const std::int32_t total = volume(app, kFfVolumeKeys[0]);
  // Cleared before the search, so that when no haptic device is found run_ff_commands goes back to
  // rumble.
  if (pads) pads->wheel_ff_active = false;

  if (layer) {
    for (auto& device : layer->devices) {
      if (!device.haptic.handle) continue;
      layer->backend().stop_haptic_effects(*device.haptic.handle);
      // The record of running effects is emptied together with the stop above, so it does not list
      // effects that were just told to end.
      device.haptic.running = {};
      // The setting itself has no upper limit of 100, so a total of 130 is sent as 100.
      kvq_input::ff::set_haptic_gain(layer->backend(), device.haptic, std::clamp(total, 0, 100));
      pads->wheel_ff_active = true;
      KVQ_INFO("force feedback: armed — " + kvq_input::ff::haptic_backend_text(*pads));
      app.window_loop.ff = loop_state::FfSettingsState{0, 0, 1, true, 0, device.haptic.wheel};
      // The first device with a handle ends the search, and the rumble check below is not reached.
      return;
    }
  }

  bool rumble = false;
  if (layer) {
    for (const auto& device : layer->devices) {
      // One joystick that can rumble is enough to count as armed.
      if (layer->backend().joystick_cap_rumble(device.joystick)) {
        rumble = true;
        break;
      }
    }
  }
  // The keys must stay in the order total, road, engine, collision, grip. These levels serve the
  // log line below.
  const state::FfLevels levels{total, volume(app, kFfVolumeKeys[1]), volume(app, kFfVolumeKeys[2]),
                               volume(app, kFfVolumeKeys[3]), volume(app, kFfVolumeKeys[4])};
  KVQ_INFO(std::string("force feedback: ") + (rumble ? "armed" : "off") + " — " +
               (layer ? kvq_input::ff::rumble_backend_text(*pads) : std::string("no joystick support")),
           field("levels", levels_text(levels)));
  app.window_loop.ff = loop_state::FfSettingsState{0, 0, 1, rumble, 0, false};
}

}  // namespace open_driftmoor::app::force_feedback
