#pragma once

// The title's game databases: the car, parts, factory, tournament,
// personality, track-record, cop, script, AI and simulation records.
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_formats/career/cop_db.hpp"
#include "kvq_formats/career/sim_db.hpp"
