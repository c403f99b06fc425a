#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The shared fuzz driver: each harness defines `kvq_fuzz_harness`, the
// driver (driver.cpp) runs it on AFL++'s inputs or on the files named on the
// command line. A folder's harnesses share one program, each compiled inside
// a namespace of its own (kvq_fuzz_unit_<name>, which declares its
// `kvq_fuzz_harness`), and the program's table (written by
// cmake/kvq_fuzz.cmake) lists them. See ../README.md.
namespace kvq_fuzz {

// Every run may hold this many live heap bytes beyond its input's multiple.
inline constexpr std::size_t kAllocAllowance = std::size_t{1} << 20;
// Longer inputs are cut to this length, so no single run grows without end.
inline constexpr std::size_t kMaxInput = std::size_t{1} << 20;

struct Harness {
  // A run fails once the live heap bytes it added pass
  // alloc_multiple × input length + kAllocAllowance.
  std::size_t alloc_multiple = 64;
  // Reads one input. It may not throw, crash or allocate past the bound;
  // faults of the input are expected and ignored.
  void (*run)(std::span<const std::uint8_t> input) = nullptr;
};

// Keeps a decoded value alive in the optimiser's eyes, so a harness that only
// decodes is not reduced to nothing.
template <class T>
inline void keep(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

struct NamedHarness {
  const char* name;
  const Harness* harness;
};

}  // namespace kvq_fuzz

// The program's table: the driver runs the harness its program is called by
// (fuzz_<name>, a link to the program), or the only one.
extern const kvq_fuzz::NamedHarness kvq_fuzz_harnesses[];
extern const std::size_t kvq_fuzz_harness_count;
