#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

// Two simulated machines' state hashes, tick by tick: the first tick at which
// they part. A divergence no message reports (none carries a hash) shows here.
namespace kvq_testkit::net {

class DesyncWatch {
 public:
  // The hash of `peer` (0 or 1) after `tick`; a later record of the same tick replaces it.
  void record(std::size_t peer, std::uint64_t tick, std::uint64_t hash) { hashes_.at(peer)[tick] = hash; }

  // The first tick both peers recorded whose hashes differ.
  std::optional<std::uint64_t> first_divergence() const {
    for (const auto& [tick, hash] : hashes_[0]) {
      const auto it = hashes_[1].find(tick);
      if (it != hashes_[1].end() && it->second != hash) return tick;
    }
    return std::nullopt;
  }

  // Ticks both peers recorded.
  std::size_t compared() const {
    std::size_t n = 0;
    for (const auto& entry : hashes_[0]) n += hashes_[1].count(entry.first);
    return n;
  }

 private:
  std::array<std::map<std::uint64_t, std::uint64_t>, 2> hashes_;
};

}  // namespace kvq_testkit::net
