#include "kvq_game/career/texts.hpp"

#include <cstdlib>

#include "kvq_net/host.hpp"
#include "kvq_ui/layout/binding_text.hpp"

namespace kvq_game::career::texts {
namespace {

constexpr std::string_view kCapText = "59:59.99";

}  // namespace

// Below the cap the digits are the room's race-time text (both fit 32 bits).
std::string format_ticks_time(std::uint64_t ticks) {
  if (ticks >= kTicksTimeCap) return std::string(kCapText);
  return kvq_net::host::race_time_text(static_cast<std::int32_t>(ticks));
}

std::string format_signed_ticks_time(std::int32_t difference, bool with_sign) {
  std::string out;
  if (with_sign) out.push_back(difference < 0 ? '-' : '+');
  // INT32_MIN's magnitude is 2^31: widen before negating.
  const std::int64_t d = difference;
  const auto magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
  out += format_ticks_time(magnitude);
  return out;
}

KeyLabel key_display_text(std::int32_t code, const kvq_formats::fe_strings::FeStringTables& tables) {
  auto event = kvq_game::layout::binding_text::key_to_text_event(code, tables);
  return {std::move(event.text), event.has_arrow, event.arrow};
}

}  // namespace kvq_game::career::texts
