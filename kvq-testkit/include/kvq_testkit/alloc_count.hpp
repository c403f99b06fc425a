#pragma once

#include <cstdint>

// A program that links kvq_testkit_alloc_count has every plain operator new
// counted, so a test or benchmark can show that a path allocates nothing.
// Only the programs that ask for it link it: elsewhere the library's (or the
// sanitizer's) own operator new stays.
namespace kvq_testkit {

// Allocations made by the program so far.
std::uint64_t allocation_count() noexcept;
// Bytes those allocations asked for so far (never lessened by a delete).
std::uint64_t allocated_bytes() noexcept;

}  // namespace kvq_testkit
