#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Stereo frames of the mix, and the fixed-capacity queue that carries them
// from the block mix to the device resampler without growing.
namespace kvq_audio::mixer {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
  friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

// A ring of frames whose storage is made once; push_back refuses when full.
class FrameFifo {
 public:
  FrameFifo() = default;
  explicit FrameFifo(std::size_t capacity)
      : data_(std::make_unique<StereoFrame[]>(capacity)), capacity_(capacity) {}

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool push_back(StereoFrame f) noexcept {
    if (size_ == capacity_) return false;
    data_[(head_ + size_) % capacity_] = f;
    ++size_;
    return true;
  }
  void pop_front() noexcept {
    if (size_ == 0) return;
    head_ = (head_ + 1) % capacity_;
    --size_;
  }
  // The i-th oldest frame (i < size()).
  const StereoFrame& operator[](std::size_t i) const noexcept {
    return data_[(head_ + i) % capacity_];
  }
  void clear() noexcept {
    head_ = 0;
    size_ = 0;
  }

 private:
  std::unique_ptr<StereoFrame[]> data_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kvq_audio::mixer
