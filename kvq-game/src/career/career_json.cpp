/*
 * Reads a saved career from JSON text and reports the first fault found as readable text. The
 * parser feeds TreeBuilder, which builds a tree of Value nodes; small typed readers then turn
 * nodes into numbers, lists and records, with read_struct matching each record against a table of
 * its fields. Readers return either a value or a message and stop at the first failure, so no
 * half-read career gets out. parse_career_json ties the steps together and adds the path to the
 * message; read_career_json does the same from a file.
 */
#include "kvq_game/career/career_json.hpp"

#include <charconv>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kvq_formats/files.hpp"

namespace kvq_game::career::career_json {
namespace {

using namespace record;
using errors::CareerError;

// The DOM keeps one of two duplicate keys and folds integers written as
// 1.0 into numbers; this tree keeps every key and every token's kind.
struct Value {
  // The parser reports non-negative integers as UInt and negative ones as Int, so integer readers
  // have to handle both. An integer too large for 64 bits arrives as Float.
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double number = 0.0;
  std::string text;  // a string's content, or a float's token
  std::vector<Value> items;        // array items, or object values
  // In an object, keys[i] names items[i], and both grow in step. For every other kind this stays
  // empty.
  std::vector<std::string> keys;   // object keys, beside their values
};

// Receives the parser's events in document order. A handler that returns false stops the parse,
// and whatever text is in error then becomes the reported fault.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return add(Value{}); }
  bool boolean(bool v) override {
    Value x;
    x.kind = Value::Kind::Bool;
    x.boolean = v;
    return add(std::move(x));
  }
  bool number_integer(number_integer_t v) override {
    Value x;
    x.kind = Value::Kind::Int;
    x.integer = v;
    return add(std::move(x));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Value x;
    x.kind = Value::Kind::UInt;
    x.unsigned_integer = v;
    return add(std::move(x));
  }
  bool number_float(number_float_t v, const string_t& token) override {
    Value x;
    x.kind = Value::Kind::Float;
    x.number = v;
    // The token is kept so that a message can quote the number as it was written in the file.
    x.text = token;
    return add(std::move(x));
  }
  bool string(string_t& v) override {
    Value x;
    x.kind = Value::Kind::String;
    x.text = std::move(v);
    return add(std::move(x));
  }
  // Binary values occur only in the library's binary formats, not in JSON text.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool key(string_t& k) override {
    // The key arrives before its value, and the value's own event then appends the matching item
    // through place().
    open_.back()->keys.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string_view::npos)
      what.remove_prefix(end + 2);
    error = std::string(what);
    return false;
  }

 private:
  // Containers still open, outermost first. A child is pushed into its
  // parent's items only when opened, so these pointers stay valid.
  std::vector<Value*> open_;
  bool started_ = false;

  // Finds where the next value goes: the root when nothing is open, otherwise a new last item of
  // the innermost container. For {"a":[1]} the object takes the root, the array becomes its item
  // 0, and 1 becomes the array's item 0.
  Value* place() {
    if (open_.empty()) {
      started_ = true;
      return &root;
    }
    open_.back()->items.emplace_back();
    return &open_.back()->items.back();
  }
  bool add(Value v) {
    *place() = std::move(v);
    return true;
  }
  // The depth test comes before place(), so a refused container leaves no node behind. The limit
  // also bounds the recursion when the finished tree is destroyed, as each Value destroys its own
  // items.
  bool open(Value::Kind kind) {
    // Unknown keys are skipped whatever they hold, so a damaged file could
    // otherwise nest without end.
    if (open_.size() >= kMaxNesting) {
      // Stopping from a handler does not raise parse_error, so the message has to be set here.
      error = fmt::format("nesting deeper than {} levels", kMaxNesting);
      return false;
    }
    Value* v = place();
    v->kind = kind;
    open_.push_back(v);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
};

// A reader's result: the value, or the fault as plain text without the file's path, which is added
// in parse_career_json.
template <class T>
using Ex = std::expected<T, std::string>;
using Fail = std::unexpected<std::string>;

// Unwraps a reader's result into a new variable, or returns its error from the enclosing function.
// It expands to several statements and also declares var_r, so it can't be the unbraced body of an
// if, and each name can be used once per scope.
#define KVQ_JSON_TRY(var, expr)              \
  auto var##_r = (expr);                     \
  if (!var##_r) return Fail(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// Names the value that was found, for the first half of a type error. Both integer kinds read the
// same, since their difference is only the parser's.
std::string unexpected_text(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return fmt::format("boolean `{}`", v.boolean);
    case Value::Kind::Int: return fmt::format("integer `{}`", v.integer);
    case Value::Kind::UInt: return fmt::format("integer `{}`", v.unsigned_integer);
    case Value::Kind::Float: return fmt::format("floating point `{}`", v.text);
    case Value::Kind::String: return fmt::format("string \"{}\"", v.text);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

Fail invalid_type(const Value& v, std::string_view expected) {
  return Fail(fmt::format("invalid type: {}, expected {}", unexpected_text(v), expected));
}

// Reads a whole number that must fit T exactly; nothing is clamped or wrapped. For u8, 255 passes,
// while 256 and -1 fail as invalid values. A number written as 1.0 fails as the wrong type,
// because its kind is Float.
template <class T>
Ex<T> as_int(const Value& v, std::string_view name) {
  using L = std::numeric_limits<T>;
  if (v.kind == Value::Kind::Int) {
    // The upper bound is compared as unsigned so that one test serves every T. Negative values
    // skip it, since the cast would turn them into huge numbers.
    if (v.integer >= static_cast<std::int64_t>(L::min()) &&
        (v.integer < 0 || static_cast<std::uint64_t>(v.integer) <= static_cast<std::uint64_t>(L::max())))
      return static_cast<T>(v.integer);
    return Fail(fmt::format("invalid value: integer `{}`, expected {}", v.integer, name));
  }
  if (v.kind == Value::Kind::UInt) {
    if (v.unsigned_integer <= static_cast<std::uint64_t>(L::max())) return static_cast<T>(v.unsigned_integer);
    return Fail(fmt::format("invalid value: integer `{}`, expected {}", v.unsigned_integer, name));
  }
  return invalid_type(v, name);
}

Ex<std::uint8_t> as_u8(const Value& v) { return as_int<std::uint8_t>(v, "u8"); }
Ex<std::int8_t> as_i8(const Value& v) { return as_int<std::int8_t>(v, "i8"); }
Ex<std::uint16_t> as_u16(const Value& v) { return as_int<std::uint16_t>(v, "u16"); }
Ex<std::int16_t> as_i16(const Value& v) { return as_int<std::int16_t>(v, "i16"); }
Ex<std::uint32_t> as_u32(const Value& v) { return as_int<std::uint32_t>(v, "u32"); }
Ex<std::int32_t> as_i32(const Value& v) { return as_int<std::int32_t>(v, "i32"); }
Ex<std::int64_t> as_i64(const Value& v) { return as_int<std::int64_t>(v, "i64"); }

// Integers are accepted where a float is wanted, so 1 and 1.0 read alike. Those beyond 2^53 may be
// rounded.
Ex<double> as_number(const Value& v, std::string_view name) {
  switch (v.kind) {
    case Value::Kind::Int: return static_cast<double>(v.integer);
    case Value::Kind::UInt: return static_cast<double>(v.unsigned_integer);
    case Value::Kind::Float: return v.number;
    default: return invalid_type(v, name);
  }
}
Ex<double> as_f64(const Value& v) { return as_number(v, "f64"); }
Ex<float> as_f32(const Value& v) {
  KVQ_JSON_TRY(d, as_number(v, "f32"));
  // Out of float range is infinity, never an undefined conversion.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}
Ex<bool> as_bool(const Value& v) {
  if (v.kind != Value::Kind::Bool) return invalid_type(v, "a boolean");
  return v.boolean;
}

// Null gives an empty optional; anything else must satisfy the inner reader. The result type
// follows from that reader, so as_u32 yields an optional u32.
template <class F>
auto as_optional(const Value& v, F f) -> Ex<std::optional<typename std::invoke_result_t<F, const Value&>::value_type>> {
  if (v.kind == Value::Kind::Null) return std::nullopt;
  KVQ_JSON_TRY(x, f(v));
  return x;
}

// Reads every item with the same reader, keeping the order. One bad item fails the whole list.
template <class F>
auto as_seq(const Value& v, F f) -> Ex<std::vector<typename std::invoke_result_t<F, const Value&>::value_type>> {
  if (v.kind != Value::Kind::Array) return invalid_type(v, "a sequence");
  std::vector<typename std::invoke_result_t<F, const Value&>::value_type> out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    KVQ_JSON_TRY(x, f(item));
    out.push_back(std::move(x));
  }
  return out;
}

// The length must match exactly and is checked before any item is read, so a wrong length is
// reported ahead of a bad item.
template <std::size_t N, class F>
auto as_fixed(const Value& v, F f) -> Ex<std::array<typename std::invoke_result_t<F, const Value&>::value_type, N>> {
  const std::string expected = fmt::format("an array of length {}", N);
  if (v.kind != Value::Kind::Array) return invalid_type(v, expected);
  if (v.items.size() != N) return Fail(fmt::format("invalid length {}, expected {}", v.items.size(), expected));
  std::array<typename std::invoke_result_t<F, const Value&>::value_type, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    KVQ_JSON_TRY(x, f(v.items[i]));
    out[i] = std::move(x);
  }
  return out;
}

// Reads a two-item array, so [12, 0.5] gives id 12 and state 0.5.
Ex<PartStatePair> as_pair(const Value& v) {
  if (v.kind != Value::Kind::Array) return invalid_type(v, "a tuple of size 2");
  if (v.items.size() != 2) return Fail(fmt::format("invalid length {}, expected a tuple of size 2", v.items.size()));
  KVQ_JSON_TRY(id, as_i16(v.items[0]));
  KVQ_JSON_TRY(state, as_f32(v.items[1]));
  return PartStatePair{id, state};
}

// One key of a record: its reader stores the value into the record.
struct Field {
  std::string_view name;
  // In the object form a required key must be present. In the array form the last required field
  // sets the shortest length allowed.
  bool required;
  std::function<Ex<void>(const Value&)> read;
};

// Builds a field's reader around a reference to its target, so the table must not outlive the
// record; the callers here keep both as locals. The target is written only when the read succeeds,
// and a key that is absent leaves the record's default in place.
template <class F>
std::function<Ex<void>(const Value&)> into(auto& target, F f) {
  return [&target, f](const Value& v) -> Ex<void> {
    KVQ_JSON_TRY(x, f(v));
    target = std::move(x);
    return {};
  };
}

// A record as an object of its keys or as an array of its values in key
// order (values after the last required one may be left off).
Ex<void> read_struct(const Value& v, std::string_view name, std::span<const Field> fields) {
  if (v.kind == Value::Kind::Object) {
    // Indexed by field rather than by key, to catch both repeated and missing fields.
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t k = 0; k < v.keys.size(); ++k) {
      std::size_t f = 0;
      while (f < fields.size() && fields[f].name != v.keys[k]) ++f;
      if (f == fields.size()) continue;  // not ours: skipped whatever it holds
      // Only keys in the table are checked for repeats; an unknown key was skipped above and may
      // appear any number of times.
      if (seen[f]) return Fail(fmt::format("duplicate field `{}`", fields[f].name));
      if (auto r = fields[f].read(v.items[k]); !r) return r;
      seen[f] = true;
    }
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (fields[f].required && !seen[f]) return Fail(fmt::format("missing field `{}`", fields[f].name));
    return {};
  }
  if (v.kind == Value::Kind::Array) {
    // An optional field that stands before a required one can't be left off here. In Career the
    // last required field is tournaments, the sixth of 16, so arrays of 6 to 16 values pass and
    // year must be given.
    std::size_t needed = 0;
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (fields[f].required) needed = f + 1;
    const std::size_t n = v.items.size();
    if (n < needed || n > fields.size())
      return Fail(fmt::format("invalid length {}, expected struct {} with {} elements", n, name, fields.size()));
    for (std::size_t f = 0; f < n; ++f)
      if (auto r = fields[f].read(v.items[f]); !r) return r;
    return {};
  }
  return invalid_type(v, fmt::format("struct {}", name));
}

// The table's order is the array form's order, here and in the other records, so moving a field
// changes how array saves are read. A Trim array holds four values, or five with decal.
Ex<Trim> as_trim(const Value& v) {
  Trim t;
  const Field fields[] = {
      {"interior", true, into(t.interior, as_u8)}, {"stripe1", true, into(t.stripe1, as_u8)},
      {"stripe2", true, into(t.stripe2, as_u8)},   {"package", true, into(t.package, as_u8)},
      {"decal", false, into(t.decal, as_i8)},
  };
  if (auto r = read_struct(v, "Trim", fields); !r) return Fail(r.error());
  return t;
}

Ex<SparePart> as_spare(const Value& v) {
  SparePart s;
  const Field fields[] = {{"id", true, into(s.id, as_i16)}, {"state", true, into(s.state, as_f32)}};
  if (auto r = read_struct(v, "SparePart", fields); !r) return Fail(r.error());
  return s;
}

// Named wrappers, so that an optional number can be handed to into and as_fixed like any other
// reader.
Ex<std::optional<std::uint32_t>> as_opt_u32(const Value& v) { return as_optional(v, as_u32); }
Ex<std::optional<std::uint8_t>> as_opt_u8(const Value& v) { return as_optional(v, as_u8); }
Ex<Setup> as_setup(const Value& v) { return as_fixed<kSetupValues>(v, as_f32); }

// Only car_id and paint_set must be present. For asking_price and offer, null stores an empty
// value, while a missing key leaves the default.
Ex<OwnedCar> as_car(const Value& v) {
  OwnedCar c;
  const Field fields[] = {
      {"car_id", true, into(c.car_id, as_u16)},
      {"paint_set", true, into(c.paint_set, as_u8)},
      {"trim", false, into(c.trim, as_trim)},
      {"custom", false, into(c.custom, [](const Value& x) { return as_fixed<4>(x, as_opt_u32); })},
      {"parts", false, into(c.parts, [](const Value& x) { return as_seq(x, as_i16); })},
      {"stock", false, into(c.stock, [](const Value& x) { return as_seq(x, as_pair); })},
      {"mileage", false, into(c.mileage, as_u32)},
      {"wins", false, into(c.wins, as_u32)},
      {"damage_pct", false, into(c.damage_pct, as_f64)},
      {"damage", false, into(c.damage, [](const Value& x) { return as_fixed<10>(x, as_f32); })},
      {"part_state", false, into(c.part_state, [](const Value& x) { return as_seq(x, as_pair); })},
      {"setup", false, into(c.setup, as_setup)},
      {"setup_backup", false, into(c.setup_backup, as_setup)},
      {"purchase_price", false, into(c.purchase_price, as_u32)},
      {"asking_price", false, into(c.asking_price, as_opt_u32)},
      {"offer", false, into(c.offer, as_opt_u32)},
  };
  if (auto r = read_struct(v, "OwnedCar", fields); !r) return Fail(r.error());
  return c;
}

// The first four fields are required. The per-entrant lists must hold exactly eight values when
// they are present.
Ex<EventResult> as_event(const Value& v) {
  EventResult e;
  const Field fields[] = {
      {"position", true, into(e.position, as_u8)},
      {"prize", true, into(e.prize, as_u32)},
      {"bonus", true, into(e.bonus, as_u32)},
      {"points", true, into(e.points, [](const Value& x) { return as_fixed<8>(x, as_u8); })},
      {"earned", false, into(e.earned, [](const Value& x) { return as_fixed<8>(x, as_u32); })},
      {"times", false, into(e.times, [](const Value& x) { return as_fixed<8>(x, as_i32); })},
      {"event", false, into(e.event, as_opt_u8)},
  };
  if (auto r = read_struct(v, "EventResult", fields); !r) return Fail(r.error());
  return e;
}

Ex<TournamentState> as_tournament(const Value& v) {
  TournamentState t;
  const Field fields[] = {
      {"entered", true, into(t.entered, as_bool)},
      {"events", true, into(t.events, [](const Value& x) { return as_seq(x, as_event); })},
      {"completed", true, into(t.completed, as_bool)},
      {"completions", false, into(t.completions, as_u32)},
  };
  if (auto r = read_struct(v, "TournamentState", fields); !r) return Fail(r.error());
  return t;
}

// A name's position becomes its CareerEra value, so the order must match the enum. The message in
// era_named spells out the same names and has to change along with this table.
constexpr std::string_view kEraNames[] = {"Classic", "Golden", "Modern"};

Ex<CareerEra> era_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kEraNames); ++i)
    if (name == kEraNames[i]) return static_cast<CareerEra>(i);
  return Fail(fmt::format("unknown variant `{}`, expected `Classic`, `Golden`, `Modern`", name));
}

// Accepts the era as a plain string, "Golden", or as an object with that one key and a null value,
// {"Golden": null}.
Ex<CareerEra> as_era(const Value& v) {
  if (v.kind == Value::Kind::String) return era_named(v.text);
  if (v.kind == Value::Kind::Object) {
    if (v.keys.size() != 1)
      return Fail(fmt::format("invalid length {}, expected map with a single key", v.keys.size()));
    KVQ_JSON_TRY(era, era_named(v.keys[0]));
    // One key means one item, so index 0 is in range.
    if (v.items[0].kind != Value::Kind::Null) return invalid_type(v.items[0], "unit");
    return era;
  }
  return invalid_type(v, "enum CareerEra");
}

// Keys are tournament ids written as decimal text. Unlike a record's fields, an id may repeat, and
// "7" and "007" count as the same one.
Ex<std::map<std::int16_t, TournamentState>> as_tournaments(const Value& v) {
  if (v.kind != Value::Kind::Object) return invalid_type(v, "a map");
  std::map<std::int16_t, TournamentState> out;
  for (std::size_t k = 0; k < v.keys.size(); ++k) {
    const std::string& key = v.keys[k];
    std::int16_t id = 0;
    const char* end = key.data() + key.size();
    const auto [at, ec] = std::from_chars(key.data(), end, id);
    // The whole key must be a number in range: "12x" stops before the end, "40000" overflows an
    // i16, and a leading space or plus sign is refused.
    if (key.empty() || key[0] == '+' || ec != std::errc{} || at != end)
      return Fail(fmt::format("invalid value: string \"{}\", expected i16", key));
    KVQ_JSON_TRY(state, as_tournament(v.items[k]));
    out[id] = std::move(state);  // a repeated id: the later entry holds
  }
  return out;
}

// Reads the main record from the root. The key promotions_accepted is not in this table, so it is
// skipped here and picked up by as_promotions from the same root.
Ex<Career> as_career(const Value& v) {
  Career c;
  const Field fields[] = {
      {"version", true, into(c.version, as_u32)},
      {"era", true, into(c.era, as_era)},
      {"year", false, into(c.year, as_u16)},
      {"money", true, into(c.money, as_i64)},
      {"garage", true, into(c.garage, [](const Value& x) { return as_seq(x, as_car); })},
      {"tournaments", true, into(c.tournaments, as_tournaments)},
      {"evolution_complete", false, into(c.evolution_complete, as_bool)},
      {"missions", false, into(c.missions, [](const Value& x) { return as_seq(x, as_i16); })},
      {"prize_taken", false, into(c.prize_taken, [](const Value& x) { return as_seq(x, as_bool); })},
      {"mission_stats", false,
       into(c.mission_stats, [](const Value& x) { return as_seq(x, [](const Value& y) { return as_fixed<3>(y, as_i16); }); })},
      {"market", false, into(c.market, [](const Value& x) { return as_seq(x, as_car); })},
      {"spares", false, into(c.spares, [](const Value& x) { return as_seq(x, as_spare); })},
      {"seen_evolution_intro", false, into(c.seen_evolution_intro, as_bool)},
      {"seen_factory_welcome", false, into(c.seen_factory_welcome, as_bool)},
      {"seen_first_mission", false, into(c.seen_first_mission, as_bool)},
      {"custom_colours", false, into(c.custom_colours, [](const Value& x) { return as_fixed<8>(x, as_u32); })},
  };
  if (auto r = read_struct(v, "Career", fields); !r) return Fail(r.error());
  return c;
}

// Makes a second pass over the root for a single key, skipping the career's own. A missing key
// leaves the default, but a repeated or malformed one still fails the load.
Ex<Promotions> as_promotions(const Value& v) {
  // The array form of a career has no place for promotions: none accepted.
  if (v.kind == Value::Kind::Array) return Promotions{};
  Promotions p;
  const Field fields[] = {
      {"promotions_accepted", false, into(p.promotions_accepted, [](const Value& x) { return as_seq(x, as_i16); })},
  };
  if (auto r = read_struct(v, "Promotions", fields); !r) return Fail(r.error());
  return p;
}

}  // namespace

// The path is used only in messages; nothing is opened here.
std::expected<CareerJson, CareerError> parse_career_json(std::span<const std::uint8_t> text, std::string_view path) {
  const auto fault = [&](std::string message) {
    return std::unexpected(CareerError(CareerError::SaveFile{std::string(path), std::move(message)}));
  };
  TreeBuilder tree;
  // Strict parsing refuses anything but whitespace after the first value, and comments count as
  // errors.
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &tree, nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  // Falls back to a general message when the parse stopped without leaving a text.
  if (!parsed) return fault(tree.error.empty() ? std::string("malformed JSON") : tree.error);
  auto career = as_career(tree.root);
  if (!career) return fault(std::move(career.error()));
  // Tested once the record has been read, so a fault in a field is reported ahead of the version.
  // Older versions pass and keep the version number they were saved with.
  if (career->version > errors::kSupportedSaveVersion)
    return std::unexpected(CareerError(CareerError::SaveVersionTooNew{career->version, errors::kSupportedSaveVersion}));
  auto promotions = as_promotions(tree.root);
  if (!promotions) return fault(std::move(promotions.error()));
  return CareerJson{std::move(*career), std::move(*promotions)};
}

// A failed read is reported as CannotRead, while faults in the content keep the error kinds
// parse_career_json gives them.
std::expected<CareerJson, CareerError> read_career_json(const std::filesystem::path& path) {
  const auto bytes = kvq_formats::files::read_file(path, kMaxFileBytes);
  if (!bytes) return std::unexpected(CareerError(CareerError::CannotRead{path.string(), bytes.error().message()}));
  return parse_career_json(*bytes, path.string());
}

}  // namespace kvq_game::career::career_json
