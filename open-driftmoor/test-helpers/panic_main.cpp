// A guarded start whose main run panics on the main thread, for the
// exit-code test.
#include "kvq_base/panic.hpp"
#include "open_driftmoor/guard.hpp"
#include "open_driftmoor/main.hpp"

int main(int argc, char** argv) {
  return open_driftmoor::main::process_entry(
      argc, argv, []() -> std::expected<void, kvq_base::Error> {
        open_driftmoor::guard::guard_begin();
        kvq_base::panic("the test helper's main run gave up");
      });
}
