#pragma once

#include "kvq_formats/crp/directory.hpp"
