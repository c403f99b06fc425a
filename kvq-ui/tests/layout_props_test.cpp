/*
 * Checks how the properties of layout elements are looked up, parsed, resolved through references
 * and expanded into texts, on screens built in memory from small scripts and templates. A test
 * builds a Screen with screen_of, picks an element and often one of its template's parts, and
 * hands both to the lookup functions. These build on one another: plain values feed size
 * expressions, expressions answer references such as control.size.width, and references fill the
 * %...% marks of part texts. A depth number travels along the chain, and reads at depth 5 end it.
 * The Screen also carries shared state, an expression cache and the watch texts, which serve its
 * own elements but not copies of them.
 */
#include "kvq_ui/layout/props.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvq_formats/expr.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace layout_props_test {

using namespace kvq_game::layout;
using namespace kvq_game::layout::props;
namespace lt = kvq_testkit::layout_text;
namespace lc = kvq_formats::lc;

namespace {

// A screen of the script's elements over the templates, with the texts
// 12 -> "Twelve" and 7 -> "Seven".
screen::Screen screen_of(std::initializer_list<lt::LayElement> elements,
                         std::initializer_list<lt::TemplateText> templates) {
  auto t = std::make_shared<lc::ControlTemplates>();
  for (const auto& text : templates) {
    lc::LcTemplate parsed = lc::parse_lc_templates(lt::control_template_text(text));
    // The key is taken from the id before the template is moved away on the next line. It is lower
    // case because the tests, like the templates->at calls below, look templates up by names such
    // as kvq5.button.
    std::string key = kvq_formats::text::ascii_lower(parsed.id);
    // A later template with the same id, ignoring case, would replace the earlier one here rather
    // than be dropped.
    t->insert_or_assign(std::move(key), std::move(parsed));
  }
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  strings->fe_texts = {{12, "Twelve"}, {7, "Seven"}};
  const std::vector<lt::LayElement> list(elements);
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(list)), t, strings);
}

// A button template: a data part declaring accessor, count and width (an
// int), a text part, a rect part and a localized text part.
lt::TemplateText button_template() {
  lt::TemplateText t;
  t.id = "KVQ5.Button";
  // Just two of the parts defined below are listed here. The references data.accessor, blank.text
  // and title.text still resolve, so a reference depends on a part's definition and not on this
  // list.
  t.parts = {"label", "box"};
  t.control = {{"size.value", "120,30"}};
  // Several entries are odd on purpose: speed has a value but is not named in the attributes list,
  // width has a padded, upper-case type and no value, count holds a single blank, hidden carries a
  // flag that shuts out the element's own caption, and blank has no text value at all. The tests
  // below rely on these gaps.
  t.part_defs = {
      {"data", "data", {{"attributes.value", "accessor,count,width"}, {"accessor.value", "Car.Name"},
                        {"count.value", " "}, {"width.type", " INT "}, {"speed.value", "9"}}},
      {"label", "text", {{"text.value", "Go"}, {"text.screenkey", "caption"}, {"pos.value", "4, 5"}}},
      {"hidden", "text", {{"text.value", "Fixed"}, {"text.screenkey", "caption"}, {"text.flags", "Hidden|X"}}},
      {"blank", "text", {{"colour.value", "1"}}},
      {"box", "rect", {{"size.value", "10,20"}, {"colour.value", "0xFF00FF00"}}},
      {"title", "localizedtext", {{"stringid.value", "7"}}},
  };
  return t;
}

TEST(PropertyLookup, OwnValueThenTemplate) {
  const auto s = screen_of({{"KVQ5.Button", {{"accessor", ""}, {"count", "3"}}}, {"KVQ5.None", {}}}, {button_template()});
  const auto& e = s.elements[0];
  EXPECT_EQ(element_prop_str(s, e, "accessor"), "Car.Name");  // own but empty
  EXPECT_EQ(element_prop_str(s, e, "count"), "3");
  EXPECT_EQ(element_prop_str(s, e, "missing"), std::nullopt);
  // KVQ5.None has no template on this screen. The lookup then has nowhere to fall back to and
  // gives no value instead of failing.
  EXPECT_EQ(element_prop_str(s, s.elements[1], "accessor"), std::nullopt);
}

TEST(PropertyLookup, Numbers) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // Hexadecimal text may carry a plus sign after the prefix but no minus, and needs at least one
  // digit. Leading zeros do not count against the range: 0x0123456789abcdef0 has 17 digits and
  // still fits 64 bits, while 0x1123456789abcdef0 does not and gives no value rather than a
  // wrapped one. The last row but one surrounds 7 with an em space and a no-break space, so
  // trimming covers more than ASCII blanks; its literal is split so that the 7 is not read as part
  // of the hex escape.
  const Case cases[] = {
      {" 0x1F ", 31},          {"0X+ff", 255},       {"0x-1", std::nullopt},
      {"0x", std::nullopt},    {"0x+", std::nullopt}, {"12.5", 12.5},
      {"1e3", 1000},           {"-4", -4},            {"0x0123456789abcdef0", static_cast<double>(0x123456789abcdef0ull)},
      {"0x1123456789abcdef0", std::nullopt},          {"word", std::nullopt},
      {"\xE2\x80\x83" "7\xC2\xA0", 7}, {"INF", HUGE_VAL},
  };
  for (const Case& c : cases) {
    const auto s = screen_of({{"X", {{"n", c.text}}}}, {});
    EXPECT_EQ(element_prop_number(s, s.elements[0], "n"), c.value) << c.text;
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table above and is checked
  // through isnan.
  const auto s = screen_of({{"X", {{"n", "nan"}}}}, {});
  EXPECT_TRUE(std::isnan(*element_prop_number(s, s.elements[0], "n")));
}

TEST(PropertyLookup, AttributeValues) {
  const auto s = screen_of({{"KVQ5.Button", {{"caption", "Mine"}}}, {"KVQ5.Button", {}}}, {button_template()});
  const lc::LcTemplate& t = s.templates->at("kvq5.button");
  const lc::LcPart& label = t.part_defs.at("label");
  const lc::LcPart& hidden = t.part_defs.at("hidden");
  // label ties its text to the screen key caption, so the first element's own caption wins and the
  // second, which has none, gets the template's Go. The hidden part names the same key, but its
  // Hidden flag makes the template's value final. An attribute that the part does not define gives
  // no value.
  EXPECT_EQ(element_attr_value(s.elements[0], label, "text"), "Mine");
  EXPECT_EQ(element_attr_value(s.elements[1], label, "text"), "Go");
  EXPECT_EQ(element_attr_value(s.elements[0], hidden, "text"), "Fixed");
  EXPECT_EQ(element_attr_value(s.elements[0], label, "colour"), std::nullopt);
  EXPECT_TRUE(is_int_type(" iNt "));
  EXPECT_FALSE(is_int_type("integer"));
}

// The attribute index a parsed part carries answers every read exactly as
// the part's own keys do.
TEST(PropertyLookup, IndexedAttributesAnswerAsThePartsKeys) {
  // The keys cover the awkward spellings: a flag that merely contains "hidden" in mixed case, a
  // screen key with blanks around it, a screen key of blanks alone, a value made of one em space,
  // a key without a value, an attribute name that itself ends in .value, and a name starting with
  // a non-ASCII letter.
  const lc::LcTemplate t = lc::parse_lc_templates(
      "[part.p]\nid=text\n"
      "plain.value=Plain\n"
      "hid.flags=xHiddEnx\nhid.value=Shown\n"
      "shown.flags=visible\nshown.screenkey=  Other  \nshown.value=Def\n"
      "blankkey.screenkey= \t\nblankkey.value=B\n"
      "blank.value=\xE2\x80\x83\n"
      "keyonly.screenkey=elsewhere\n"
      "two.value.value=Deep\n"
      "\xC3\x84rm.value=Umlaut\n");
  lc::LcPart plain = t.part_defs.at("p");
  // The comparison means something only if the parsed part really has an index. Otherwise both
  // sides would be read in the same way and agree trivially.
  ASSERT_TRUE(plain.indexed);
  // With the flag off and the index emptied, this copy has to be read through its own keys. It
  // supplies the answers that the indexed part is measured against.
  plain.indexed = false;
  plain.attribute_index.clear();
  const lc::LcPart& indexed = t.part_defs.at("p");
  const auto s = screen_of({{"X", {}},
                            {"X", {{"plain", "Mine"}, {"hid", "H"}, {"shown", "S"}, {"other", "O"}, {"blankkey", "K"},
                                   {"blank", "  "}, {"elsewhere", "E"}, {"two.value", "T"}, {"\xC3\xA4rm", "U"}}}},
                           {});
  // The names vary the case, also of the non-ASCII letter, and include an unknown and an empty
  // name. The loop asks only that both parts agree; the concrete answers are pinned down after it.
  for (const std::string_view a : {"plain", "PLAIN", "hid", "shown", "other", "blankkey", "blank", "keyonly", "two",
                                   "two.value", "missing", "\xC3\x84rm", "\xC3\xA4RM", ""}) {
    EXPECT_EQ(lc::lc_screen_key(indexed, a), lc::lc_screen_key(plain, a)) << a;
    for (const auto& e : s.elements) EXPECT_EQ(element_attr_value(e, indexed, a), element_attr_value(e, plain, a)) << a;
  }
  // The screen key of shown is "  Other  ", trimmed and matched without regard to case, so the
  // value comes from the element's other and not from its shown, which holds S.
  EXPECT_EQ(element_attr_value(s.elements[1], indexed, "shown"), "O");
  // The flag text xHiddEnx contains "hidden", so the element's own H is passed over.
  EXPECT_EQ(element_attr_value(s.elements[1], indexed, "hid"), "Shown");
  EXPECT_EQ(element_attr_value(s.elements[0], indexed, "two.value"), "Deep");
  // The attribute's value is a lone em space, which counts as blank and therefore as no value.
  EXPECT_EQ(element_attr_value(s.elements[0], indexed, "blank"), std::nullopt);
}

TEST(PropertyLookup, PairComponents) {
  // x and width take the text before the comma, y and height the text after it. The piece is
  // returned as it stands, so "10, 20" gives " 20" with its blank. A text without a comma has no
  // components, not even a first one.
  EXPECT_EQ(pick_pair_component("width", "10,20"), "10");
  EXPECT_EQ(pick_pair_component("x", "10,20"), "10");
  EXPECT_EQ(pick_pair_component("y", "10, 20"), " 20");
  EXPECT_EQ(pick_pair_component("height", "10,20"), "20");
  EXPECT_EQ(pick_pair_component("z", "10,20"), std::nullopt);
  EXPECT_EQ(pick_pair_component("x", "10"), std::nullopt);
}

TEST(PropertyLookup, References) {
  const auto s = screen_of({{"KVQ5.Button", {{"width", "37.9"}, {"height", "5"}, {"size", ""}}},
                            {"KVQ5.Button", {{"size", "50,-3000000000"}}}},
                           {button_template()});
  const auto& e = s.elements[0];
  struct Case {
    std::string name;
    std::int32_t depth;
    std::optional<std::string> value;
  };
  // The element's size is present but blank, and that alone decides control.size.width: the answer
  // is 0, neither the template's 120 nor the element's own width of 37.9. Unknown parts,
  // undeclared data attributes and components of things that are no pair give no value, whereas a
  // declared but blank attribute such as data.count gives an empty text.
  const Case cases[] = {
      {"control.size.width", 5, "0"},
      {"control.size.width", 0, "0"},  // own size blank: (0, 0)
      {"nodot", 0, std::nullopt},
      {"control.pos.x", 0, std::nullopt},
      {"label.text", 0, "Go"},
      {"LABEL.Text", 0, "Go"},
      {"blank.text", 0, "Hello, World!"},
      {"label.pos.y", 0, " 5"},
      {"label.pos", 0, std::nullopt},
      {"label.colour.x", 0, std::nullopt},
      {"box.size.height", 0, "20"},
      {"box.colour", 0, "0xFF00FF00"},
      {"box.pos.x", 0, std::nullopt},
      {"data.accessor", 0, "Car.Name"},
      {"data.count", 0, ""},
      {"data.width", 0, "37.9"},  // the element's own value under the attribute's screen key
      {"data.speed", 0, std::nullopt},  // not declared
      {"data.width.x", 0, std::nullopt},
      {"nopart.text", 0, std::nullopt},
      {"title.text", 0, "Seven"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_property_reference(s, e, c.name, c.depth), c.value) << c.name << " at " << c.depth;
  }
  // Widths truncate toward zero and saturate.
  const auto w = screen_of({{"KVQ5.Plain", {{"width", "37.9"}}}}, {});
  // Without any size, the element's width is used instead: 37.9 is cut to 37. The upper-case
  // letters in the reference make no difference.
  EXPECT_EQ(resolve_property_reference(w, w.elements[0], "Control.Size.Width", 0), "37");
  // -3000000000 lies below the range of a 32-bit integer and is held at its lowest value instead
  // of wrapping round.
  EXPECT_EQ(resolve_property_reference(s, s.elements[1], "control.size.height", 0), "-2147483648");
  EXPECT_EQ(resolve_property_reference(s, s.elements[1], "data.width", 0), "0");  // an int without a value
}

TEST(PropertyLookup, PartTexts) {
  lt::TemplateText t;
  t.id = "KVQ5.Text";
  t.part_defs = {{"loc", "localizedtext", {{"stringid.screenkey", "stringID"}}},
                 {"txt", "text", {{"text.screenkey", "caption"}}}};
  const auto s = screen_of({{"KVQ5.Text", {{"stringid", "0"}}},
                            {"KVQ5.Text", {{"stringid", "+12abc"}}},
                            {"KVQ5.Text", {{"stringid", "99"}}},
                            {"KVQ5.Text", {{"stringid", "-"}}},
                            {"KVQ5.Text", {{"caption", "a%control.size.width%b"}, {"size", "64,9"}}},
                            {"KVQ5.AccessorWatch", {{"caption", "script"}}}},
                           {t, [] {
                              lt::TemplateText w;
                              w.id = "KVQ5.AccessorWatch";
                              w.part_defs = {{"txt", "text", {{"text.screenkey", "caption"}}}};
                              return w;
                            }()});
  const auto& loc = s.templates->at("kvq5.text").part_defs.at("loc");
  const auto& txt = s.templates->at("kvq5.text").part_defs.at("txt");
  // String ids are read by their leading integer: 0 gives an empty text, "+12abc" counts as 12, an
  // id without an entry gives "Not Found", and a lone sign gives an empty text just as 0 does.
  EXPECT_EQ(part_text(s, s.elements[0], loc, 0), "");
  EXPECT_EQ(part_text(s, s.elements[1], loc, 0), "Twelve");
  EXPECT_EQ(part_text(s, s.elements[2], loc, 0), "Not Found");
  EXPECT_EQ(part_text(s, s.elements[3], loc, 0), "");
  // The same element that gives Twelve at depth 0 gives nothing at depth 5, where the chain of
  // texts ends.
  EXPECT_EQ(part_text(s, s.elements[1], loc, 5), "");
  EXPECT_EQ(part_text(s, s.elements[4], txt, 0), "a64b");
  const auto& watch = s.templates->at("kvq5.accessorwatch").part_defs.at("txt");
  EXPECT_EQ(part_text(s, s.elements[5], watch, 0), "script");
  // The watch text is stored under the element's index on the screen, here 5, and from then on
  // takes the place of the script's caption.
  s.watch_texts.borrow_mut()->emplace(5, "drawn");
  EXPECT_EQ(part_text(s, s.elements[5], watch, 0), "drawn");
  // The copy equals the original in content but lives outside s.elements. It has no index there,
  // so the stored watch text does not reach it.
  const lc::LcElement copy = s.elements[5];
  EXPECT_EQ(part_text(s, copy, watch, 0), "script");  // not an own element
}

TEST(PropertyLookup, ExpandPartText) {
  const auto s = screen_of({{"KVQ5.Plain", {{"size", "64,9"}}}}, {});
  const ResolverContext ctx{s, s.elements[0], 0};
  struct Case {
    std::string text;
    std::string expanded;
  };
  // A name that resolves to nothing, such as x, stays as plain text without its signs, and a
  // single % without a partner is left alone. In the fourth row the % left over from %% stands
  // before the reference, which then stays unexpanded.
  const Case cases[] = {
      {"100%%", "100%"},
      {"ends in %", "ends in %"},
      {"w=%control.size.width% again %control.size.width%", "w=64 again 64"},
      {"%% then %control.size.width%", "% then %control.size.width%"},
      {"%x%", "x"},
      {"%%%%", "%"},  // leftmost first each time, until none is left
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_part_text(ctx, c.text), c.expanded) << c.text;
}

TEST(PropertyLookup, ExpressionCachePerDepth) {
  const auto s = screen_of({{"KVQ5.Plain", {{"size", "64,9"}}}}, {});
  const auto& e = s.elements[0];
  // 64 from the size plus 1 gives 65. The same text is evaluated at two depths, which makes two
  // groups in the cache although the results are equal.
  EXPECT_EQ(eval_property_expr(s, e, "control.size.width + 1,2", 0), (std::pair{65, 2}));
  EXPECT_EQ(eval_property_expr(s, e, "control.size.width + 1,2", 1), (std::pair{65, 2}));
  EXPECT_EQ(eval_property_expr(s, e, "no comma", 0), std::nullopt);
  EXPECT_EQ(eval_property_int(s, e, "control.size.height * 2", 0), 18);
  {
    // The block ends this read borrow before borrow_mut is called below. A cell borrowed for
    // reading refuses a mutable borrow.
    const auto cache = s.expr_cache.borrow();
    EXPECT_EQ(cache->pairs.size(), 2u);
    EXPECT_EQ(cache->pairs.at({0, 0}).size(), 2u);  // the none is cached too
    EXPECT_EQ(cache->ints.size(), 1u);
  }
  // A cached value is served as stored.
  s.expr_cache.borrow_mut()->pairs.at({0, 0}).at("no comma") = std::pair{1, 1};
  // The planted pair comes back although evaluating "no comma" gives nothing, which shows that a
  // cached text is not evaluated again. After clear() the text is evaluated afresh and the true
  // result returns.
  EXPECT_EQ(eval_property_expr(s, e, "no comma", 0), (std::pair{1, 1}));
  s.expr_cache.borrow_mut()->clear();
  EXPECT_EQ(eval_property_expr(s, e, "no comma", 0), std::nullopt);
  // Elements that are not the screen's own are never cached.
  const lc::LcElement copy = e;
  EXPECT_EQ(eval_property_expr(s, copy, "1,2", 0), (std::pair{1, 2}));
  // The one group left is that of the read after clear(). The copy's expression was evaluated
  // correctly but added nothing.
  EXPECT_EQ(s.expr_cache.borrow()->pairs.size(), 1u);
}

TEST(PropertyLookup, WidthResolvers) {
  const auto s = screen_of({{"KVQ5.Plain", {{"size", "64,9"}}}}, {});
  const ResolverContext ctx{s, s.elements[0], 3};
  // Each of the three width resolvers answers its own name with the width it is handed, cut to a
  // whole number, so 12.7 gives 12. The text box resolver passes other names on to the normal
  // reference lookup, and the label's name must match in case.
  EXPECT_EQ(text_box_width_resolver(ctx, 12.7f, "untext.size.width"), "12");
  EXPECT_EQ(text_box_width_resolver(ctx, 12.7f, "control.size.width"), "64");  // at depth 0
  EXPECT_EQ(highlighted_text_width_resolver(ctx, 3.0f, "untext.size.width"), std::nullopt);
  EXPECT_EQ(highlighted_text_width_resolver(ctx, 3.0f, "hitext.size.width"), "3");
  EXPECT_EQ(label_width_resolver(ctx, 8.0f, "label.size.width"), "8");
  EXPECT_EQ(label_width_resolver(ctx, 8.0f, "Label.size.width"), std::nullopt);
  // From depth 4 this resolver reads at depth 5, where the size is 0. The plain reference resolver
  // below stays at depth 4 and still sees 64.
  EXPECT_EQ(next_depth_resolver({s, s.elements[0], 4}, "control.size.width"), "0");
  EXPECT_EQ(reference_resolver({s, s.elements[0], 4}, "control.size.width"), "64");
}

// ---- bounds ------------------------------------------------------------

// A template whose size refers to itself, and whose parts' texts refer to
// each other and to the size: every read ends, at depth 5 at the latest.
TEST(PropertyBounds, SelfReferringTemplate) {
  lt::TemplateText t;
  t.id = "KVQ5.Loop";
  t.parts = {"a", "b"};
  // The size leads back to itself in two ways: directly through control.size, and through the
  // width of part a, whose text holds b's text, which in turn holds a's text and the control's
  // width.
  t.control = {{"size.value", "control.size.width + 1, control.size.height + a.size.width"},
               {"autosize.value", "1"}};
  t.part_defs = {{"a", "text", {{"text.value", "%b.text%%b.text%"}, {"pos.value", "control.size.width,0"}}},
                 {"b", "text", {{"text.value", "%a.text%%control.size.width%"}}}};
  const auto s = screen_of({{"KVQ5.Loop", {}}}, {t});
  const auto& e = s.elements[0];
  const auto size = geometry::element_size(s, e, 0);
  EXPECT_FALSE(std::isnan(size.first));
  // Depth 5 reads the size as 0; each level above adds one.
  EXPECT_EQ(resolve_property_reference(s, e, "control.size.width", 0), "2");
  const auto& a = s.templates->at("kvq5.loop").part_defs.at("a");
  // No exact text is expected, just one that ends within the limit. The extent read that follows
  // has no expected value either; it only has to return.
  EXPECT_LE(part_text(s, e, a, 0).size(), kvq_formats::expr::kMaxExpandedBytes);
  (void)geometry::element_extent(s, e);
}

// A pass whose result would pass 64 KiB is not made: the text stays as it
// was before that pass.
TEST(PropertyBounds, GrowingExpansion) {
  lt::TemplateText t;
  t.id = "KVQ5.Grow";
  t.part_defs = {{"p", "text", {{"text.value", std::string(1000, 'y')}}}};
  const auto s = screen_of({{"KVQ5.Grow", {}}}, {t});
  const ResolverContext ctx{s, s.elements[0], 0};
  std::string many;
  for (int i = 0; i < 100; ++i) many += "%p.text% ";
  // 100 references of 1000 characters plus a blank each would make 100100 bytes, more than 65536,
  // so the marks remain untouched rather than being expanded in part.
  EXPECT_EQ(expand_part_text(ctx, many), many);
  std::string fewer;
  for (int i = 0; i < 50; ++i) fewer += "%p.text% ";
  // 50 times 1001 is 50050 bytes, which stays below the limit, so the whole pass goes through.
  EXPECT_EQ(expand_part_text(ctx, fewer).size(), 50u * 1001u);
  // One pass replaces at most 256 occurrences; later passes take the rest.
  std::string small;
  for (int i = 0; i < 600; ++i) small += "%x% ";
  // Each mark shrinks from "%x% " to "x ", two characters. 600 marks need three passes: 256, 256
  // and the remaining 88.
  EXPECT_EQ(expand_part_text(ctx, small).size(), 600u * 2u);
}

// Texts of parts that expand each other many times over: without the budget
// 256 passes at each of five depths would multiply.
TEST(PropertyBounds, NestedExpansionsStayWithinTheBudget) {
  lt::TemplateText t;
  t.id = "KVQ5.Wide";
  std::string fan;
  // The text refers to its own part 200 times. Zero to six blanks before the closing sign give the
  // references seven spellings, so they are not all one and the same mark.
  for (int i = 0; i < 200; ++i) fan += "%p.text" + std::string(i % 7, ' ') + "%" + std::to_string(i);
  t.part_defs = {{"p", "text", {{"text.value", fan}}}};
  const auto s = screen_of({{"KVQ5.Wide", {}}}, {t});
  const auto& p = s.templates->at("kvq5.wide").part_defs.at("p");
  const std::string text = part_text(s, s.elements[0], p, 0);
  EXPECT_LE(text.size(), kvq_formats::expr::kMaxExpandedBytes);
  EXPECT_EQ(part_text(s, s.elements[0], p, 0), text);  // the same read gives the same text
}

}  // namespace

}  // namespace layout_props_test
