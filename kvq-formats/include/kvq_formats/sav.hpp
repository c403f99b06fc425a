#pragma once

// .sav profiles: their sections, car records and accessor rows.
#include "kvq_formats/sav/accessors.hpp"
#include "kvq_formats/sav/file.hpp"
