#pragma once

// The police of a race: records and builders, the state machine, the lane
// choice and driving, and the ground contact and tracking.
#include "kvq_game/police/driving.hpp"
#include "kvq_game/police/machine.hpp"
#include "kvq_game/police/state.hpp"
#include "kvq_game/police/tracking.hpp"
