#include "kvq_base/panic.hpp"

namespace kvq_base {

void panic(std::string_view message, std::source_location location) {
  throw Panic(std::string(message), location);
}

}  // namespace kvq_base
