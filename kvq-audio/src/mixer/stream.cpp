/*
 * Plays queued 16-bit samples into a stereo mix through a ring with a writing and a reading side.
 * push_stream_block fills the ring, while mix_stream_chunk and skip_stream_chunk drain it through
 * a Puller; the write and read counters only grow, and each is stored by one side alone. Between
 * chunks the Stream keeps four frames of history and a 16-bit fraction, which the 16.16 step of
 * stream_step moves along. stream_fade_tick sets the volume that the next mix uses, and
 * stream_drained tells when a finished queue holds no whole frame.
 */
#include "kvq_audio/mixer/stream.hpp"

#include <cmath>

#include "kvq_audio/mixer/interpolate.hpp"
#include "kvq_base/log.hpp"

namespace kvq_audio::mixer::stream {

KVQ_LOG_TARGET("kvq_audio::mixer::stream");

std::shared_ptr<StreamQueue> new_stream_queue(std::uint32_t rate, std::uint16_t channels) {
  auto q = std::make_shared<StreamQueue>();
  q->samples = std::make_unique<std::int16_t[]>(kQueueCapacity);
  q->rate = rate;
  q->channels = channels;
  return q;
}

void push_stream_block(StreamQueue& q, std::span<const std::int16_t> samples) {
  // The write count belongs to this side, so a relaxed load is enough. The acquire on the read
  // count pairs with the release store that ends a mix or a skip, so a slot counted as free has
  // already been read.
  const std::uint64_t w = q.write.load(std::memory_order_relaxed);
  const std::uint64_t r = q.read.load(std::memory_order_acquire);
  const std::uint64_t used = w - r;
  const std::uint64_t free = used >= q.capacity ? 0 : q.capacity - used;
  // What doesn't fit is cut from the end of the block: with 1000 slots free, a block of 1200 loses
  // its last 200.
  const std::uint64_t n = std::min<std::uint64_t>(free, samples.size());
  for (std::uint64_t i = 0; i < n; ++i) q.samples[(w + i) & q.mask] = samples[i];
  q.write.store(w + n, std::memory_order_release);
  if (n < samples.size()) KVQ_WARN("music stream queue full", field("dropped", samples.size() - n));
}

std::uint32_t stream_step(std::uint32_t source_rate, std::uint32_t mix_rate) noexcept {
  const double mix = mix_rate == 0 ? 1.0 : static_cast<double>(mix_rate);
  // Counts source frames per output frame in 16.16: 22050 into 44100 gives 8 * 4096 = 32768, half
  // a frame. The cap 0x40000 is four frames.
  const auto ratio = static_cast<float>(static_cast<double>(source_rate) * 16.0 / mix);
  const double step = std::trunc(static_cast<double>(ratio) * 4096.0);
  if (!(step > 0.0)) return 0;
  if (step >= 262144.0) return 0x40000;
  return static_cast<std::uint32_t>(step);
}

bool stream_fade_tick(Stream& s) noexcept {
  bool ended = false;
  if (s.fading) {
    if (s.fade_step != 0) {
      s.fade_level = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.fade_level) +
                                               static_cast<std::uint32_t>(s.fade_step));
    }
    if ((s.fade_step >= 0 && s.fade_level >= s.fade_target) ||
        (s.fade_step < 0 && s.fade_level <= s.fade_target)) {
      s.fade_level = s.fade_target;
      s.fade_step = 0;
    }
    // The end needs a level below 0, so a fade whose target is 0 leaves the stream running in
    // silence.
    if (s.fade_level < 0) ended = true;
    const std::int32_t upper = s.fade_level >> 16;
    s.volume = static_cast<float>(std::max(upper, 0)) / 127.0f;
    if (s.fade_step == 0) s.fading = false;
  }
  return ended;
}

bool stream_drained(const Stream& s) noexcept {
  const StreamQueue& q = *s.queue;
  // The flag is read before the write count: once a release store of it is seen, the samples
  // pushed ahead of that store are counted too.
  if (!q.finished.load(std::memory_order_acquire)) return false;
  const std::uint64_t w = q.write.load(std::memory_order_acquire);
  const std::uint64_t r = q.read.load(std::memory_order_relaxed);
  return w - r < q.channel_count();
}

namespace {

struct Puller {
  const StreamQueue& q;
  std::uint64_t read;
  std::uint64_t write;
  std::uint16_t channels;

  // One frame as (left, right), or zeros without advancing.
  void pull(float& left, float& right) noexcept {
    if (write - read < channels) {
      left = right = 0.0f;
      return;
    }
    left = q.samples[read & q.mask];
    right = channels >= 2 ? q.samples[(read + 1) & q.mask] : left;
    read += channels;
  }
};

void shift_in(std::array<float, 4>& h, float v) noexcept {
  h[0] = h[1];
  h[1] = h[2];
  h[2] = h[3];
  h[3] = v;
}

// A stream's first chunk fills the three history frames ahead of the first.
void prime_history(Stream& s, Puller& p) noexcept {
  if (s.started) return;
  s.started = true;
  // Slot 0 stays as it was, so the stream's first frame lands in slot 1, the one playback stands
  // on at fraction 0. An empty queue primes zeros.
  for (std::size_t k = 1; k < 4; ++k) p.pull(s.history_left[k], s.history_right[k]);
}

// Pulls `frames` frames into the history, oldest out.
void advance_history(Stream& s, Puller& p, std::uint64_t frames) noexcept {
  for (; frames > 0; --frames) {
    float nl = 0.0f;
    float nr = 0.0f;
    p.pull(nl, nr);
    shift_in(s.history_left, nl);
    shift_in(s.history_right, nr);
  }
}

}  // namespace

void mix_stream_chunk(Stream& s, std::span<StereoFrame> out, std::uint32_t mix_rate,
                      std::uint8_t interpolation) noexcept {
  StreamQueue& q = *s.queue;
  Puller p{q, q.read.load(std::memory_order_relaxed), q.write.load(std::memory_order_acquire),
           q.channel_count()};
  const std::uint32_t step = stream_step(q.rate, mix_rate);
  prime_history(s, p);
  const double gl = static_cast<double>(s.volume * s.gain_left);
  const double gr = static_cast<double>(s.volume * s.gain_right);
  std::uint32_t frac = s.fraction;
  for (StereoFrame& f : out) {
    const auto& hl = s.history_left;
    const auto& hr = s.history_right;
    const float l = interpolate(interpolation, hl[0], hl[1], hl[2], hl[3], frac);
    const float r = interpolate(interpolation, hr[0], hr[1], hr[2], hr[3], frac);
    f.left = static_cast<float>(static_cast<double>(f.left) + gl * static_cast<double>(l));
    f.right = static_cast<float>(static_cast<double>(f.right) + gr * static_cast<double>(r));
    frac += step;
    advance_history(s, p, frac >> 16);
    frac &= 0xFFFFu;
  }
  s.fraction = static_cast<std::uint16_t>(frac);
  q.read.store(p.read, std::memory_order_release);
}

void skip_stream_chunk(Stream& s, std::size_t frames, std::uint32_t mix_rate) noexcept {
  StreamQueue& q = *s.queue;
  Puller p{q, q.read.load(std::memory_order_relaxed), q.write.load(std::memory_order_acquire),
           q.channel_count()};
  prime_history(s, p);
  // The frames the chunk's steps carry over, pulled as the mix pulls them.
  const std::uint64_t moved = s.fraction + static_cast<std::uint64_t>(stream_step(q.rate, mix_rate)) * frames;
  advance_history(s, p, moved >> 16);
  s.fraction = static_cast<std::uint16_t>(moved & 0xFFFFu);
  q.read.store(p.read, std::memory_order_release);
}

}  // namespace kvq_audio::mixer::stream
