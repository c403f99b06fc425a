// An archive read the three ways the race sounds read theirs: as an engine
// sound set (its CRDl layer files), as the AI engine banks and as track.viv
// with its numbered ambience banks.
#include <cstdint>
#include <span>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/ambience.hpp"
#include "kvq_audio/engine.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/bigf.hpp"
#include "kvq_fuzz.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("off"));
  kvq_fuzz::keep(kvq_audio::engine::engine_layers_from_archive(in, "car"));
  kvq_fuzz::keep(kvq_audio::ai_engine::load_ai_car_engine(in, "vxalden.bnk"));
  const auto dir = kvq_formats::bigf::parse_bigf(in);
  if (!dir) return;
  kvq_audio::mixer::patch::BankIndex banks;
  for (const auto& e : dir->entries) {
    if (const auto id = kvq_audio::ambience::ambience_bank_id(e.name)) {
      banks.emplace(*id, kvq_audio::mixer::patch::BankRange{e.offset, e.size});
    }
  }
  kvq_audio::mixer::patch::AmbiencePatchCache cache;
  for (const auto& [id, range] : banks) {
    kvq_fuzz::keep(kvq_audio::mixer::patch::load_ambience_patch(cache, id, banks, in));
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
