/*
 * Pins down the expression evaluator, first on plain text and then with names supplied by a
 * callback. Names are replaced by their text before anything is computed, so operator precedence
 * applies to the expanded string. Bad input mostly shows up as a value such as 0 or `kNoValue`,
 * which is why the table lists so many malformed expressions.
 */
#include "kvq_formats/expr.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace kvq_formats::expr;

TEST(Expr, CaseTable) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Some results differ from C. Division by zero returns the left operand, and the shift count
  // wraps at 32, so 1<<33 is 2. Brackets add, so 4[3] is 7. Chained ?: groups from the left: "1 ?
  // 2 : 0 ? 3 : 4" is (1 ? 2 : 0) ? 3 : 4 = 3. Characters pack big end first: 'AB' is 65 * 256 +
  // 66 = 16706, and five are too many. A leading or trailing space gives 0.
  const Case cases[] = {
      {"2+3*4", 14}, {"(2+3)*4", 20}, {"2(3)", 6}, {"10-2-3", 5}, {"-2*-3", 6}, {"7/0", 7},
      {"7%0", 7}, {"-7/2", -3}, {"-7%2", -1}, {"1<<33", 2}, {"5 > 3", 1}, {"3 = 3", 1},
      {"3 <> 3", 0}, {"2 && 0", 0}, {"5 -- 0", 1}, {"1 ? 10 : 20", 10}, {"0 ? 10 : 20", 20},
      {"0 ? 10", kNoValue}, {"$FF", 255}, {"&FF", 255}, {"0xff", 255}, {"0FFh", 255},
      {"255", 255}, {"0XFF", 0}, {"FFh", 0}, {"$F_F", 255}, {"$F__F", 0}, {"1.5", 0},
      {"abs(-5)+1", 6}, {"intcos(0)+1", 65537}, {"intsin(256)", 65535}, {"intcos(512)", -65535},
      {"sqrt(17)", 4}, {"sqrt(-4)", 0}, {"isalpha(65)", 257}, {"toupper(97)", 65},
      {"isxdigit(70)", 128}, {"(1+2", 0}, {"1+2)", 0}, {"1+", 1}, {" 1", 0}, {"1 ", 0},
      {"1 + 2", 3}, {"'ABCDE'", 0}, {"'A'", 65}, {"'AB'", 16706}, {"'a'+1", 98},
      {"2 (3)", 0}, {"abs (3)", 0}, {"ABS(3)", 0}, {"(1]", 1}, {"1\t+2", 2}, {"1+\t2", 1},
      {"5 !: 6", 6}, {"0 !: 6", kNoValue}, {"1 !? 2", 1}, {"--5", 5}, {"+5", 5},
      {"x.y.z + 3", 3}, {"", 0}, {"1Fh", 31}, {"101b", 5}, {"17o", 15}, {"12d", 12},
      {"^A", 1}, {"^z", 26}, {"-2147483648/-1", INT32_MIN}, {"-2147483648%-1", 0},
      {"2147483647+1", INT32_MIN}, {"abs(-2147483648)", 0}, {"<65536", 1}, {">65537", 1},
      {"<<3", 6}, {">>-3", -2}, {"!0", 1}, {"~0", -1}, {"a[3]", 3}, {"4[3]", 7},
      {"1 ? 2 : 0 ? 3 : 4", 3}, {"0 ? 2 : 1 ? 3 : 4", 3}, {"-8>>1", -4}, {"1 2", 0},
      {"(1) ", 0}, {"\"AB\"", 16706}, {"\"\\n\"", 10}, {"\"\\101\"", 65}, {"\"A\"\"\"", 0x4122},
      {"\"ABCDE\"", 0}, {"\"AB", 0}, {"'A", 0}, {"4294967297", 1}, {"3 # 4", 1},
      {"6 & 3 | 8 ^ 1", 11}, {"2 ** 3", 1}, {"0 ++ 0", 0}, {"9 // 4", 1}, {"9 %% 4", 1},
      {"3 <= 3", 1}, {"2 >= 3", 0}, {"tolower(65)", 97}, {"isspace(32)", 8},
      {"ispunct(33)", 16}, {"isprint(32)", 64}, {"isgraph(32)", 0}, {"iscntrl(127)", 32},
      {"isalnum(48)", 4}, {"isascii(200)", 0}, {"toascii(200)", 72}, {"isalpha(300)", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_expr_int(c.text), c.value) << "'" << c.text << "'";
}

TEST(Expr, NamesAndPairs) {
  // `loop` refers to itself, and `a` and `b` to each other, so expansion has to give up on them:
  // the value becomes 0 and the text empty.
  const std::map<std::string, std::string, std::less<>> names = {
      {"w", "10"}, {"h", "w+5"}, {"loop", "loop+1"}, {"a", "b"}, {"b", "a"}};
  const auto resolve = [&](std::string_view n) -> std::optional<std::string> {
    const auto it = names.find(n);
    if (it == names.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(eval_expr_int("w*2", resolve), 20);
  EXPECT_EQ(eval_expr_int("w##0", resolve), 100);
  EXPECT_EQ(eval_expr_int("h*2", resolve), 20);  // text, not value: 10+5*2
  EXPECT_EQ(eval_expr_int("loop", resolve), 0);
  EXPECT_EQ(eval_expr_int("a", resolve), 0);
  // Unresolved names stay as written, and so does the ## beside one. Between two resolved names ##
  // vanishes and joins their texts.
  EXPECT_EQ(eval_expr_text("w + other.x ## y", resolve), "10 + other.x ## y");
  EXPECT_EQ(eval_expr_text("w##h", resolve), "1010+5");
  EXPECT_EQ(eval_expr_text("loop", resolve), "");
  EXPECT_EQ(eval_expr_text("h\u00E9w", resolve), "10+5\u00E910");

  // A replacement that doubles at each level fails once past the bound.
  const auto doubling = [](std::string_view n) -> std::optional<std::string> {
    if (n.size() != 2 || n[0] != 'n') return std::nullopt;
    if (n[1] == 'z') return std::string("1");
    const std::string next = std::string("n") + static_cast<char>(n[1] + 1);
    return next + " " + next;
  };
  EXPECT_EQ(expand_expr_names("na", doubling), std::nullopt);
  // From v to z the text doubles four times: 16 ones and 15 spaces make 31 characters. Starting at
  // `na` there would be 2^25 ones.
  EXPECT_EQ(expand_expr_names("nv", doubling)->size(), 31u);

  EXPECT_EQ(eval_expr_pair("320,240"), (std::pair{320, 240}));
  EXPECT_EQ(eval_expr_pair("320"), std::nullopt);
  // The second half is " 20" with its leading space, which evaluates to 0 just as " 1" does in the
  // table above.
  EXPECT_EQ(eval_expr_pair("10, 20"), (std::pair{10, 0}));
  EXPECT_EQ(eval_expr_pair("w,h", resolve), (std::pair{10, 15}));
  // Unlike the pair, the float list accepts a space after the comma. It also reads 1.5 as a
  // fraction and skips the empty item.
  EXPECT_EQ(collect_expr_floats("1.5, 2*3,,4"), (std::vector<float>{1.5f, 6.0f, 4.0f}));
}
