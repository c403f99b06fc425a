#pragma once

// What the hand-off needs of the input binding list and the front end's
// profile data until they exist: the binding list rebuild, the profile
// slots and the profile's options.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvq_input/bindings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::standin::bindings {

using NamedBindings = std::unordered_map<std::uint16_t, kvq_input::bindings::Binding>;

struct BindingRow {
  std::uint16_t code = 0;
  kvq_input::bindings::Binding binding;
};
struct BindingList {
  std::vector<BindingRow> rows;
};

struct ProfileSlots {
  std::vector<std::string> names;
};

class BindingsService {
 public:
  virtual ~BindingsService() = default;
  virtual BindingList rebuild_binding_list(const NamedBindings& named) = 0;
  virtual ProfileSlots build_profile_slots(const state::AppState& state) = 0;
  virtual void apply_profile_options(state::AppState& state, std::uint32_t which) = 0;
};

// The stand-in: no binding list, no profile slots; the profile's options
// are applied by app::profile.
BindingsService& bindings_service();

}  // namespace open_driftmoor::app::standin::bindings
