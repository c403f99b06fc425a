/*
 * Reads and writes the JSON text of an olresim1 package. read_resim_setup parses the bytes through
 * DepthLimitedSax into a JSON tree, then checks the members one after another and returns the
 * message of the first that fails. Members it does not know are ignored. write_resim_package
 * produces the same layout by plain string appending and leaves out optional members that hold
 * their empty value.
 */
#include "kvq_replay/resim/package.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kvq_game::resim::package {
namespace {

using nlohmann::json;

// The library's tree builder with a nesting limit in front of it: a start
// past the limit ends the parse before anything of it is built, so no
// package can exhaust the stack or memory through depth.
class DepthLimitedSax {
 public:
  // The builder fills root through a reference, so root must outlive this object. Parse errors are
  // kept as text in error_ instead of being thrown.
  explicit DepthLimitedSax(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  // Most events are passed straight to the builder, and a false from any of them makes the parser
  // stop.
  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() {
    // Leaving a container gives its level back, so depth_ counts the containers open at the moment
    // and not all those seen: [[],[]] reaches a depth of 2, not 3.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  bool deeper() {
    // Counts the new container before comparing, so exactly kMaxResimNesting levels still pass. On
    // false, the && in the callers keeps the builder from seeing the start event.
    if (++depth_ <= kMaxResimNesting) return true;
    error_ = "nesting deeper than " + std::to_string(kMaxResimNesting) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t depth_ = 0;
  std::optional<std::string> error_;
};

// Takes both letter cases, although write_resim_package emits upper case only.
std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// Pairs of hexadecimal digits, the first the high nibble.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view s) {
  // An odd number of digits fails, while an empty string is valid and gives zero bytes. Callers
  // therefore need to test the optional and not the vector's size.
  if (s.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(s.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto hi = hex_digit(s[2 * i]);
    const auto lo = hex_digit(s[2 * i + 1]);
    if (!hi || !lo) return std::nullopt;
    // For "1F" this is 1 << 4 | 15, which is 31.
    out[i] = static_cast<std::uint8_t>((*hi << 4) | *lo);
  }
  return out;
}

// A non-negative integer below 256 written without fraction or exponent:
// the reader keeps such numbers as integers, anything else as a float.
std::optional<std::uint8_t> player_id(const json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<json::number_unsigned_t>();
    // 255 is accepted; 256, -1 and 1.0 end in nullopt. The range is checked before the cast, which
    // would otherwise turn 256 into player 0.
    if (n < 256) return static_cast<std::uint8_t>(n);
  } else if (v.is_number_integer() && v.get<json::number_integer_t>() == 0) {
    return 0;  // "-0"
  }
  return std::nullopt;
}

// Returns a pointer into the object, valid while the tree lives unchanged, or null when the name
// is absent. A member holding JSON null is found, so it counts as present.
const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<ResimSetup, std::string> read_resim_setup(std::span<const std::uint8_t> text) {
  using Fail = std::unexpected<std::string>;

  // 1. One JSON value; only white space may follow it (strict parse).
  json root;
  {
    DepthLimitedSax sax(root);
    const bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, /*strict=*/true);
    // A parse can stop without a message from parse_error or the depth limit, hence the substitute
    // text.
    if (!ok || sax.error()) return Fail("not JSON: " + sax.error().value_or("the JSON reader stopped"));
  }

  // 2.
  const json* format = root.is_object() ? member(root, "format") : nullptr;
  // Past this check root is known to be an object, so the lookups below need not test it again.
  if (format == nullptr || !format->is_string() || format->get_ref<const std::string&>() != "olresim1")
    return Fail("not a olresim1 package");

  ResimSetup setup;

  // 3.
  const json* roster = member(root, "roster");
  if (roster == nullptr || !roster->is_array()) return Fail("no roster");
  setup.roster.reserve(roster->size());
  // The order is kept because resimulate_race numbers the seats by their place in the roster. An
  // empty roster passes here and is refused there.
  for (const json& e : *roster) {
    const json* pid = e.is_object() ? member(e, "pid") : nullptr;
    const json* in_race = e.is_object() ? member(e, "in_race") : nullptr;
    const auto id = pid != nullptr ? player_id(*pid) : std::nullopt;
    if (!id || in_race == nullptr || !in_race->is_boolean()) return Fail("bad roster");
    setup.roster.push_back({*id, in_race->get<bool>()});
  }

  // 4.
  const json* options = member(root, "options");
  if (options == nullptr || !options->is_array()) return Fail("no options");
  setup.options.reserve(options->size());
  // The order matters here too: the messages are later applied one after another to a single
  // option store.
  for (const json& e : *options) {
    const json* launch = e.is_object() ? member(e, "launch") : nullptr;
    const json* hex = e.is_object() ? member(e, "hex") : nullptr;
    if (launch == nullptr || !launch->is_boolean() || hex == nullptr || !hex->is_string()) return Fail("bad options");
    auto bytes = hex_bytes(hex->get_ref<const std::string&>());
    if (!bytes) return Fail("bad options");
    setup.options.push_back({launch->get<bool>(), std::move(*bytes)});
  }

  // 5-6.
  const json* frames = member(root, "frames");
  if (frames == nullptr || !frames->is_string()) return Fail("no frames");
  const auto bytes = hex_bytes(frames->get_ref<const std::string&>());
  if (!bytes) return Fail("bad frames");
  constexpr std::size_t kFrame = std::tuple_size_v<kvq_net::exchange::ExchangeFrame>;
  // An empty string passes as zero frames, which resimulate_race refuses with its own message.
  if (bytes->size() % kFrame != 0) return Fail("frames are not whole");
  setup.frames.resize(bytes->size() / kFrame);
  for (std::size_t k = 0; k < setup.frames.size(); ++k)
    std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(k * kFrame), kFrame, setup.frames[k].begin());

  // The cars expected to finish, when this program wrote the package.
  if (const json* finish = member(root, "finish")) {
    if (!finish->is_array()) return Fail("bad finish");
    setup.finish.reserve(finish->size());
    for (const json& e : *finish) {
      // The limit is checked before narrowing, since 4294967296 would otherwise wrap to 0.
      if (!e.is_number_unsigned() || e.get<json::number_unsigned_t>() > UINT32_MAX) return Fail("bad finish");
      setup.finish.push_back(static_cast<std::uint32_t>(e.get<json::number_unsigned_t>()));
    }
  }
  if (const json* ai = member(root, "ai_opponents")) {
    if (!ai->is_number_unsigned() || ai->get<json::number_unsigned_t>() > kMaxAiOpponents)
      return Fail("bad ai_opponents");
    setup.ai_opponents = static_cast<std::uint32_t>(ai->get<json::number_unsigned_t>());
  }
  if (const json* pilot = member(root, "autopilot")) {
    // The text "ai" is the one accepted value, and the flag is set by the member's presence with
    // that value.
    if (!pilot->is_string() || pilot->get_ref<const std::string&>() != "ai") return Fail("bad autopilot");
    setup.ai_autopilot = true;
  }
  return setup;
}

// No escaping is needed, because the strings written consist of fixed words and hexadecimal
// digits. The order of the members is fixed, so equal setups give equal text.
std::string write_resim_package(const ResimSetup& setup) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto hex = [](std::string& out, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      // High nibble first, the order hex_bytes expects: 31 is written as 1F.
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  };
  std::string out = R"({"format":"olresim1","roster":[)";
  for (std::size_t i = 0; i < setup.roster.size(); ++i) {
    if (i != 0) out += ',';
    out += R"({"pid":)" + std::to_string(setup.roster[i].pid) + R"(,"in_race":)" +
           (setup.roster[i].in_race ? "true}" : "false}");
  }
  out += R"(],"options":[)";
  for (std::size_t i = 0; i < setup.options.size(); ++i) {
    if (i != 0) out += ',';
    out += R"({"launch":)";
    out += setup.options[i].launch ? "true" : "false";
    out += R"(,"hex":")";
    hex(out, setup.options[i].bytes);
    out += "\"}";
  }
  out += R"(],"frames":")";
  // Makes room for 48 digits per frame and a short tail. This only saves reallocations, and the
  // string can still grow past it.
  out.reserve(out.size() + 48 * setup.frames.size() + 64);
  for (const auto& frame : setup.frames) hex(out, frame);
  out += '"';
  // An empty list is left out, so it reads back the same as no list.
  if (!setup.finish.empty()) {
    out += R"(,"finish":[)";
    for (std::size_t i = 0; i < setup.finish.size(); ++i) {
      if (i != 0) out += ',';
      out += std::to_string(setup.finish[i]);
    }
    out += ']';
  }
  if (setup.ai_opponents != 0) out += R"(,"ai_opponents":)" + std::to_string(setup.ai_opponents);
  if (setup.ai_autopilot) out += R"(,"autopilot":"ai")";
  // The strict parse allows white space after the value, so the closing newline does not stop the
  // text from being read back.
  out += "}\n";
  return out;
}

}  // namespace kvq_game::resim::package
