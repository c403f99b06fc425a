/*
 * Checks the reader for exported registry text and the lookup over its result. One sample export,
 * held as plain characters, is turned into 8-bit or UTF-16 bytes by the two helpers, so both
 * encodings can be compared value by value. The lookup test uses its own small export with a key
 * that appears twice.
 */
#include "kvq_formats/reg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvq_formats::reg;

namespace {

std::vector<std::uint8_t> latin1(std::string_view s) { return {s.begin(), s.end()}; }

// ASCII text as an exported UTF-16LE file, optionally with its mark.
std::vector<std::uint8_t> utf16(std::string_view s, bool mark = true) {
  // Each character becomes its own byte and a zero high byte, which is right for ASCII only.
  std::vector<std::uint8_t> out;
  if (mark) out = {0xFF, 0xFE};
  for (char c : s) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

const char* kExport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Game]\r\n"
    "\"Path\"=\"C:\\\\Games\\\\X\"\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "@=\"default\"\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "\"Empty\"=\r\n"
    "\"Quoted\"=\"\"\r\n"
    "  \"Esc\"=\"a\\\"b\"  \r\n"
    "\"Esc2\"=\"a\\\\\"b\"\r\n"
    "\"Lone\"=\"\r\n"
    "\"Open\"=\"abc\r\n"
    "\"NoEquals\" x\r\n";

}  // namespace

TEST(RegExport, ReadsValuesOfBothKinds) {
  const RegExport exp = parse_reg_export(latin1(kExport));
  ASSERT_EQ(exp.keys.size(), 1u);
  EXPECT_EQ(exp.keys[0].path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Game");
  struct Want {
    const char* name;
    RegData data;
  };
  // A value is Str only when it has both an opening and a closing quote; a lone or unclosed quote
  // stays Raw, unchanged. The list has no entry for the @ line, the line without an equals sign or
  // the continuation of Blob, whose data ends at its backslash. The file texts a\"b and a\\"b both
  // read as a"b.
  const Want want[] = {
      {"Path", Str{"C:\\Games\\X"}}, {"Count", Raw{"dword:0000000a"}},
      {"Blob", Raw{"hex:01,02,\\"}}, {"Empty", Raw{""}},
      {"Quoted", Str{""}},           {"Esc", Str{"a\"b"}},
      {"Esc2", Str{"a\"b"}},         {"Lone", Raw{"\""}},
      {"Open", Raw{"\"abc"}},
  };
  ASSERT_EQ(exp.keys[0].values.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(exp.keys[0].values[i].name, want[i].name);
    EXPECT_EQ(exp.keys[0].values[i].data, want[i].data) << want[i].name;
  }
}

TEST(RegExport, Utf16WithMarkMatchesEightBitForm) {
  const RegExport a = parse_reg_export(latin1(kExport));
  const RegExport b = parse_reg_export(utf16(kExport));
  ASSERT_EQ(b.keys.size(), a.keys.size());
  ASSERT_EQ(b.keys[0].values.size(), a.keys[0].values.size());
  for (std::size_t i = 0; i < a.keys[0].values.size(); ++i)
    EXPECT_EQ(b.keys[0].values[i].data, a.keys[0].values[i].data);
  // Without the mark the same bytes are not taken for UTF-16, and no key is found.
  EXPECT_TRUE(parse_reg_export(utf16(kExport, false)).keys.empty());
  EXPECT_TRUE(parse_reg_export({}).keys.empty());
  EXPECT_TRUE(parse_reg_export(latin1("[")).keys.empty());
  // Values before the first key are dropped; an odd last byte is ignored.
  auto odd = utf16("\"A\"=\"1\"\n[K]\n\"B\"=\"2\"");
  odd.push_back('x');
  const RegExport c = parse_reg_export(odd);
  ASSERT_EQ(c.keys.size(), 1u);
  ASSERT_EQ(c.keys[0].values.size(), 1u);
  EXPECT_EQ(c.keys[0].values[0].data, (RegData{Str{"2"}}));
}

TEST(RegExport, LookupTakesTheLastDefinitionInAnyCase) {
  const RegExport exp = parse_reg_export(latin1(
      "[HKEY_A\\Key]\n\"Version\"=\"1\"\n\"Only\"=\"first\"\n"
      "[HKEY_B]\n\"Version\"=\"b\"\n"
      "[hkey_a\\KEY]\n\"VERSION\"=\"2\"\n"));
  // Both blocks of the key match whatever their case, and the later VERSION wins over the earlier
  // one.
  const auto* v = reg_lookup(exp, "Hkey_A\\key", "version");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, (RegData{Str{"2"}}));
  // The second block does not replace the first as a whole: a name it lacks is still found in the
  // earlier block.
  const auto* only = reg_lookup(exp, "HKEY_A\\Key", "only");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(*only, (RegData{Str{"first"}}));
  EXPECT_EQ(reg_lookup(exp, "HKEY_A\\Key", "Missing"), nullptr);
  // A key path has to match in full, so a parent does not find its subkey's values.
  EXPECT_EQ(reg_lookup(exp, "HKEY_A", "Version"), nullptr);
}
