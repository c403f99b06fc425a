#pragma once

// The race rules' track data, slice queries, start grid, results and the
// game's random generator, the network seat order.
#include "kvq_race/race/clear_slice.hpp"
#include "kvq_race/race/grid.hpp"
#include "kvq_race/race/knockout.hpp"
#include "kvq_race/race/random.hpp"
#include "kvq_race/race/seat_order.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_race/race/track.hpp"
