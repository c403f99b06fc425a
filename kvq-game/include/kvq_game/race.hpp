#pragma once

// The race rules' track data, slice queries, start grid, results and the
// game's random generator, the network seat order.
#include "kvq_game/race/clear_slice.hpp"
#include "kvq_game/race/grid.hpp"
#include "kvq_game/race/knockout.hpp"
#include "kvq_game/race/random.hpp"
#include "kvq_game/race/seat_order.hpp"
#include "kvq_game/race/slices.hpp"
#include "kvq_game/race/track.hpp"
