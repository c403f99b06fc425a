#pragma once

// The front-end layout engine: screens loaded from layout scripts, their
// widget kinds, property lookup and element geometry; opening a screen with
// its templates, texts, art, background and panels; element state, draw
// states, transitions and the pointer; lists, input boxes, drags, the
// colour picker, dead zones, pad targets and buttons.
#include "kvq_ui/layout/art.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/templates.hpp"
#include "kvq_ui/layout/texts.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/widget_kind.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"
