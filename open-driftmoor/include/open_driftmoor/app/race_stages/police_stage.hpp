#pragma once

// The police stage: whether the race has police, which catalogue cars the
// cops drive, their models, bodies, physics and driving states, and the
// race's police state. The launch puts the cops on the road afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "open_driftmoor/app/race_stages/traffic_stage.hpp"

namespace open_driftmoor::app::race_stages::police_stage {

// Under the audit: the car numbers 1..8 whose car[N].class reads 8, each
// with its car[N].filename.
struct AuditCop {
  std::uint64_t car = 0;
  std::string file_name;
};
std::vector<AuditCop> audit_police_list(const std::filesystem::path& data_root);

// `seed` is the launch's random state: every cop advances it once, also a
// cop left out.
void run_police_stage(state::AppState& app, const StageInputs& in, const traffic_stage::StageContext& ctx,
                      std::uint32_t& seed);

}  // namespace open_driftmoor::app::race_stages::police_stage
