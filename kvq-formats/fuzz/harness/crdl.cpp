// A CRDl engine-sound table.
#include "kvq_formats/crdl.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) { kvq_fuzz::keep(kvq_formats::crdl::parse_crdl(in)); }
}  // namespace

// Eight entries of 1 KiB each can come from one 360-byte file.
const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
