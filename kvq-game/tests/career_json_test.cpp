/*
 * Feeds JSON career saves to parse_career_json and checks either the resulting record or the error
 * text. Most inputs come from career_json(), a small valid document into which a test splices
 * extra keys as raw text, or whose pieces it swaps with replace. The parse helper hands that text
 * over as bytes under the fixed name career.json, which is why that name turns up in the messages.
 * The tables separate faults with exact wording, syntax faults matched by prefix, and accepted
 * forms with their own checks. The last test goes through read_career_json instead, with real
 * files in a temporary folder.
 */
#include "kvq_game/career/career_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace career_json_test {

namespace cj = kvq_game::career::career_json;
namespace rec = kvq_game::career::record;
using kvq_testkit::career_model::career_json;

// Returns a view, not a copy: the string must outlive the span and must not be changed while the
// span is in use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A temporary string may be passed here, because it lives until the end of the full expression
// that contains the call.
std::expected<cj::CareerJson, kvq_game::career::errors::CareerError> parse(const std::string& text) {
  return cj::parse_career_json(bytes_of(text), "career.json");
}

// Has just the four keys position, prize, bonus and points. The keys earned, times and event are
// left out on purpose, so the test that uses it can also check what they default to.
const char* kEvent = R"({"position": 1, "prize": 100, "bonus": 5, "points": [8,7,6,5,4,3,2,1]})";

// Compares whole messages, so a change of wording, of the named type or of the quoting of the bad
// value fails here. The version message is the one without the "save file career.json" prefix.
TEST(CareerJson, FaultsGiveTheWholeSaveFileText) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Extra text starts with a comma because it follows the existing keys, so adding "garage" again
  // yields the duplicate. Where a value is swapped, the replace length is that of the old text: 12
  // characters for the key "garage" with its empty list, 9 for "Classic" with its quotes.
  // Searching a second career_json() is fine, since both calls give the same text.
  const Case cases[] = {
      {"version 3", R"({"version": 3, "era": "Classic", "money": 0, "garage": [], "tournaments": {}})",
       "save version 3 is newer than supported 2"},
      {"era in lower case", R"({"version": 2, "era": "golden", "money": 0, "garage": [], "tournaments": {}})",
       "save file career.json: unknown variant `golden`, expected `Classic`, `Golden`, `Modern`"},
      {"garage twice", career_json(R"(, "garage": [])"), "save file career.json: duplicate field `garage`"},
      {"seven colours", career_json(R"(, "custom_colours": [1,2,3,4,5,6,7])"),
       "save file career.json: invalid length 7, expected an array of length 8"},
      {"nine colours", career_json(R"(, "custom_colours": [1,2,3,4,5,6,7,8,9])"),
       "save file career.json: invalid length 9, expected an array of length 8"},
      {"event 300",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"1": {"entered": true, "events": [{"position": 1, "prize": 1, "bonus": 1, "points": [0,0,0,0,0,0,0,0], "event": 300}], "completed": false}}})",
       "save file career.json: invalid value: integer `300`, expected u8"},
      {"year above 65535", career_json(R"(, "year": 70000)"),
       "save file career.json: invalid value: integer `70000`, expected u16"},
      {"money 1.5", R"({"version": 2, "era": "Classic", "money": 1.5, "garage": [], "tournaments": {}})",
       "save file career.json: invalid type: floating point `1.5`, expected i64"},
      {"money as text", R"({"version": 2, "era": "Classic", "money": "5", "garage": [], "tournaments": {}})",
       "save file career.json: invalid type: string \"5\", expected i64"},
      {"tournament key not a number",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"x1": {"entered": true, "events": [], "completed": false}}})",
       "save file career.json: invalid value: string \"x1\", expected i16"},
      {"tournament key beyond i16",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"40000": {"entered": true, "events": [], "completed": false}}})",
       "save file career.json: invalid value: string \"40000\", expected i16"},
      {"tournament without entered",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"1": {"events": [], "completed": false}}})",
       "save file career.json: missing field `entered`"},
      {"no money", R"({"version": 2, "era": "Classic", "garage": [], "tournaments": {}})",
       "save file career.json: missing field `money`"},
      {"car without paint_set", career_json().replace(career_json().find("\"garage\": []"), 12, R"("garage": [{"car_id": 3}])"),
       "save file career.json: missing field `paint_set`"},
      {"custom of three", career_json(R"(, "market": [{"car_id": 3, "paint_set": 0, "custom": [null, 1, 2]}])"),
       "save file career.json: invalid length 3, expected an array of length 4"},
      {"decal 200",
       career_json(R"(, "market": [{"car_id": 3, "paint_set": 0, "trim": {"interior": 0, "stripe1": 0, "stripe2": 0, "package": 0, "decal": 200}}])"),
       "save file career.json: invalid value: integer `200`, expected i8"},
      {"stock pair of three", career_json(R"(, "market": [{"car_id": 3, "paint_set": 0, "stock": [[12, 0.0, 1]]}])"),
       "save file career.json: invalid length 3, expected a tuple of size 2"},
      {"promotions not a list", career_json(R"(, "promotions_accepted": 7)"),
       "save file career.json: invalid type: integer `7`, expected a sequence"},
      {"short array form", R"([2, "Golden"])",
       "save file career.json: invalid length 2, expected struct Career with 16 elements"},
      {"root a string", R"("career")", "save file career.json: invalid type: string \"career\", expected struct Career"},
      {"era as a number", career_json().replace(career_json().find("\"Classic\""), 9, "1"),
       "save file career.json: invalid type: integer `1`, expected enum CareerEra"},
      {"era object with a value", career_json().replace(career_json().find("\"Classic\""), 9, R"({"Golden": 1})"),
       "save file career.json: invalid type: integer `1`, expected unit"},
      {"mission stats of two", career_json(R"(, "mission_stats": [[1, 2]])"),
       "save file career.json: invalid length 2, expected an array of length 3"},
      {"flag as a number", career_json(R"(, "seen_first_mission": 1)"),
       "save file career.json: invalid type: integer `1`, expected a boolean"},
      {"event short array form",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"1": {"entered": true, "events": [[1, 2, 3]], "completed": false}}})",
       "save file career.json: invalid length 3, expected struct EventResult with 7 elements"},
      {"tournament as a list of two",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"1": [true, []]}})",
       "save file career.json: invalid length 2, expected struct TournamentState with 4 elements"},
  };
  for (const Case& c : cases) {
    const auto r = parse(c.text);
    // ASSERT leaves the whole test at the first text that is wrongly accepted, because error()
    // must not be called on a result that holds a value. A wrong message, by contrast, lets the
    // remaining cases run.
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
  }
}

TEST(CareerJson, SyntaxFaultsAndNestingFailCleanly) {
  struct Case {
    const char* what;
    std::string text;
    std::string starts;  // the message begins so; the library words the rest
  };
  // A hundred arrays inside the root object go well past the limit of 64. The key is one the
  // reader does not know, so the limit has to hold for skipped values as well.
  std::string deep = career_json(", \"skip\": " + std::string(100, '[') + std::string(100, ']'));
  // Sixty-two arrays plus the root object are 63 containers open at the deepest point, which stays
  // within the limit.
  std::string sixty = career_json(", \"skip\": " + std::string(62, '[') + std::string(62, ']'));
  const Case cases[] = {
      {"text after the root", career_json() + " x", "save file career.json: parse error at line 1, column "},
      {"empty", "", "save file career.json: parse error at line 1, column 1"},
      {"cut short", R"({"version": 2, "era")", "save file career.json: parse error at line 1, column "},
      {"100 levels", deep, "save file career.json: nesting deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    const auto r = parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.what;
    // The full message is printed on failure, since a failed starts_with shows nothing but false.
    EXPECT_TRUE(r.error().message().starts_with(c.starts)) << c.what << ": " << r.error().message();
  }
  // 64 levels with the root: read, the skipped key skipped.
  EXPECT_TRUE(parse(sixty).has_value());
  // Trailing white space of the four kinds is fine.
  EXPECT_TRUE(parse(career_json() + " \t\r\n").has_value());
}

// A default Career has to match the file's version 2, Classic era, empty garage and empty
// tournaments. Money is set by hand because the file says 5000 and the record's own default is
// another amount.
TEST(CareerJson, TheFiveKeyFileTakesEveryDefault) {
  const auto r = parse(career_json());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  rec::Career expected;
  expected.money = 5000;
  EXPECT_EQ(r->career, expected);
  EXPECT_TRUE(r->promotions.promotions_accepted.empty());
}

// Covers the looser spellings the reader takes: old versions, an enum written as an object with
// null, structs written as arrays, null for an optional value, unknown keys and left out fields.
TEST(CareerJson, AcceptedForms) {
  struct Case {
    const char* what;
    std::string text;
    // An ASSERT inside one of these lambdas returns from the lambda alone, so a failed case does
    // not stop those after it.
    std::function<void(const cj::CareerJson&)> check;
  };
  const Case cases[] = {
      {"versions 0 and 1", R"({"version": 0, "era": "Classic", "money": -5, "garage": [], "tournaments": {}})",
       [](const cj::CareerJson& j) {
         // An old version number is kept as read and not raised to 2, so later code can still tell
         // an old save by it. Negative money is accepted too.
         EXPECT_EQ(j.career.version, 0u);
         EXPECT_EQ(j.career.money, -5);
       }},
      {"version 1", career_json().replace(career_json().find("2"), 1, "1"),
       [](const cj::CareerJson& j) { EXPECT_EQ(j.career.version, 1u); }},
      {"{\"Modern\": null}", career_json().replace(career_json().find("\"Classic\""), 9, R"({"Modern": null})"),
       [](const cj::CareerJson& j) { EXPECT_EQ(j.career.era, rec::CareerEra::Modern); }},
      {"ids twice, minus three",
       std::string(R"({"version": 2, "era": "Golden", "money": 0, "garage": [], "tournaments": {"12": {"entered": true, "events": [], "completed": false}, "-3": {"entered": false, "events": [], "completed": true, "completions": 4}, "12": {"entered": false, "events": [)") +
           kEvent + R"(], "completed": true}}})",
       [](const cj::CareerJson& j) {
         // Three entries give two tournaments: a repeated id is allowed here, unlike a repeated
         // field name such as garage. The later "12" replaces the earlier one as a whole, so
         // entered goes from true to false and nothing of the first is mixed in.
         ASSERT_EQ(j.career.tournaments.size(), 2u);
         const auto& twelve = j.career.tournaments.at(12);
         EXPECT_FALSE(twelve.entered);
         ASSERT_EQ(twelve.events.size(), 1u);
         EXPECT_EQ(twelve.events[0].prize, 100u);
         // The event text has no earned key, so all eight amounts must come out as zero.
         EXPECT_EQ(twelve.events[0].earned, (std::array<std::uint32_t, 8>{}));
         EXPECT_FALSE(twelve.events[0].event.has_value());
         EXPECT_EQ(twelve.completions, 0u);
         EXPECT_EQ(j.career.tournaments.at(-3).completions, 4u);
       }},
      {"event null",
       R"({"version": 2, "era": "Classic", "money": 0, "garage": [], "tournaments": {"1": {"entered": true, "events": [{"position": 1, "prize": 1, "bonus": 1, "points": [0,0,0,0,0,0,0,0], "event": null}, [2, 3, 4, [1,1,1,1,1,1,1,1], [1,2,3,4,5,6,7,8], [0,0,0,0,0,0,0,-9], 4]], "completed": false}}})",
       [](const cj::CareerJson& j) {
         // The first event is an object with an explicit null, which reads the same as a missing
         // key. The second is the array form, where position in the list decides the field:
         // position, prize, bonus, points, earned, times, event. The -9 therefore belongs to the
         // sixth element, times, and the final 4 to event.
         const auto& ev = j.career.tournaments.at(1).events;
         ASSERT_EQ(ev.size(), 2u);
         EXPECT_FALSE(ev[0].event.has_value());
         EXPECT_EQ(ev[1].event, std::optional<std::uint8_t>(4));
         EXPECT_EQ(ev[1].times[7], -9);
       }},
      {"unknown keys of any value and the promotions",
       career_json(R"(, "skip": {"a": [1, {"b": null}], "c": 1e99}, "promotions_accepted": [7, 9], "other": "x")"),
       [](const cj::CareerJson& j) {
         // The accepted promotions are held beside the career, not in it. The skipped keys around
         // them hold nested objects, a null and 1e99, none of which may disturb this list.
         EXPECT_EQ(j.promotions.promotions_accepted, (std::vector<std::int16_t>{7, 9}));
       }},
      {"a car of two keys",
       career_json(R"(, "market": [{"car_id": 3, "paint_set": 1, "trim": {"interior": 200, "stripe1": 0, "stripe2": 0, "package": 0}}])"),
       [](const cj::CareerJson& j) {
         // The trim gives four of its values and no decal. Interior 200 is accepted although a
         // decal of 200 is refused, because the decal is a signed byte.
         ASSERT_EQ(j.career.market.size(), 1u);
         rec::OwnedCar expected;
         expected.car_id = 3;
         expected.paint_set = 1;
         expected.trim.interior = 200;
         EXPECT_EQ(j.career.market[0], expected);
         // The comparison above would still hold if the default itself changed, so -1 and the
         // default set-up are also checked on their own.
         EXPECT_EQ(j.career.market[0].trim.decal, -1);
         EXPECT_EQ(j.career.market[0].setup, rec::kDefaultSetup);
       }},
      {"stock pairs and the car array form",
       career_json(R"(, "garage": [], "market": [[4, 2, [1, 2, 3, 4], [null, 7, null, 8], [5, -6], [[12, 0.0], [40, 12.5]]]])")
           .replace(career_json().find("\"garage\": []"), 14, ""),
       [](const cj::CareerJson& j) {
         // The base text already has a garage, so its 12 characters and the comma and space after
         // them, 14 in all, are cut out before the added one counts as a duplicate. In the array
         // form the car's fields are id, paint set, trim, custom, parts and stock. The trim has
         // four elements, so its decal falls back to -1.
         ASSERT_EQ(j.career.market.size(), 1u);
         const auto& car = j.career.market[0];
         EXPECT_EQ(car.car_id, 4);
         EXPECT_EQ(car.trim.package, 4);
         EXPECT_EQ(car.trim.decal, -1);
         EXPECT_EQ(car.custom[1], std::optional<std::uint32_t>(7));
         EXPECT_EQ(car.parts, (std::vector<std::int16_t>{5, -6}));
         EXPECT_EQ(car.stock, (std::vector<rec::PartStatePair>{{12, 0.0f}, {40, 12.5f}}));
       }},
      {"the career as an array", R"([2, {"Golden": null}, 1960, 100, [], {}])",
       [](const cj::CareerJson& j) {
         // Six elements are enough for a career written as an array: version, era, year, money,
         // garage and tournaments. The rest of the 16 take their defaults, whereas the two-element
         // form in the fault table is refused.
         EXPECT_EQ(j.career.era, rec::CareerEra::Golden);
         EXPECT_EQ(j.career.year, 1960);
         EXPECT_TRUE(j.promotions.promotions_accepted.empty());
       }},
  };
  for (const Case& c : cases) {
    const auto r = parse(c.text);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    // The check functions do not know which case they belong to, so the trace adds its name to
    // their failures.
    SCOPED_TRACE(c.what);
    c.check(*r);
  }
}

// File errors and parse errors are told apart by their opening words, "cannot read" or "save
// file", and both carry the full path given by the caller, not just the file name.
TEST(CareerJson, ReadsTheFileOrSaysWhyNot) {
  kvq_testkit::TempDir dir;
  // This path is built but never written, so opening it fails with the system's own text for a
  // missing file.
  const auto missing = dir.path() / "career.json";
  const auto r = cj::read_career_json(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "cannot read " + missing.string() + ": No such file or directory");
  // An empty file can be read, so it has to fail later, in the parser, and come back with the
  // parser's prefix.
  const auto empty = dir.write("empty.json", "");
  const auto e = cj::read_career_json(empty);
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(e.error().message().starts_with("save file " + empty.string() + ": ")) << e.error().message();
  const auto good = dir.write("good.json", career_json());
  EXPECT_TRUE(cj::read_career_json(good).has_value());
}

}  // namespace career_json_test
