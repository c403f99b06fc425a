// Peer-driven input of one host exchange: each operation byte admits,
// starts, lets go, stores an entry, steps the clock, returns or drops a
// player, or folds a pad word; the bytes after it are its arguments.
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_net/exchange.hpp"

namespace {

namespace ex = kvq_net::exchange;

// Bounds the work of one input.
constexpr std::size_t kMaxOperations = 2048;

struct Reader {
  std::span<const std::uint8_t> in;
  std::size_t at = 0;
  bool more() const { return at < in.size(); }
  std::uint8_t u8() { return at < in.size() ? in[at++] : 0; }
  std::int32_t slot() { return static_cast<std::int8_t>(u8()); }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return v;
  }
};

void run(std::span<const std::uint8_t> in) {
  static ex::ExchangeState state;
  static ex::InputFold fold;
  state = ex::ExchangeState{};
  fold = ex::InputFold{};
  std::vector<ex::ExchangeEvent> events;
  std::vector<std::int32_t> slots;
  std::uint32_t now = 3600000;
  std::uint8_t gate_bits = 0xFF;
  std::uint32_t asked = 0;
  const auto gate = [&](std::uint8_t) { return ((gate_bits >> (asked++ & 7)) & 1) != 0; };

  Reader r{in};
  for (std::size_t n = 0; r.more() && n < kMaxOperations; ++n) {
    switch (r.u8() % 9) {
      case 0: ex::exchange_admit(state, r.slot()); break;
      case 1: {
        const auto p = r.slot();
        ex::exchange_start(state, p, now, (r.u8() & 1) != 0);
        break;
      }
      case 2: ex::exchange_go(state, now); break;
      case 3: {
        const auto p = r.slot();
        const std::uint8_t e[3] = {r.u8(), r.u8(), r.u8()};
        ex::store_exchange_entry(state, p, e);
        break;
      }
      case 4: {  // a small step of the clock
        now += r.u8();
        gate_bits = r.u8();
        slots.clear();
        for (std::int32_t s = 0; s < 8; ++s) {
          if ((state.active >> s) & 1) slots.push_back(s);
        }
        ex::step_exchange(state, now, slots, gate, events);
        break;
      }
      case 5: {  // a jump, with the slot list from the input
        now += r.u32();
        slots.clear();
        const std::uint8_t count = r.u8() % 10;
        for (std::uint8_t i = 0; i < count; ++i) slots.push_back(r.slot());
        ex::step_exchange(state, now, slots, gate, events);
        break;
      }
      case 6: ex::exchange_return(state, r.slot()); break;
      case 7: ex::exchange_drop(state, r.slot()); break;
      case 8: {
        const ex::PadWord w{r.u32()};
        fold.marker_request = (w.bits & 0x100) != 0 || fold.marker_request;
        const auto own = r.u8();
        if (auto e = ex::exchange_put_input(fold, w, own, now)) ex::store_exchange_entry(state, own & 7, *e);
        break;
      }
    }
    if (events.size() > ex::max_step_events(slots.size())) __builtin_trap();
    for (const auto& e : events) {
      if (const auto* f = std::get_if<ex::Frame>(&e); f && f->slot >= ex::kSlots) __builtin_trap();
      if (const auto* b = std::get_if<ex::Behind>(&e); b && b->slot >= ex::kSlots) __builtin_trap();
    }
    if (fold.pending.count > ex::PendingCodes::kCapacity) __builtin_trap();
  }
  kvq_fuzz::keep(state);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
