/*
 * Finds keys that make this particular stl_sort do a great deal of work, by choosing them while it
 * runs. Undecided keys hold count, which is larger than any decided one.
 */
#include "kvq_testkit/sort_adversary.hpp"

#include "kvq_formats/stl_sort.hpp"

namespace kvq_testkit {

SortAdversary median_of_three_adversary(std::size_t count) {
  const int gas = static_cast<int>(count);
  SortAdversary out{std::vector<int>(count, gas), std::vector<int>(count)};
  std::vector<int>& val = out.keys;
  for (std::size_t i = 0; i < count; ++i) out.order[i] = static_cast<int>(i);
  int solid = 0;
  int candidate = 0;
  kvq_formats::stl_sort::stl_sort(out.order, [&](int x, int y) {
    // When two undecided keys meet, one must be fixed. Fixing the likely pivot, the one last
    // compared, gives it the smallest value still free, so the partition splits off very little.
    if (val[x] == gas && val[y] == gas) val[x == candidate ? x : y] = solid++;
    if (val[x] == gas) {
      candidate = x;
    } else if (val[y] == gas) {
      candidate = y;
    }
    return val[x] < val[y];
  });
  return out;
}

}  // namespace kvq_testkit
