#pragma once

// The police of a race: records and builders, the state machine, the lane
// choice and driving, and the ground contact and tracking.
#include "kvq_race/police/driving.hpp"
#include "kvq_race/police/machine.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_race/police/tracking.hpp"
