/*
 * Drives an application through one handler: run() pumps the event source, drains its queue, hands
 * out redraws, announces the wait and then sleeps until more arrives. The handler steers through
 * ActiveLoop, whose exit flag is tested between these stages. Windows created through it are held
 * weakly, so the loop finds their redraw requests without keeping them alive. The scripted source
 * feeds the same cycle from a list.
 */
#include "kvq_platform/window.hpp"

#include <algorithm>

namespace kvq_platform::window {

void ActiveLoop::exit_with_error(kvq_base::Error error) {
  // The first error wins; a later call cannot replace it.
  if (!error_) error_ = std::move(error);
  exiting_ = true;
}

std::expected<std::shared_ptr<Window>, std::string> ActiveLoop::create_window(const WindowAttributes& attributes) {
  auto window = source_->create_window(attributes);
  if (window) windows_.push_back(*window);
  return window;
}

EventLoop EventLoop::with_source(std::unique_ptr<EventSource> source) { return EventLoop(std::move(source)); }

EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

std::expected<void, kvq_base::Error> EventLoop::run(const Handler& handler) {
  ActiveLoop active(*source_);
  handler(active, AppEvent{Resumed{}});
  for (;;) {
    source_->pump();
    handler(active, AppEvent{NewIteration{}});
    while (!active.exiting()) {
      auto event = source_->poll();
      if (!event) break;
      handler(active, *event);
    }
    // One redraw per window and iteration, however often it was asked for.
    bool redraw_pending = false;
    std::erase_if(active.windows_, [](const std::weak_ptr<Window>& w) { return w.expired(); });
    // Walked by index with the size read afresh, because the handler may create a window here and
    // the growing vector would invalidate iterators.
    for (std::size_t i = 0; i < active.windows_.size() && !active.exiting(); ++i) {
      auto window = active.windows_[i].lock();
      if (!window || !window->take_redraw_request()) continue;
      handler(active, AppEvent{WindowEvent{window->id(), ev::RedrawRequested{}}});
    }
    handler(active, AppEvent{AboutToWait{}});
    if (!active.exiting()) {
      for (const auto& w : active.windows_) {
        if (auto window = w.lock(); window && window->redraw_pending()) redraw_pending = true;
      }
      // A request made since the redraw stage skips the wait, so an animating window is not held
      // up by the 50 ms.
      if (!redraw_pending && !source_->wait(std::chrono::milliseconds(50))) active.exit();
    }
    if (active.exiting()) {
      handler(active, AppEvent{LoopExiting{}});
      if (active.error_) return std::unexpected(std::move(*active.error_));
      return {};
    }
  }
}

std::optional<AppEvent> ScriptedEventSource::poll() {
  if (next >= script.size()) return std::nullopt;
  // Ends the drain for this iteration only; pump() resets the count.
  if (per_iteration != 0 && handed_this_iteration_ >= per_iteration) return std::nullopt;
  ++handed_this_iteration_;
  return script[next++];
}

std::expected<std::shared_ptr<Window>, std::string> ScriptedEventSource::create_window(
    const WindowAttributes& attributes) {
  if (create_error) return std::unexpected(*std::exchange(create_error, std::nullopt));
  auto window = std::make_shared<FakeWindow>(static_cast<WindowId>(windows.size() + 1), attributes.inner_size);
  window->attributes = attributes;
  windows.push_back(window);
  return window;
}

}  // namespace kvq_platform::window
