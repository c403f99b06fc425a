#pragma once

// The front-end layout engine: screens loaded from layout scripts, their
// widget kinds, property lookup and element geometry.
#include "kvq_game/layout/geometry.hpp"
#include "kvq_game/layout/props.hpp"
#include "kvq_game/layout/records.hpp"
#include "kvq_game/layout/screen.hpp"
#include "kvq_game/layout/units.hpp"
#include "kvq_game/layout/widget_kind.hpp"
#include "kvq_game/layout/wrap_glint.hpp"
