/*
 * Limits a worker count by processors, items and a fixed maximum, and turns a caught exception
 * into text.
 */
#include "kvq_renderer/gpu/kit.hpp"

namespace kvq_renderer::gpu::kit {

// Zero processors count as one; zero items give zero workers.
std::size_t texture_workers(std::size_t processors, std::size_t items) {
  return std::min({std::max<std::size_t>(processors, 1), items, kMaxBuildWorkers});
}

namespace detail {

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace detail

}  // namespace kvq_renderer::gpu::kit
