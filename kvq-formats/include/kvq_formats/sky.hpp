#pragma once

// A track's sky: the description text that names its layers and images, and
// the sky settings of `default.bin` that colour it over the time of day.
#include "kvq_formats/sky/description.hpp"
#include "kvq_formats/sky/levels.hpp"
