#pragma once

// Road traffic: the fleet, its decisions, its cars' behaviour and driving.

#include "kvq_game/traffic/behaviour.hpp"
#include "kvq_game/traffic/driving.hpp"
#include "kvq_game/traffic/state.hpp"
#include "kvq_game/traffic/update.hpp"
