#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

// The title's unstable sort, step for step: the order of equal keys in its
// data (which texture page comes first, which car part is drawn first, which
// junction is found) depends on these exact steps. An introsort of the
// classic STL kind: median-of-three pivot taken by value, a partition without
// index checks on a valid order, a heap-sort fallback at the depth limit and
// a final insertion sort with a threshold of 16.
//
// Where the title's scans relied on the comparison alone to stop ("some
// element before it is not greater"), they also stop at the range's ends: a
// comparison that is not a strict weak order (a NaN key, an inconsistent
// caller) then leaves the range unsorted but never reads outside it. On a
// strict weak order the ends are never reached first, so the order is the
// title's.
namespace kvq_formats::stl_sort {

inline constexpr std::size_t kInsertionThreshold = 16;

namespace detail {

// v is inserted at k, moving greater elements up; stops at `first`.
template <class T, class Less>
void insert_down(T* data, std::size_t first, std::size_t k, T v, Less& less) {
  while (k > first && less(v, data[k - 1])) {
    data[k] = std::move(data[k - 1]);
    --k;
  }
  data[k] = std::move(v);
}

template <class T, class Less>
void insertion_sort(T* data, std::size_t first, std::size_t last, Less& less) {
  if (last - first < 2) return;
  for (std::size_t k = first + 1; k < last; ++k) {
    T v = data[k];
    if (less(v, data[first])) {
      std::move_backward(data + first, data + k, data + k + 1);
      data[first] = std::move(v);
    } else {
      insert_down(data, first, k, std::move(v), less);
    }
  }
}

// Sift the hole at `hole` down to a leaf, then push v up from there.
template <class T, class Less>
void adjust_heap(T* base, std::size_t hole, std::size_t len, T v, Less& less) {
  const std::size_t top = hole;
  std::size_t child = 2 * hole + 2;
  while (child < len) {
    if (less(base[child], base[child - 1])) --child;
    base[hole] = std::move(base[child]);
    hole = child;
    child = 2 * (child + 1);
  }
  if (child == len) {
    base[hole] = std::move(base[len - 1]);
    hole = len - 1;
  }
  std::size_t parent = (hole - 1) / 2;
  while (hole > top && less(base[parent], v)) {
    base[hole] = std::move(base[parent]);
    hole = parent;
    parent = (hole - 1) / 2;
  }
  base[hole] = std::move(v);
}

template <class T, class Less>
void heap_sort(T* data, std::size_t first, std::size_t last, Less& less) {
  T* base = data + first;
  std::size_t len = last - first;
  if (len < 2) return;
  for (std::size_t parent = (len - 2) / 2 + 1; parent-- > 0;) {
    adjust_heap(base, parent, len, T(base[parent]), less);
  }
  while (len > 1) {
    --len;
    T v = std::move(base[len]);
    base[len] = std::move(base[0]);
    adjust_heap(base, 0, len, std::move(v), less);
  }
}

template <class T, class Less>
const T& median_of_three(const T& a, const T& b, const T& c, Less& less) {
  if (less(a, b)) {
    if (less(b, c)) return b;
    if (less(a, c)) return c;
    return a;
  }
  if (less(a, c)) return a;
  if (less(b, c)) return c;
  return b;
}

template <class T, class Less>
void introsort_loop(T* data, std::size_t first, std::size_t last, std::size_t depth_limit,
                    Less& less) {
  while (last - first > kInsertionThreshold) {
    if (depth_limit == 0) {
      heap_sort(data, first, last, less);
      return;
    }
    --depth_limit;
    const T pivot =
        median_of_three(data[first], data[first + (last - first) / 2], data[last - 1], less);
    std::size_t i = first;
    std::size_t j = last;
    for (;;) {
      while (i < last && less(data[i], pivot)) ++i;
      --j;
      while (j > first && less(pivot, data[j])) --j;
      if (!(i < j)) break;
      std::swap(data[i], data[j]);
      ++i;
    }
    const std::size_t cut = i;
    introsort_loop(data, cut, last, depth_limit, less);
    last = cut;
  }
}

}  // namespace detail

// Sorts `items` in place by `less` in the title's order.
template <class T, class Less>
void stl_sort(std::span<T> items, Less less) {
  const std::size_t n = items.size();
  if (n < 2) return;
  T* data = items.data();
  std::size_t depth_limit = 0;
  for (std::size_t k = n; k > 1; k >>= 1) depth_limit += 2;
  detail::introsort_loop(data, 0, n, depth_limit, less);
  if (n > kInsertionThreshold) {
    detail::insertion_sort(data, 0, kInsertionThreshold, less);
    for (std::size_t k = kInsertionThreshold; k < n; ++k) {
      detail::insert_down(data, 0, k, T(data[k]), less);
    }
  } else {
    detail::insertion_sort(data, 0, n, less);
  }
}

template <class T, class Less>
void stl_sort(std::vector<T>& items, Less less) {
  stl_sort(std::span<T>(items), std::move(less));
}

}  // namespace kvq_formats::stl_sort
