#pragma once

// CRP track and car geometry files, read in two stages: the header once, the
// articles and entry records later from the same bytes.
#include "kvq_formats/crp/directory.hpp"
#include "kvq_formats/crp/materials.hpp"
#include "kvq_formats/crp/geometry.hpp"
#include "kvq_formats/crp/article.hpp"
#include "kvq_formats/crp/buffers.hpp"
