#pragma once

// Road traffic: the fleet, its decisions, its cars' behaviour and driving.

#include "kvq_race/traffic/behaviour.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "kvq_race/traffic/state.hpp"
#include "kvq_race/traffic/update.hpp"
