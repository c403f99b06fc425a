/*
 * Provides one shared bindings service whose list and slot builders return empty values, while
 * profile options are passed on to the profile code.
 */
#include "open_driftmoor/app/standin/bindings.hpp"

#include "open_driftmoor/app/profile.hpp"

namespace open_driftmoor::app::standin::bindings {
namespace {

class StandinBindingsService final : public BindingsService {
 public:
  BindingList rebuild_binding_list(const NamedBindings&) override { return {}; }
  ProfileSlots build_profile_slots(const state::AppState&) override { return {}; }
  // The main run's apply: without the full flag.
  void apply_profile_options(state::AppState& state, std::uint32_t which) override {
    // The number is reduced to a flag: 0 gives false, 1 or 7 gives true.
    profile::apply_profile_options(state, which != 0);
  }
};

}  // namespace

BindingsService& bindings_service() {
  static StandinBindingsService service;
  return service;
}

}  // namespace open_driftmoor::app::standin::bindings
