/*
 * Registers a sink with the logger for the object's lifetime and stores each line it is given.
 * Queries work on a copy taken under the sink's mutex, so logging may continue meanwhile.
 */
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_base/log.hpp"

namespace kvq_testkit {

// Collects the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() { kvq_base::log::add_sink(sink_); }
  ~LogCapture() { kvq_base::log::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }
  // Lines holding the text.
  std::size_t count(std::string_view text) const { return count({text}); }
  // Lines holding every one of the pieces.
  std::size_t count(std::initializer_list<std::string_view> pieces) const {
    std::size_t n = 0;
    for (const auto& line : lines()) {
      bool all = true;
      // A line counts once however often a piece occurs; an empty list matches every line.
      for (auto p : pieces) all = all && line.find(p) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }

 private:
  struct Sink : kvq_base::log::Sink {
    void write(std::string_view line) override {
      std::lock_guard lock(mutex);
      // Copies the characters, since the view may not outlast the call.
      lines.emplace_back(line);
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  // Initialised before the constructor body runs, so add_sink gets a live sink.
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

}  // namespace kvq_testkit
