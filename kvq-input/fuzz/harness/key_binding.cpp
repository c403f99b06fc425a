// A key binding value of fe.txt ("key, SC_LEFT").
#include <string_view>

#include "kvq_fuzz.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_input/keys.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_input::bindings;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto b = parse_key_binding(text);
  kvq_fuzz::keep(b);
  // Whatever was read is a plain key that the key-name table names.
  if (b && (b->kind != BindingKind::Key || b->index > 0xFF || b->device != 0)) __builtin_trap();
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4, run};
