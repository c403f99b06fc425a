// An option message 0xBC as a peer sends it: split, then every record offered
// in the receiving order, then every query. The header bytes, which the split
// skips, choose the number of players and whether a race has started.
#include "kvq_fuzz.hpp"
#include "kvq_net/options.hpp"

namespace {

namespace o = kvq_net::options;

void run(std::span<const std::uint8_t> in) {
  const auto records = o::split_option_message(in);
  const std::uint32_t players = in.size() > 1 ? in[1] % 10u : 2u;
  const bool racing = in.size() > 2 ? (in[2] & 1) == 0 : true;
  o::OptionStore store;
  o::PlayerCarChoice cars;
  for (const auto& r : records) {
    if (r.empty()) __builtin_trap();
    // A record split from a message comes back alone from its own message.
    const auto alone = o::split_option_message(o::encode_option_message(r));
    if (alone.size() != 1 || alone[0] != r) __builtin_trap();
    if (racing && (o::apply_text_option(store, r, players) || o::apply_band_option(store, r, players))) continue;
    if (o::apply_player_car_record(cars, r)) continue;
    o::apply_option_record(store, r);
  }
  if (store.car_names.size() + store.car_options.size() > 2 * o::kMaxCarIndex) __builtin_trap();
  for (const auto& id : o::option_ids()) kvq_fuzz::keep(o::state_option_int(store, id.id));
  for (const auto& [car, map] : store.car_options) {
    for (const auto& [id, words] : map) {
      kvq_fuzz::keep(o::option_int(map, id));
      kvq_fuzz::keep(o::option_int_list(map, id));
    }
    kvq_fuzz::keep(o::option_part_ids(map));
    kvq_fuzz::keep(o::option_car_setup(map));
  }
  for (const auto& [id, words] : store.general) kvq_fuzz::keep(o::option_int_list(store.general, id));
  kvq_fuzz::keep(o::drop_superseded_records(records));
  kvq_fuzz::keep(store);
  kvq_fuzz::keep(cars);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
