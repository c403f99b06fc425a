#pragma once

// The menu benches' busy screen: a header running `hook`, then buttons in
// rows of twenty, each with its own callback.

#include <cstddef>
#include <string>
#include <vector>

#include "kvq_testkit/layout_text.hpp"

namespace open_driftmoor_bench {

inline std::vector<kvq_testkit::layout_text::LayElement> button_grid(std::size_t n, const std::string& hook) {
  std::vector<kvq_testkit::layout_text::LayElement> v = {{"KVQ5.HEADER", {{"pos", "0,0"}, {"callbacklist", hook}}}};
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t col = i % 20, row = i / 20;
    v.push_back({"KVQ5.GOTOBUTTON",
                 {{"pos", std::to_string(col * 32) + "," + std::to_string(row * 30)}, {"size", "30,28"},
                  {"callback", "C" + std::to_string(i)}}});
  }
  return v;
}

}  // namespace open_driftmoor_bench
