/*
 * Turns a buffer size into text, so a fixed 256 reads "Fixed(256)".
 */
#include <string>

#include "kvq_platform/audio.hpp"

namespace kvq_platform::audio {

std::string buffer_size_text(const BufferSize& size) {
  if (!size.fixed) return "Default";
  return "Fixed(" + std::to_string(*size.fixed) + ")";
}

}  // namespace kvq_platform::audio
