#pragma once

// Parallel build workers: a list of items mapped to results on scoped
// worker threads, the results in item order.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"

namespace kvq_renderer::gpu::kit {

// The most workers a build uses.
inline constexpr std::size_t kMaxBuildWorkers = 8;

// Workers for a texture batch: the processor count (0 counts as 1), at most
// the item count, at most kMaxBuildWorkers.
std::size_t texture_workers(std::size_t processors, std::size_t items);

namespace detail {
std::string exception_text(std::exception_ptr error);
}

// Maps `items` through `op` on ceil(n / workers)-item chunks, one thread a
// chunk; fewer than 2 workers run everything on the calling thread. A worker
// that ended by an exception (a Panic included) makes this panic with
// "build worker: <its message>" once every worker has finished.
template <class Item, class Op>
auto run_build_workers(std::span<const Item> items, std::size_t workers, Op&& op)
    -> std::vector<std::invoke_result_t<Op&, const Item&>> {
  using R = std::invoke_result_t<Op&, const Item&>;
  std::vector<R> out;
  out.reserve(items.size());
  if (workers < 2 || items.empty()) {
    for (const auto& item : items) out.push_back(op(item));
    return out;
  }
  const std::size_t chunk = (items.size() + workers - 1) / workers;
  struct Outcome {
    std::vector<R> results;
    std::exception_ptr error;
  };
  std::vector<Outcome> outcomes((items.size() + chunk - 1) / chunk);
  {
    std::vector<std::jthread> threads;
    threads.reserve(outcomes.size());
    for (std::size_t c = 0; c < outcomes.size(); ++c) {
      const auto part = items.subspan(c * chunk, std::min(chunk, items.size() - c * chunk));
      auto& outcome = outcomes[c];
      threads.emplace_back([part, &outcome, &op] {
        kvq_base::set_current_thread_name("build worker");
        try {
          outcome.results.reserve(part.size());
          for (const auto& item : part) outcome.results.push_back(op(item));
        } catch (...) {
          outcome.error = std::current_exception();
        }
      });
    }
  }  // the scope ends once every worker has finished
  for (auto& outcome : outcomes) {
    if (outcome.error) kvq_base::panic("build worker: " + detail::exception_text(outcome.error));
  }
  for (auto& outcome : outcomes) {
    for (auto& r : outcome.results) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace kvq_renderer::gpu::kit
