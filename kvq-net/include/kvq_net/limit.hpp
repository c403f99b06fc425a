#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "kvq_platform/udp.hpp"

// Rate limits for what strangers can make a host do: token buckets on the
// session's nanosecond clock, one per source address (every port of an
// address shares it, since a forged source can take any port) and one over
// all sources.
namespace kvq_net::limit {

using kvq_platform::udp::SocketAddress;

// `per_second` tokens a second, at most `burst` saved up.
struct Rate {
  std::uint32_t per_second = 1;
  std::uint32_t burst = 1;
};

// Starts full. Integer nanoseconds, so the same clock readings give the same
// answers on every machine.
class TokenBucket {
 public:
  TokenBucket() = default;
  TokenBucket(Rate rate, std::int64_t now);
  // Takes one token when there is one.
  bool take(std::int64_t now);
  // Whether the bucket has refilled to its burst, i.e. holds no memory.
  bool full(std::int64_t now) const;

 private:
  std::int64_t cost_ns_ = 1'000'000'000;  // one token's refill time
  std::int64_t saved_ns_ = 0;             // refill time banked, at most burst × cost
  std::int64_t limit_ns_ = 1'000'000'000;
  std::int64_t last_ = 0;
};

// An event that strangers can repeat thousands of times a second, reported
// at its first time and then at most once an interval, with its count.
class CountedReport {
 public:
  // Counts one event; gives the events to report (this one included) when
  // a report is due, and then counts afresh.
  std::optional<std::uint64_t> note(std::int64_t now, std::int64_t interval_ns);

 private:
  std::uint64_t count_ = 0;          // events since the last report
  std::optional<std::int64_t> last_;  // when the last report was made
};

class SourceLimiter {
 public:
  // Sources tracked at once; further ones share one bucket until old ones
  // have refilled and are forgotten.
  static constexpr std::size_t kTrackedSources = 64;

  explicit SourceLimiter(Rate per_source, std::optional<Rate> overall = std::nullopt);
  // One token from the source's bucket and, when `overall` is set and the
  // limiter has an overall rate, one from the bucket over all sources; false
  // when either is empty.
  bool allow(const SocketAddress& from, std::int64_t now, bool overall = true);
  std::uint64_t refused() const noexcept { return refused_; }

 private:
  TokenBucket& bucket_of(const SocketAddress& from, std::int64_t now);

  Rate per_source_;
  std::optional<TokenBucket> overall_;
  TokenBucket shared_;  // for sources beyond the tracked ones
  std::map<SocketAddress, TokenBucket> sources_;
  std::uint64_t refused_ = 0;
};

}  // namespace kvq_net::limit
