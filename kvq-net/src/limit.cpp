/*
 * Limits how often sources may act, using buckets of saved time. SourceLimiter gives a source its
 * own TokenBucket and can add an overall one; CountedReport thins out repeated reports.
 */
#include "kvq_net/limit.hpp"

#include <algorithm>
#include <utility>

namespace kvq_net::limit {

// Rate 10 with burst 5 costs 100 ms per take and saves up to 500 ms. Zeros count as 1. The members
// must stay declared in this order, since later ones use earlier ones.
TokenBucket::TokenBucket(Rate rate, std::int64_t now)
    : cost_ns_(1'000'000'000 / std::max<std::uint32_t>(rate.per_second, 1)),
      saved_ns_(cost_ns_ * std::max<std::uint32_t>(rate.burst, 1)),
      limit_ns_(saved_ns_),
      last_(now) {}

bool TokenBucket::take(std::int64_t now) {
  // A clock that went backwards refills nothing.
  if (now > last_) {
    // Capping the elapsed time first keeps the sum from overflowing after a long pause.
    saved_ns_ = std::min(limit_ns_, saved_ns_ + std::min(now - last_, limit_ns_));
    last_ = now;
  }
  if (saved_ns_ < cost_ns_) return false;
  saved_ns_ -= cost_ns_;
  return true;
}

bool TokenBucket::full(std::int64_t now) const { return saved_ns_ + std::max<std::int64_t>(now - last_, 0) >= limit_ns_; }

std::optional<std::uint64_t> CountedReport::note(std::int64_t now, std::int64_t interval_ns) {
  ++count_;
  if (last_ && now - *last_ < interval_ns) return std::nullopt;
  last_ = now;
  // The count includes this call and those held back since the last report.
  return std::exchange(count_, 0);
}

// Buckets start full, and refilling is capped, so the clock's origin does not matter.
SourceLimiter::SourceLimiter(Rate per_source, std::optional<Rate> overall) : per_source_(per_source), shared_(per_source, 0) {
  if (overall) overall_.emplace(*overall, 0);
}

TokenBucket& SourceLimiter::bucket_of(const SocketAddress& from, std::int64_t now) {
  SocketAddress key = from;
  // Without port and flow label, one host's ports share a bucket.
  key.port = 0;
  key.flowinfo = 0;
  if (auto it = sources_.find(key); it != sources_.end()) return it->second;
  if (sources_.size() >= kTrackedSources) {
    // A full bucket remembers nothing: forgetting it changes no answer.
    std::erase_if(sources_, [&](const auto& entry) { return entry.second.full(now); });
    if (sources_.size() >= kTrackedSources) return shared_;
  }
  return sources_.emplace(key, TokenBucket(per_source_, now)).first->second;
}

bool SourceLimiter::allow(const SocketAddress& from, std::int64_t now, bool overall) {
  // The overall bucket is charged only after the source's own bucket agrees.
  const bool ok = bucket_of(from, now).take(now) && (!overall || !overall_ || overall_->take(now));
  if (!ok) ++refused_;
  return ok;
}

}  // namespace kvq_net::limit
