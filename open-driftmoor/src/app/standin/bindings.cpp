#include "open_driftmoor/app/standin/bindings.hpp"

namespace open_driftmoor::app::standin::bindings {
namespace {

class StandinBindingsService final : public BindingsService {
 public:
  BindingList rebuild_binding_list(const NamedBindings&) override { return {}; }
  ProfileSlots build_profile_slots(const state::AppState&) override { return {}; }
  void apply_profile_options(state::AppState&, std::uint32_t) override {}
};

}  // namespace

BindingsService& bindings_service() {
  static StandinBindingsService service;
  return service;
}

}  // namespace open_driftmoor::app::standin::bindings
