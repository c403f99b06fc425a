#include "kvq_formats/stl_sort.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/sort_adversary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kvq_formats::stl_sort::stl_sort;

// A key and a mark that tells equal keys apart.
struct Item {
  int key;
  int mark;
  friend bool operator==(const Item&, const Item&) = default;
};

const auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };

std::vector<Item> marked(const std::vector<int>& keys) {
  std::vector<Item> items;
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) items.push_back({keys[i], i});
  return items;
}

std::vector<int> marks(const std::vector<Item>& items) {
  std::vector<int> out;
  for (const auto& it : items) out.push_back(it.mark);
  return out;
}

TEST(StlSort, ShortListsUseInsertionSortAlone) {
  std::vector<Item> empty;
  stl_sort(empty, by_key);
  EXPECT_TRUE(empty.empty());

  auto one = marked({5});
  stl_sort(one, by_key);
  EXPECT_EQ(marks(one), std::vector<int>{0});

  auto three = marked({2, 1, 1});  // 2, 1, 1'
  stl_sort(three, by_key);
  EXPECT_EQ(marks(three), (std::vector<int>{1, 2, 0}));

  // Sixteen equal keys: insertion sort moves nothing.
  auto sixteen = marked(std::vector<int>(16, 7));
  stl_sort(sixteen, by_key);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(sixteen[i].mark, i);
}

TEST(StlSort, SeventeenEqualKeysEndReversed) {
  // Traced: the pivot copy stops both scans at every element, so the one
  // partition swaps (0,16), (1,15) ... (7,9) and cuts at 8; the final
  // insertion sort moves nothing. A stable sort would keep 0..16.
  auto items = marked(std::vector<int>(17, 0));
  stl_sort(items, by_key);
  std::vector<int> expected;
  for (int i = 16; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(marks(items), expected);
}

TEST(StlSort, ManyEqualKeysLandInTheTracedOrder) {
  // Traced by hand: pivot 2 (median of keys 2, 2, 1) cuts at 19; the left
  // part [0, 19) is cut again at 11 with pivot 1; then the insertion sort.
  const std::vector<int> keys = {2, 1, 0, 1, 2, 0, 1, 1, 2, 0, 0, 1,
                                 2, 1, 0, 2, 1, 0, 1, 2, 1, 0, 2, 1};
  auto items = marked(keys);
  stl_sort(items, by_key);
  EXPECT_EQ(marks(items), (std::vector<int>{17, 2, 14, 5, 21, 9, 10, 18, 16, 13, 20, 11,
                                            7, 6, 3, 1, 23, 22, 19, 15, 12, 8, 4, 0}));
}

TEST(StlSort, HeapSortStepsOnEqualKeys) {
  // Traced: make-heap gives c d a b, the three pops give b d a c.
  auto items = marked({0, 0, 0, 0});
  auto less = by_key;
  kvq_formats::stl_sort::detail::heap_sort(items.data(), 0, 4, less);
  EXPECT_EQ(marks(items), (std::vector<int>{1, 3, 0, 2}));
}

TEST(StlSort, DescendingDistinctKeysEndAscending) {
  std::vector<unsigned> v;
  for (unsigned k = 40; k > 0; --k) v.push_back(k);
  stl_sort(v, [](unsigned a, unsigned b) { return a < b; });
  for (unsigned i = 0; i < 40; ++i) EXPECT_EQ(v[i], i + 1);
}

// Lazily fixes values so that the median of three keeps picking poor pivots
// (McIlroy's adversary); the depth limit must still end in a sorted list.
TEST(StlSort, AdversaryForTheMedianOfThreeStillSorts) {
  const auto run = kvq_testkit::median_of_three_adversary(2000);
  const auto& val = run.keys;
  const auto& idx = run.order;
  for (std::size_t i = 1; i < idx.size(); ++i) EXPECT_LE(val[idx[i - 1]], val[idx[i]]);
}

// An element of the list or one of the guard cells around it.
struct Cell {
  float key;
  int tag;  // -1 in the guard cells
};

// Sorts the middle of a larger buffer and reports whether the comparison ever
// saw a guard cell; the list must stay a permutation of itself.
template <class Less>
bool stays_inside(std::vector<float> keys, Less less) {
  const std::size_t guard = 64;
  std::vector<Cell> buf(keys.size() + 2 * guard, Cell{0.0f, -1});
  for (std::size_t i = 0; i < keys.size(); ++i) buf[guard + i] = {keys[i], static_cast<int>(i)};
  bool strayed = false;
  std::span<Cell> list(buf.data() + guard, keys.size());
  stl_sort(list, [&](const Cell& a, const Cell& b) {
    if (a.tag < 0 || b.tag < 0) strayed = true;
    return less(a.key, b.key);
  });
  std::vector<int> tags;
  for (const auto& c : list) tags.push_back(c.tag);
  std::sort(tags.begin(), tags.end());
  for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], static_cast<int>(i));
  return !strayed;
}

TEST(StlSort, NanKeyOrInconsistentComparisonStaysInsideTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto f32_less = [](float a, float b) { return a < b; };
  for (std::size_t n : {17u, 18u, 40u, 100u}) {
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::vector<float> keys;
      for (std::size_t i = 0; i < n; ++i) keys.push_back(static_cast<float>((i * 7) % 5));
      keys[at] = nan;
      EXPECT_TRUE(stays_inside(keys, f32_less)) << n << " " << at;
      std::vector<float> all_nan(n, nan);
      EXPECT_TRUE(stays_inside(all_nan, f32_less)) << n;
    }
    std::vector<float> keys(n, 1.0f);
    EXPECT_TRUE(stays_inside(keys, [](float, float) { return true; })) << n;
    EXPECT_TRUE(stays_inside(keys, [](float a, float b) { return a <= b; })) << n;
  }
}

}  // namespace
