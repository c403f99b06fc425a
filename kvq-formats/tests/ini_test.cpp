/*
 * Pins down the rules of the INI reader and of the KVQ5 settings parser by feeding them short
 * texts and checking what comes back. The reader tests go from parse_ini to a section found by
 * name, and then read its values as text, integers or float lists. Names match in any letter case,
 * and the first of several equal sections or keys wins. The settings tests compare finished
 * Kvq5IniSettings fields instead, with a default-constructed object as the expected fallback.
 */
#include "kvq_formats/ini.hpp"
#include "kvq_formats/kvq5ini.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kvq_testkit/temp_dir.hpp"

using namespace kvq_formats::ini;
using namespace kvq_formats::kvq5ini;

TEST(Ini, LinesSectionsAndEntries) {
  const std::string text =
      "top=1\r\n"
      "; comment\n# comment\n// comment\n"
      "  [ Car ]  \r\n"
      "key=value ; note\n"
      "a=b=c\n"
      "=x\n"
      "KEY=2\n"
      "no equals here\n"
      "[Car] x\n"
      "[kvq5]]]\n"
      "y = \xC2\xA0 z \n"
      "[KVQ5\n"
      "y=unreachable";
  const IniFile f = parse_ini(text);
  // The five are the nameless one holding "top", then "Car", "Car] x", "kvq5" and "KVQ5"; equal
  // names are kept apart, not merged.
  ASSERT_EQ(f.sections().size(), 5u);
  // A closing bracket is dropped only at the end of the line, so one in the middle stays part of
  // the name.
  EXPECT_EQ(f.sections()[2].name, "Car] x");
  const IniSection* top = ini_section(f, "");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(ini_get(*top, "TOP"), "1");
  const IniSection* car = ini_section(f, "CAR");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(ini_get(*car, "key"), "value ; note");
  EXPECT_EQ(ini_get(*car, "a"), "b=c");
  EXPECT_EQ(ini_get(*car, ""), "x");
  EXPECT_EQ(ini_get(*car, "ke"), std::nullopt);
  const IniSection* k = ini_section(f, "KvQ5");
  ASSERT_NE(k, nullptr);
  // "[kvq5]]]" loses all its closing brackets and so comes before "[KVQ5", which hides
  // "unreachable". The no-break space (C2 A0) before z is trimmed like a plain blank.
  EXPECT_EQ(ini_get(*k, "y"), "z");
  EXPECT_EQ(ini_section(f, "none"), nullptr);

  std::string lf = text;
  std::erase(lf, '\r');
  EXPECT_EQ(parse_ini(lf).sections().size(), 5u);

  // The index may be built from several threads at once; copies get their own.
  const IniFile g = parse_ini(text);
  // No lookup has touched g yet, so these threads make the first ones and can meet while the index
  // is being built.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_NE(ini_section(g, "car"), nullptr); });
  // Destroying a jthread joins it, so the copy below starts after the lookups have ended.
  threads.clear();
  const IniFile h = g;
  EXPECT_EQ(ini_get(*ini_section(h, "car"), "a"), "b=c");
}

TEST(Ini, TypedLookups) {
  const IniFile f = parse_ini(
      "[n]\na= -12 \nb=+7\nc=7abc\nd=+\ne=99999999999999999999\nf=-9223372036854775808\n"
      "l1=1, 2.5,-3\nl2=1,2,\nl3=\nl4=1,,2\nl5=inf,NaN\n");
  const IniSection& n = *ini_section(f, "n");
  EXPECT_EQ(ini_get_int(n, "a"), -12);
  EXPECT_EQ(ini_get_int(n, "b"), 7);
  // Trailing letters, a lone sign, a value beyond 64 bits and a missing key give no value, rather
  // than a partial or clamped number.
  for (const char* k : {"c", "d", "e", "zz"}) EXPECT_EQ(ini_get_int(n, k), std::nullopt) << k;
  // The magnitude is one above INT64_MAX, so parsing it as positive and negating afterwards would
  // overflow.
  EXPECT_EQ(ini_get_int(n, "f"), INT64_MIN);
  EXPECT_EQ(ini_get_list(n, "l1"), (std::vector<float>{1.0f, 2.5f, -3.0f}));
  // One empty item, even after a trailing comma, rejects the whole list.
  for (const char* k : {"l2", "l3", "l4", "zz"}) EXPECT_EQ(ini_get_list(n, k), std::nullopt) << k;
  // Only the size is compared because NaN never equals itself.
  EXPECT_EQ(ini_get_list(n, "l5")->size(), 2u);

  IniNumberedTable t;
  t.records = {IniSection{"12", {}}, IniSection{"-3", {{"class", "x"}}}};
  t.entries = {{"-3", "minus"}, {"12", "twelve"}};
  EXPECT_EQ(ini_section_numbered(t, -3), &t.records[1]);
  EXPECT_EQ(ini_section_numbered(t, 4), nullptr);
  EXPECT_EQ(ini_get_numbered(t, 12), "twelve");
  EXPECT_EQ(ini_get_numbered(t, 1), std::nullopt);
}

TEST(Kvq5Ini, SwitchesLanguageAndDriver) {
  struct Case {
    const char* fog;
    bool want;
  };
  // Leading digits decide, so "1x" is on, while "+1" and "yes" read as zero. 4294967296 is 2^32,
  // whose low 32 bits are all zero, so it counts as off.
  const Case fogs[] = {{"0", false},  {"yes", false}, {"2", true},          {"1x", true},
                       {"+1", false}, {"-1", true},   {"4294967296", false}};
  for (const auto& c : fogs) {
    EXPECT_EQ(parse_kvq5_ini(std::string("[KVQ5]\nFog=") + c.fog).fog, c.want) << c.fog;
  }
  EXPECT_TRUE(parse_kvq5_ini("[KVQ5]\n").fog);
  EXPECT_EQ(parse_kvq5_ini("[kvq5]\nCpuLimit= -2 ").cpu_limit, -2);
  for (const char* lang : {"french", "\"FRENCH\"", "'French'"})
    EXPECT_EQ(parse_kvq5_ini(std::string("[KVQ5]\nLanguage=") + lang).language, 1) << lang;
  EXPECT_EQ(parse_kvq5_ini("[KVQ5]\nLanguage=Francais").language, 0);
  EXPECT_EQ(parse_kvq5_ini("[KVQ5]\nLanguage=PORTBRZL").language, 6);
  // The quotes come off first, then the 17 letters are cut to 15 bytes.
  EXPECT_EQ(parse_kvq5_ini("[KVQ5]\nBrakkaDriver=\"abcdefghijklmnopq\"").driver, "abcdefghijklmno");
  // Quotes are removed only as a matching pair.
  EXPECT_EQ(parse_kvq5_ini("[KVQ5]\nBrakkaDriver=\"ab'").driver, "\"ab'");
  // A cut inside a two-byte character moves before it.
  EXPECT_EQ(parse_kvq5_ini("[KVQ5]\nBrakkaDriver=abcdefghijklmn\xC3\xA9").driver, "abcdefghijklmn");
  EXPECT_EQ(parse_kvq5_ini("[KVQ5]\n"), Kvq5IniSettings{});
  EXPECT_EQ(parse_kvq5_ini("[Other]\nFog=0\nLanguage=FRENCH"), Kvq5IniSettings{});
  // NoMovies appears twice, and the later 0 must not undo the 1.
  const auto all = parse_kvq5_ini(
      "[KVQ5]\nNoMovies=1\nFiltering=0\nCarControl=1\nWindowedMode=1\nSingleProcAffinity=1\n"
      "NoErrorReporting=1\nNoMovies=0\n");
  EXPECT_TRUE(all.no_movies && all.car_control && all.windowed_mode && all.single_proc_affinity &&
              all.no_error_reporting);
  EXPECT_FALSE(all.filtering);
}

TEST(Kvq5Ini, LoadsAnyCaseAndFallsBack) {
  // A new directory per round keeps the spellings from standing in for one another.
  for (const char* name : {"kvq5.ini", "KVQ5.INI", "Kvq5.ini"}) {
    kvq_testkit::TempDir d;
    d.write(name, "[KVQ5]\nLanguage=GERMAN\nBrakkaDriver=\xFF\n");
    const auto s = load_kvq5_ini(d.path());
    EXPECT_EQ(s.language, 2) << name;
    EXPECT_EQ(s.driver, "\uFFFD");
  }
  kvq_testkit::TempDir empty;
  EXPECT_EQ(load_kvq5_ini(empty.path()), Kvq5IniSettings{});
  // A directory with the right name can't be read as a file, and must give defaults rather than an
  // exception.
  std::filesystem::create_directory(empty.path() / "kvq5.ini");
  EXPECT_EQ(load_kvq5_ini(empty.path()), Kvq5IniSettings{});
}
