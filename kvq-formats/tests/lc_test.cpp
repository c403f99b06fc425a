/*
 * Checks the parsers for layout elements and control templates, together with the lookups that run
 * on their results. Layout text becomes a list of elements in file order, whose properties are
 * stored under lower-cased keys and turned into numbers, colors or pairs only when read. Template
 * text becomes one LcTemplate with its own properties, states and parts, which the later lookups
 * combine. One test also compares a global allocation count before and after a series of
 * successful lookups, so nothing else may allocate in between.
 */
#include "kvq_formats/lc.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvq_testkit/alloc_count.hpp"

using namespace kvq_formats::lc;

TEST(LcLayout, SectionsAndProperties) {
  const auto elements = parse_lc_layout(
      "lost=1\n"
      "[section.1]\r\n"
      "id=REAL.LABEL\r\n"
      "  foreColor = 0xFF000000 \r\n"
      "name=FIRST\n"
      "name=ID_ENHNONE\n"
      "label=a=b\n"
      "no equals\n"
      "\n"
      "=empty key\n"
      "\xCE\xA3\xCE\xA3=sigma\n"
      "[\n"
      "[section.3\n"
      "pos=1,2\rsize=3,4");
  // Each line starting with a bracket opens an element, even a bare "[" or one without its closing
  // bracket.
  ASSERT_EQ(elements.size(), 3u);
  const LcElement& e = elements[0];
  EXPECT_EQ(e.id, "REAL.LABEL");
  // A repeated key overwrites the earlier value here, so FIRST is gone.
  EXPECT_EQ(e.name, "ID_ENHNONE");
  EXPECT_EQ(lc_element_str(e, "name"), "ID_ENHNONE");
  EXPECT_EQ(lc_element_str(e, "foreColor"), "0xFF000000");
  EXPECT_EQ(lc_element_str(e, "FORECOLOR", ""), "0xFF000000");
  EXPECT_EQ(lc_element_str(e, "label"), "a=b");
  EXPECT_EQ(lc_element_str(e, ""), "empty key");
  // Properties ahead of the first section belong to no element and are dropped.
  EXPECT_EQ(lc_element_str(e, "lost"), std::nullopt);
  // The six keys are id, forecolor, name, label, the empty key and the sigma one; the second name
  // adds none.
  EXPECT_EQ(e.props.size(), 6u);
  // Full lower-casing, final sigma included, on both the stored and the asked key.
  EXPECT_TRUE(e.props.contains("\xCF\x83\xCF\x82"));
  EXPECT_EQ(lc_element_str(e, "\xCE\xA3\xCE\xA3"), "sigma");
  EXPECT_TRUE(elements[1].props.empty());
  // A lone CR is no line break.
  EXPECT_EQ(lc_element_str(elements[2], "pos"), "1,2\rsize=3,4");
  EXPECT_TRUE(parse_lc_layout("a=1\nb=2\n").empty());

  // A long name takes the allocating way to the same key.
  LcElement big;
  // Name and suffix are joined into one key of 206 characters before the lookup.
  const std::string name(200, 'N');
  big.props[std::string(200, 'n') + ".value"] = "x";
  EXPECT_EQ(lc_element_str(big, name, ".value"), "x");
}

TEST(LcLayout, TypedReads) {
  const auto elements = parse_lc_layout(
      "[e]\n"
      "hex=0x1F\nhex0=0X\nhexbad=0xg\nplus=+12\nneg=-3.9\nexp=1e3\nnan=nan\ninf=inf\n"
      "empty=\nexpr=2*(3+4)\nbig=99999999999999999999\nhexneg=0x-10\n"
      "c1=0xff7a2a00\nc2=16711680\n"
      "pair1=320, 240\npair2=320\npair3=,5\npair4=5,\npair5=1e2,2*3,4\n"
      "size=230,13\n"
      "[f]\nwidth=190\n");
  const LcElement& e = elements[0];
  struct IntCase {
    const char* key;
    std::optional<std::int64_t> value;
  };
  // Values are evaluated as numbers and then cut toward zero, so -3.9 gives -3. Results too large
  // stop at INT64_MAX and NaN becomes 0, whereas empty text or a hex prefix without valid digits
  // gives no value.
  const IntCase ints[] = {
      {"hex", 31},   {"hex0", std::nullopt}, {"hexbad", std::nullopt}, {"plus", 12},
      {"neg", -3},   {"exp", 1000},          {"nan", 0},               {"inf", INT64_MAX},
      {"empty", std::nullopt},               {"expr", 14},             {"missing", std::nullopt},
      {"big", INT64_MAX}, {"hexneg", -16},
  };
  for (const auto& c : ints) EXPECT_EQ(lc_element_int(e, c.key), c.value) << c.key;
  // The red and blue bytes trade places while the top byte and green stay: ff 7a 2a 00 becomes ff
  // 00 2a 7a.
  EXPECT_EQ(lc_element_color(e, "c1"), 0xff002a7au);
  // Decimal 16711680 is 0x00ff0000, so the same swap leaves 0x000000ff, with the top byte still
  // zero.
  EXPECT_EQ(lc_element_color(e, "c2"), 0x000000ffu);
  EXPECT_EQ(lc_element_color(e, "missing"), std::nullopt);
  EXPECT_EQ(lc_element_pair(e, "pair1"), (std::pair{320.0f, 240.0f}));
  // A pair needs a comma and text on both sides of it; otherwise there is no value at all, not a
  // half-filled pair.
  EXPECT_EQ(lc_element_pair(e, "pair2"), std::nullopt);
  EXPECT_EQ(lc_element_pair(e, "pair3"), std::nullopt);
  EXPECT_EQ(lc_element_pair(e, "pair4"), std::nullopt);
  // The rest after the first comma goes whole to the evaluator: "2*3,4" is malformed.
  EXPECT_EQ(lc_element_pair(e, "pair5"), (std::pair{100.0f, 0.0f}));
  EXPECT_EQ(lc_element_size(e), (std::pair{230.0f, 13.0f}));
  // Without a size property the width is read by itself, and the missing height counts as 0.
  EXPECT_EQ(lc_element_size(elements[1]), (std::pair{190.0f, 0.0f}));
  EXPECT_EQ(lc_element_pos(e), (std::pair{0.0f, 0.0f}));
}

TEST(LcLayout, HitAllocatesNothing) {
  const auto elements = parse_lc_layout(
      "[e]\nfontPathName=univers8b.ffn\nwidth=190\npos=10,20\nforeColor=0xff000000\n"
      "x=2*(3+4)\n");
  const LcElement& e = elements[0];
  // Taken after parsing, which is free to allocate; only the lookups below are measured.
  const std::uint64_t before = kvq_testkit::allocation_count();
  // Hits are summed and checked at the end, which keeps test assertions out of the measured
  // stretch.
  std::size_t found = 0;
  found += lc_element_str(e, "fontPathName").has_value();
  found += lc_element_int(e, "WIDTH").has_value();
  found += lc_element_int(e, "x").has_value();
  found += lc_element_pair(e, "pos").has_value();
  found += lc_element_color(e, "foreColor").has_value();
  found += lc_element_size(e).first == 190.0f;
  EXPECT_EQ(kvq_testkit::allocation_count(), before);
  EXPECT_EQ(found, 6u);
  // The counter sees allocations, so the check above means something.
  auto copy = std::make_unique<std::string>(elements[0].name);
  EXPECT_GT(kvq_testkit::allocation_count(), before);
}

TEST(LcTemplates, SectionsPartsAndStates) {
  const LcTemplate t = parse_lc_templates(
      "id=lost\n"
      "[Control]\n"
      "id=KVQ5.Button ; the class\n"
      "description=A button\n"
      "parts= Frame , ,Label,\n"
      "extra=1\n"
      "[state.selected]\n"
      "parts=frame, label;old\n"
      "color=7\n"
      "[state.hover]\n"
      "color=8\n"
      "[ Part.Frame ]\n"
      "id=rect\n"
      "[part.data]\n"
      "id= Data \n"
      "attributes.value=Value, Shape\n"
      "value.value=5\n"
      "value.flags=Editable|Hidden\n"
      "shape.screenkey=   \n"
      "[part.frame]\n"
      "id=LocalizedText\n"
      "[part.]\n"
      "[other]\n"
      "parts=x\n"
      "[state.x\n"
      "[partial=1\n");
  EXPECT_EQ(t.id, "KVQ5.Button");
  EXPECT_EQ(t.description, "A button");
  // Part names are trimmed and lower-cased and empty items vanish, while the raw property below
  // keeps its text as written.
  EXPECT_EQ(t.parts, (std::vector<std::string>{"frame", "label"}));
  EXPECT_EQ(lc_template_str(t, "parts"), "Frame , ,Label,");
  EXPECT_EQ(lc_template_str(t, "Extra"), "1");
  EXPECT_EQ(lc_template_str(t, "partial"), std::nullopt);
  EXPECT_TRUE(lc_template_has_state(t, "Selected"));
  // The hover section sets a color but no parts, and that isn't enough to count as a state.
  EXPECT_FALSE(lc_template_has_state(t, "hover"));
  // The text after the semicolon is cut off first, leaving "frame, label".
  EXPECT_EQ(lc_state_parts_or_default(t, "selected").size(), 2u);
  // With no parts of its own, hover falls back to the template's list.
  EXPECT_EQ(lc_state_parts_or_default(t, "hover")[0], "frame");
  // Both frame headers share one definition, which with data and the nameless part makes three.
  ASSERT_EQ(t.part_defs.size(), 3u);
  const LcPart* frame = lc_template_part(t, "FRAME");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(lc_part_kind(*frame), 3);
  EXPECT_NE(lc_template_part(t, ""), nullptr);
  // A part without an id still gets a kind, 5.
  EXPECT_EQ(lc_part_kind(*lc_template_part(t, "")), 5);
  const LcPart* data = lc_template_part(t, "data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(lc_part_kind(*data), 0);
  EXPECT_EQ(data->attributes, (std::vector<std::string>{"value", "shape"}));
  EXPECT_EQ(lc_data_part_value(t, "Value"), "5");
  // Hidden is found among the flags joined by "|", and a hidden attribute has no screen key.
  EXPECT_EQ(lc_screen_key(*data, "Value"), std::nullopt);
  // A blank screenkey counts as unset, so the attribute name comes back in the letter case the
  // caller used.
  EXPECT_EQ(lc_screen_key(*data, "Shape"), "Shape");
  EXPECT_EQ(lc_lookup_list(*data, "value", ".value"), "5");

  LcPart p;
  // Filled by hand, so the keys must already be lower case, as lookups lower-case the name they
  // are given.
  p.props["a.flags"] = "hidden";
  EXPECT_EQ(lc_screen_key(p, "a"), std::nullopt);
  p.props["a.flags"] = "NONE";
  p.props["a.screenkey"] = " realKey ";
  EXPECT_EQ(lc_screen_key(p, "A"), "realKey");
  // The only part here isn't a data part, so there is nowhere to take a value from.
  EXPECT_EQ(lc_data_part_value(parse_lc_templates("[part.x]\nid=rect\n"), "v"), std::nullopt);

  ControlTemplates all;
  // The map key is the lower-cased id, which lets a lookup in mixed case find it; the result
  // points into the map, not to a copy.
  all.emplace("kvq5.button", t);
  EXPECT_EQ(lc_find_template(all, "KVQ5.Button"), &all.at("kvq5.button"));
  EXPECT_EQ(lc_find_template(all, "other"), nullptr);
}
