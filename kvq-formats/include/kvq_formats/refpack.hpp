#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq_formats/bytes.hpp"

// RefPack, the title's LZ77-style compression.
namespace kvq_formats::refpack {

struct RefPackHeader {
  std::uint8_t flags = 0;
  bool has_compressed_size = false;
  // The stored compressed size, or the buffer's length (cut to 32 bits) when
  // the header has none. It does not limit decoding.
  std::uint32_t compressed_size = 0;
  std::uint64_t header_len = 0;
  std::uint32_t decompressed_size = 0;
};

// Most output bytes a stream can produce per stream byte (a 4-byte command
// copies up to 1028); a declared size never reserves more than this times
// the stream's length.
inline constexpr std::size_t kRefPackMaxExpansion = 260;

Result<RefPackHeader> read_refpack_header(std::span<const std::uint8_t> data);

// A byte vector whose growth leaves the new bytes uninitialised instead of
// zero-filling them: the decoder writes every byte it keeps, and zero-filling
// a large output costs as much as decoding it.
template <class T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}  // NOLINT: rebinding
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <class U>
  friend bool operator==(const UninitAllocator&, const UninitAllocator<U>&) noexcept {
    return true;
  }
};
using RefPackBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// The decompressed bytes, exactly the declared size, or the stream's fault.
Result<RefPackBytes> refpack_decompress(std::span<const std::uint8_t> data);

// The same into `out`, whose storage is reused: a loader that unpacks many
// streams keeps one buffer and sees no allocation once it is large enough.
// On success `out` holds exactly the decompressed bytes; on a fault its
// contents are unspecified.
Result<void> refpack_decompress_into(std::span<const std::uint8_t> data, RefPackBytes& out);

}  // namespace kvq_formats::refpack
