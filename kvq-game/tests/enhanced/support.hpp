/*
 * Registers a sink with the logger for as long as the object lives and keeps the lines it
 * receives, so that a test can search them. Writing and reading share one mutex.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"

namespace kvq_game_test {

// Collects the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { kvq_base::log::add_sink(sink_); }
  ~LogCapture() { kvq_base::log::remove_sink(sink_); }
  // A copy would share the sink, and whichever object died first would unregister it for both.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }
  // Counts lines, not occurrences: a line holding the text twice adds 1.
  std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  struct Sink : kvq_base::log::Sink {
    void write(std::string_view line) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace kvq_game_test
