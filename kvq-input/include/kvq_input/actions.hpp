#pragma once

#include <cstddef>
#include <cstdint>

#include "kvq_input/bindings.hpp"

// How strongly each action is held, and the analog driving controls, read on
// demand from the action input. Every answer is a pure function of it.
namespace kvq_input::actions {

// An action is held above this strength (0..255).
inline constexpr int kHeldAbove = 64;

int binding_value(const bindings::ActionInput& input, const bindings::Binding& binding);
int action_value(const bindings::ActionInput& input, std::size_t action);
bool action_key_held(const bindings::ActionInput& input, std::size_t action);
bool key_action_held(const bindings::ActionInput& input, std::size_t action);
std::uint64_t pad_action_mask(const bindings::ActionInput& input);

float steering_value(const bindings::ActionInput& input);  // -1..1, negative left
float gas_level(const bindings::ActionInput& input);       // 0..1
float brake_level(const bindings::ActionInput& input);     // 0..1

struct DigitalControls {
  bool steering = true;
  bool throttle = true;
  bool brake = true;
  friend bool operator==(const DigitalControls&, const DigitalControls&) = default;
};
DigitalControls digital_controls(const bindings::ActionInput& input);

// The option codes whose binding kinds ride along in replay samples.
inline constexpr std::uint16_t kOptionCodes[3] = {337, 338, 339};

// The binding kind of each option code (1 when unbound), the first in the
// low byte: 24 bits.
std::uint32_t input_option_bytes(const bindings::ActionInput& input);

}  // namespace kvq_input::actions
