#pragma once

// What the profile's options reach in the running program: the controller
// rows, the race set-up's lists, the network names, the current screen's
// dead zones, the knockout series, the opponent cars and the tournament
// selection.

#include "open_driftmoor/app/profile.hpp"

namespace open_driftmoor::app::fe_lists {

// Stateless: everything it touches is the app's (or the process's address
// history).
profile::ProfileServices& program_profile_services();

}  // namespace open_driftmoor::app::fe_lists
