#pragma once

#include <cstddef>
#include <vector>

namespace kvq_testkit {

// McIlroy's adversary run once through the title-order sort: it fixes key
// values lazily so that every median of three is a poor pivot.
struct SortAdversary {
  std::vector<int> keys;   // the values fixed, by element
  std::vector<int> order;  // the elements in the order the sort left them
};
SortAdversary median_of_three_adversary(std::size_t count);

}  // namespace kvq_testkit
