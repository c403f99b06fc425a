#pragma once

#include <algorithm>
#include <vector>

namespace kvq_renderer {

// Puts `value` in the table at the last freed id (taking it off the free
// list) or at a new id at the table's end, and answers the id. The front and
// the core both hand out ids this way, so they agree on every id.
template <class Id, class T, class V>
Id take_slot(std::vector<T>& table, std::vector<Id>& free_ids, V&& value) {
  if (!free_ids.empty()) {
    const Id id = free_ids.back();
    free_ids.pop_back();
    table[id] = static_cast<V&&>(value);
    return id;
  }
  table.push_back(static_cast<V&&>(value));
  return static_cast<Id>(table.size() - 1);
}

// True when the id waits in either list of freed ids (freed before the next
// committed frees, or after): a second free of it must be refused.
template <class Id>
bool freed_already(const std::vector<Id>& released, const std::vector<Id>& free_ids, Id id) {
  return std::ranges::find(released, id) != released.end() || std::ranges::find(free_ids, id) != free_ids.end();
}

}  // namespace kvq_renderer
