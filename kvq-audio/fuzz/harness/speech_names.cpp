// The speech archive's oneshots.txt: any bytes, quoted names.
#include <cstdint>
#include <span>

#include "kvq_audio/speech.hpp"
#include "kvq_fuzz.hpp"

namespace {

void run(std::span<const std::uint8_t> in) { kvq_fuzz::keep(kvq_audio::speech::parse_oneshots(in).size()); }

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
