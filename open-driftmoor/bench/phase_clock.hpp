/*
 * Adds up the time between the two edges of each phase and turns the sums into benchmark counters.
 * The constructor first measures the mean cost of a pair of clock reads, which report() takes off
 * each average. There is a single start time, so phases must follow one another and can't nest.
 * The app is held by reference and must outlive the observer.
 */
#pragma once

// Per-phase times of the race tick through the phase observer, even and odd
// ticks apart, less the cost of two back-to-back clock reads (clock_ns).

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "open_driftmoor/app/services/phase_observer.hpp"
#include "open_driftmoor/app/simulate/phase.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::bench {

namespace sim = app::simulate;
namespace sv = app::services;
using app::state::AppState;

class PhaseClock final : public sv::PhaseObserver {
 public:
  explicit PhaseClock(const AppState& app) : app_(app) {
    constexpr int kReads = 10000;
    double total = 0;
    for (int i = 0; i < kReads; ++i) {
      const auto a = std::chrono::steady_clock::now();
      const auto b = std::chrono::steady_clock::now();
      total += std::chrono::duration<double, std::nano>(b - a).count();
    }
    clock_ns_ = total / kReads;
  }
  void phase(sim::Phase phase, sv::PhaseEdge edge) override {
    const auto now = std::chrono::steady_clock::now();
    if (edge == sv::PhaseEdge::start) {
      started_ = now;
      return;
    }
    // Phases count from 1 and the arrays from 0, so phase 1 goes to index 0. A phase of 0 would
    // wrap to a huge index.
    const auto i = static_cast<std::size_t>(phase) - 1;
    // The parity is read at the end edge, so a phase that changes race_tick is booked under the
    // new tick.
    const int odd = static_cast<int>(app_.race.race_tick & 1u);
    ns_[odd][i] += std::chrono::duration<double, std::nano>(now - started_).count();
    runs_[odd][i] += 1;
  }
  void report(benchmark::State& state) const {
    state.counters["clock_ns"] = clock_ns_;
    for (int odd = 0; odd < 2; ++odd) {
      for (std::size_t i = 0; i < sim::kPhaseCount; ++i) {
        // A phase that never ran in ticks of this parity gets no counter, which also avoids 0 / 0.
        if (runs_[odd][i] == 0) continue;
        const auto name = std::string(odd ? "odd_" : "even_") + std::to_string(i + 1) + "_" +
                          std::string(sim::phase_name(static_cast<sim::Phase>(i + 1))) + "_ns";
        state.counters[name] = ns_[odd][i] / static_cast<double>(runs_[odd][i]) - clock_ns_;
      }
    }
  }

 private:
  const AppState& app_;
  double clock_ns_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::array<std::array<double, sim::kPhaseCount>, 2> ns_{};
  std::array<std::array<std::uint64_t, sim::kPhaseCount>, 2> runs_{};
};

}  // namespace open_driftmoor::bench
