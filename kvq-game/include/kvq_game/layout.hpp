#pragma once

// The front-end layout engine: screens loaded from layout scripts, their
// widget kinds, property lookup and element geometry; opening a screen with
// its templates, texts, art, background and panels; element state, draw
// states, transitions and the pointer; lists, input boxes, drags, the
// colour picker, dead zones, pad targets and buttons.
#include "kvq_game/layout/art.hpp"
#include "kvq_game/layout/buttons.hpp"
#include "kvq_game/layout/combo.hpp"
#include "kvq_game/layout/deadzone.hpp"
#include "kvq_game/layout/drag.hpp"
#include "kvq_game/layout/draw_state.hpp"
#include "kvq_game/layout/geometry.hpp"
#include "kvq_game/layout/input.hpp"
#include "kvq_game/layout/lists.hpp"
#include "kvq_game/layout/loader.hpp"
#include "kvq_game/layout/pad.hpp"
#include "kvq_game/layout/panels.hpp"
#include "kvq_game/layout/picker.hpp"
#include "kvq_game/layout/pointer.hpp"
#include "kvq_game/layout/props.hpp"
#include "kvq_game/layout/records.hpp"
#include "kvq_game/layout/screen.hpp"
#include "kvq_game/layout/state.hpp"
#include "kvq_game/layout/templates.hpp"
#include "kvq_game/layout/texts.hpp"
#include "kvq_game/layout/transition.hpp"
#include "kvq_game/layout/units.hpp"
#include "kvq_game/layout/widget_kind.hpp"
#include "kvq_game/layout/wrap_glint.hpp"
