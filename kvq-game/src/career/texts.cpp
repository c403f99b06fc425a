#include "kvq_game/career/texts.hpp"

#include <cstdlib>

#include "kvq_net/host.hpp"

namespace kvq_game::career::texts {
namespace {

constexpr std::string_view kCapText = "59:59.99";

// Latin-1 code point as UTF-8.
std::string latin1(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

std::string fe_text(const kvq_formats::fe_strings::FeStringTables& tables, std::uint32_t id) {
  const auto t = kvq_formats::fe_strings::fe_text_by_id(tables, id);
  return t ? std::string(*t) : std::string();
}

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
  KeyLabel label;
  switch (code) {
    case 32: label.text = fe_text(tables, 207); return label;
    case 0x4700: label.text = fe_text(tables, 201); return label;
    case 0x4900: label.text = fe_text(tables, 202); return label;
    case 0x5100: label.text = fe_text(tables, 203); return label;
    case 0x4F00: label.text = fe_text(tables, 204); return label;
    case 0x5200: label.text = fe_text(tables, 205); return label;
    case 0x5300: label.text = fe_text(tables, 206); return label;
    case 0x4800: label.arrow = true; label.direction = 0; return label;
    case 0x4D00: label.arrow = true; label.direction = 2; return label;
    case 0x5000: label.arrow = true; label.direction = 4; return label;
    case 0x4B00: label.arrow = true; label.direction = 6; return label;
    case 44: case 46: case 47: case 59: case 61: case 91: case 92: case 93: case 96:
    case 196: case 197: case 214:
      label.text = latin1(static_cast<std::uint32_t>(code));
      return label;
    case 228: case 229: case 246:
      label.text = latin1(static_cast<std::uint32_t>(code) - 32);
      return label;
    default: break;
  }
  if (code >= 'a' && code <= 'z') label.text = latin1(static_cast<std::uint32_t>(code) - 32);
  else if (code >= 'A' && code <= 'Z') label.text = latin1(static_cast<std::uint32_t>(code));
  return label;
}

}  // namespace kvq_game::career::texts
