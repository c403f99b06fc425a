/*
 * Replaces names in an expression text and evaluates the result as a 32-bit integer that wraps on
 * overflow. Expander swaps names through the caller's resolver, recursively and within limits; the
 * expanded text then goes to evaluate_expr, which cuts it at 511 bytes and runs an Evaluator over
 * it. That class makes one pass with an operator stack and a value stack, while operand_value
 * turns tokens into numbers. Input the evaluator rejects gives 0, so callers can't tell it from a
 * real zero. The pair and float-list functions split at commas before anything is expanded or
 * evaluated.
 */
#include "kvq_formats/expr.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "kvq_formats/text.hpp"

namespace kvq_formats::expr {
namespace {

// ---- name expansion -------------------------------------------------------

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_name(char c) { return is_letter(c) || c == '.' || c == '_'; }
bool continues_name(char c) { return starts_name(c) || is_digit(c); }

// Copies text while swapping known names for their replacements, which are scanned for names in
// turn. guard holds the names being replaced at this moment, outermost first. produced counts
// bytes over all nesting levels, and nested text counts again at each level it is copied up
// through, so the limit bounds the work as well as the length.
struct Expander {
  const NameResolver& names;
  std::vector<std::string> guard;
  std::size_t produced = 0;

  bool append(std::string& out, std::string_view s) {
    produced += s.size();
    if (produced > kMaxExpandedBytes) return false;
    out.append(s);
    return true;
  }

  bool expand(std::string_view s, std::string& out) {
    std::size_t i = 0;
    while (i < s.size()) {
      // A digit can continue a name but not start one, so in "0x10" the "0" is copied and "x10" is
      // looked up as a name.
      if (starts_name(s[i])) {
        std::size_t j = i + 1;
        while (j < s.size() && continues_name(s[j])) ++j;
        const std::string_view name = s.substr(i, j - i);
        i = j;
        const auto replacement = names(name);
        if (!replacement) {
          if (!append(out, name)) return false;
          continue;
        }
        // A name met inside its own replacement fails the whole expansion: with A standing for
        // "B+1" and B for "A", the second A is found in guard. Popping the entry afterwards keeps
        // "A+A" legal, since those two don't nest.
        for (const auto& g : guard) {
          if (g == name) return false;
        }
        if (guard.size() >= kMaxExpandDepth) return false;
        guard.emplace_back(name);
        std::string inner;
        const bool ok = expand(*replacement, inner);
        guard.pop_back();
        if (!ok || !append(out, inner)) return false;
      } else {
        std::size_t j = i + 1;
        while (j < s.size() && !continues_name(s[j])) ++j;
        const std::string_view piece = s.substr(i, j - i);
        i = j;
        // A run of exactly "##" vanishes and so joins its neighbours: "a##b" gives "ab", which is
        // not looked up again. In "a ## b" the blanks belong to the run, so the marks stay.
        if (piece != "##" && !append(out, piece)) return false;
      }
    }
    return true;
  }
};

// ---- evaluation -----------------------------------------------------------

constexpr std::size_t kMaxText = 511;

using u8 = std::uint8_t;

// Tells which bytes may continue a token. A blank is not among them, so it ends one. The first
// byte of a token is not tested here, which is how "&FF" gets through.
bool is_operand_char(u8 c) {
  if (c >= 1 && c <= 31) return true;
  if (c >= 0x8C) return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  switch (c) {
    case '"': case '$': case '\'': case '@': case '\\': case '_': case '`': case '{': case '}':
    case 127:
      return true;
    default:
      return false;
  }
}

// These bytes pass is_operand_char and may stand inside a token, but in first place they leave the
// operand empty.
bool is_stop_byte(u8 c) { return (c >= 0x8C && c <= 0xA3) || c == 0xA5; }

// The order matters: is_unary tests for the range from Neg to ToAscii, so a new one-operand
// operator has to stand between those two and an infix one outside them.
enum class Op : std::uint8_t {
  Bottom, Bracket,
  // prefix
  Neg, Not, LNot, High, Low, Double, Halve,
  // functions
  Abs, Sqrt, IntSin, IntCos, IsAlpha, IsUpper, IsLower, IsDigit, IsXDigit, IsAlnum, IsSpace,
  IsPunct, IsCntrl, IsPrint, IsGraph, IsAscii, ToLower, ToUpper, ToAscii,
  // infix
  Mul, Div, Rem, Add, Sub, Shl, Shr, Lt, Gt, Le, Ge, Eq, Ne, And, Xor, Or, LAnd, LOr, LXor,
  Then, Else, CloseLeft, ImplAdd, ImplMul,
};

bool is_unary(Op op) { return op >= Op::Neg && op <= Op::ToAscii; }

struct FunctionName {
  std::string_view name;
  Op op;
};
// Matched exactly and only directly before '('. "ABS(3)" is therefore an unknown word, worth 0,
// times 3.
constexpr FunctionName kFunctions[] = {
    {"abs", Op::Abs},           {"sqrt", Op::Sqrt},         {"intsin", Op::IntSin},
    {"intcos", Op::IntCos},     {"isalpha", Op::IsAlpha},   {"isupper", Op::IsUpper},
    {"islower", Op::IsLower},   {"isdigit", Op::IsDigit},   {"isxdigit", Op::IsXDigit},
    {"isalnum", Op::IsAlnum},   {"isspace", Op::IsSpace},   {"ispunct", Op::IsPunct},
    {"iscntrl", Op::IsCntrl},   {"isprint", Op::IsPrint},   {"isgraph", Op::IsGraph},
    {"isascii", Op::IsAscii},   {"tolower", Op::ToLower},   {"toupper", Op::ToUpper},
    {"toascii", Op::ToAscii},
};

// Signed overflow is undefined in C++ while unsigned arithmetic wraps, so sums go through bits()
// and back: 2147483647 + 1 becomes -2147483648.
std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The results are flag values rather than plain 0 or 1, and an expression that adds or compares
// them sees the difference. Letters carry two bits: 'A' gives 257 (256 + 1) for isalpha but 1 for
// isupper. Codes outside 0 to 127 give 0 in every class.
std::int32_t char_class(Op op, std::int32_t x) {
  const bool upper = x >= 'A' && x <= 'Z';
  const bool lower = x >= 'a' && x <= 'z';
  const bool digit = x >= '0' && x <= '9';
  const bool graph = x >= 33 && x <= 126;
  const std::int32_t letter = upper ? 257 : lower ? 258 : 0;
  switch (op) {
    case Op::IsAlpha: return letter;
    case Op::IsUpper: return upper ? 1 : 0;
    case Op::IsLower: return lower ? 2 : 0;
    case Op::IsDigit: return digit ? 4 : 0;
    case Op::IsXDigit:
      return digit || (x >= 'A' && x <= 'F') || (x >= 'a' && x <= 'f') ? 128 : 0;
    case Op::IsAlnum: return digit ? 4 : letter;
    case Op::IsSpace: return (x >= 9 && x <= 13) || x == 32 ? 8 : 0;
    case Op::IsPunct: return graph && !digit && letter == 0 ? 16 : 0;
    case Op::IsCntrl: return (x >= 0 && x <= 31) || x == 127 ? 32 : 0;
    case Op::IsPrint:
    case Op::IsGraph:
      if (x == 32) return op == Op::IsPrint ? 64 : 0;
      if (digit) return 4;
      if (letter != 0) return letter;
      return graph ? 16 : 0;
    case Op::IsAscii: return x >= 0 && x <= 127 ? 1 : 0;
    default: return 0;
  }
}

std::int32_t apply_unary(Op op, std::int32_t x) {
  switch (op) {
    case Op::Neg: return wrap(0u - bits(x));
    case Op::Not: return ~x;
    case Op::LNot: return x == 0 ? 1 : 0;
    // Shifts the unsigned value so that the sign isn't spread: -1 gives 65535. Halve shifts the
    // signed one, so -3 gives -2.
    case Op::High: return wrap(bits(x) >> 16);
    case Op::Low: return x & 0xFFFF;
    case Op::Double: return wrap(bits(x) << 1);
    case Op::Halve: return x >> 1;
    // The mask matters only for -2147483648, whose negation wraps back to itself; it comes out as
    // 0.
    case Op::Abs: return wrap((x < 0 ? 0u - bits(x) : bits(x)) & 0x7FFFFFFFu);
    case Op::Sqrt: {
      if (x < 0) return 0;
      // The floating-point root is only a first guess; the two loops move it to the largest r with
      // r * r <= x. The 64-bit type keeps (r + 1) * (r + 1) from overflowing near the top of the
      // range.
      auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)));
      while (r * r > x) --r;
      while ((r + 1) * (r + 1) <= x) ++r;
      return static_cast<std::int32_t>(r);
    }
    case Op::IntSin:
    case Op::IntCos: {
      // 1024 steps make just under a full turn, and results are scaled by 65536. Because the angle
      // falls slightly short and the result is truncated, intsin(256) is 65535, while intcos(0) is
      // 65536.
      const double a = static_cast<double>(x) * 0.006135922572265625;
      const double v = (op == Op::IntSin ? std::sin(a) : std::cos(a)) * 65536.0;
      return static_cast<std::int32_t>(std::trunc(v));
    }
    case Op::ToLower: return x >= 'A' && x <= 'Z' ? x + 32 : x;
    case Op::ToUpper: return x >= 'a' && x <= 'z' ? x - 32 : x;
    case Op::ToAscii: return x & 127;
    default: return char_class(op, x);
  }
}

std::int32_t apply_binary(Op op, std::int32_t a, std::int32_t b) {
  switch (op) {
    case Op::Mul:
    case Op::ImplMul: return wrap(bits(a) * bits(b));
    case Op::Div:
      // Division by zero yields the left operand, here and for the remainder: 7/0 and 7%0 are both
      // 7.
      if (b == 0) return a;
      if (b == -1) return wrap(0u - bits(a));  // INT_MIN / -1 stays INT_MIN
      return a / b;
    case Op::Rem:
      if (b == 0) return a;
      // In C++ the lowest integer % -1 is undefined although the remainder would be 0, so it must
      // not reach the line below.
      if (b == -1) return 0;
      return a % b;
    case Op::Add:
    case Op::ImplAdd: return wrap(bits(a) + bits(b));
    case Op::Sub: return wrap(bits(a) - bits(b));
    // Only the low five bits of the count are used, as C++ leaves wider shifts undefined: 1<<33 is
    // 2.
    case Op::Shl: return wrap(bits(a) << (bits(b) & 31));
    case Op::Shr: return a >> (bits(b) & 31);
    case Op::Lt: return a < b;
    case Op::Gt: return a > b;
    case Op::Le: return a <= b;
    case Op::Ge: return a >= b;
    case Op::Eq: return a == b;
    case Op::Ne: return a != b;
    case Op::And: return a & b;
    case Op::Xor: return a ^ b;
    case Op::Or: return a | b;
    case Op::LAnd: return a != 0 && b != 0;
    case Op::LOr: return a != 0 || b != 0;
    case Op::LXor: return (a != 0) != (b != 0);
    // "c ? a : b" is two left-to-right operators of equal precedence. For "0 ? 5 : 7", Then yields
    // kNoValue and Else replaces it with 7; for "1 ? 5 : 7", Else keeps the 5. Both branches are
    // always computed, and a branch value equal to kNoValue counts as absent.
    case Op::Then: return a != 0 ? b : kNoValue;
    case Op::Else: return a == kNoValue ? b : a;
    case Op::CloseLeft: return a;
    default: return 0;
  }
}

// Declared ahead because failed_number and operand_value call each other.
std::int32_t operand_value(std::string_view tok, std::uint32_t radix);

// Hex digits of `d` with single '_' allowed between two digits; none when
// another character stands in it.
std::optional<std::uint32_t> hex_digits(std::string_view d) {
  std::uint32_t v = 0;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int h = hex(d[i]);
    if (h >= 0) {
      // Overlong numbers keep their low 32 bits, so "$1FFFFFFFF" ends up as -1.
      v = v * 16u + static_cast<std::uint32_t>(h);
    } else if (d[i] == '_' && i > 0 && i + 1 < d.size() && hex(d[i - 1]) >= 0 && hex(d[i + 1]) >= 0) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  return v;
}

std::optional<std::uint32_t> radix_digits(std::string_view d, std::uint32_t radix) {
  if (radix == 16) return hex_digits(d);
  std::uint32_t v = 0;
  for (char c : d) {
    // One digit too large for the radix spoils the whole token: "102b" holds a 2 in base two and
    // ends up as 0.
    if (!is_digit(c) || static_cast<std::uint32_t>(c - '0') >= radix) return std::nullopt;
    v = v * radix + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

// Up to four bytes packed first-highest; none for zero or more than four.
struct Packer {
  std::uint32_t value = 0;
  int count = 0;
  // Counts on past four so that result() can reject an overlong constant. 'AB' packs to 65 * 256 +
  // 66 = 16706.
  void put(u8 c) {
    value = (value << 8) | c;
    ++count;
  }
  std::int32_t result() const { return count == 0 || count > 4 ? 0 : wrap(value); }
};

// Expects tok to begin with the opening quote. A doubled quote stands for one, so '''' is 39;
// whatever follows the closing quote is ignored.
std::int32_t char_constant(std::string_view tok) {
  Packer p;
  for (std::size_t i = 1; i < tok.size(); ++i) {
    if (tok[i] == '\'') {
      if (i + 1 < tok.size() && tok[i + 1] == '\'') {
        p.put('\'');
        ++i;
        continue;
      }
      return p.result();
    }
    p.put(static_cast<u8>(tok[i]));
    if (p.count > 4) return 0;
  }
  return 0;  // no closing quote
}

// Packs like char_constant but also takes backslash escapes and embedded expressions. A value
// comes only from reaching a closing quote.
std::int32_t string_constant(std::string_view tok) {
  Packer p;
  std::size_t i = 1;
  const auto put_all = [&](std::string_view s) {
    for (char c : s) p.put(static_cast<u8>(c));
  };
  while (i < tok.size()) {
    if (p.count > 4) return 0;
    const char c = tok[i];
    if (c == '"') {
      if (i + 1 < tok.size() && tok[i + 1] == '"') {
        p.put('"');
        i += 2;
        continue;
      }
      return p.result();
    }
    if (c == '\\') {
      if (i + 1 >= tok.size()) return 0;
      const char e = tok[i + 1];
      // A backslash before a quote makes it literal only if another quote follows. i then rests on
      // that second quote, which closes the string unless it is itself doubled: "a\"" packs 'a'
      // and '"', while "a\" is just 'a'.
      if (e == '"') {
        if (i + 2 < tok.size() && tok[i + 2] == '"') {
          p.put('"');
          i += 2;
          continue;
        }
        return p.result();
      }
      if (e == '\'' || e == '<' || e == '\\') {
        p.put(static_cast<u8>(e));
        i += 2;
        continue;
      }
      const char* const escapes = "bfnrt";
      const u8 codes[] = {8, 12, 10, 13, 9};
      bool done = false;
      for (int k = 0; k < 5; ++k) {
        if (e == escapes[k]) {
          p.put(codes[k]);
          i += 2;
          done = true;
          break;
        }
      }
      if (done) continue;
      if (e >= '0' && e <= '7') {
        std::uint32_t v = 0;
        // Takes at most three octal digits and keeps the low byte: \101 is 65 and \777 is 255.
        std::size_t j = i + 1;
        while (j < tok.size() && j < i + 4 && tok[j] >= '0' && tok[j] <= '7') {
          v = v * 8 + static_cast<std::uint32_t>(tok[j] - '0');
          ++j;
        }
        p.put(static_cast<u8>(v & 0xFF));
        i = j;
        continue;
      }
      // The character itself is read as an ordinary one on the next pass, so \q gives q.
      ++i;  // the backslash is dropped
      continue;
    }
    if (c == '<') {
      const auto close = tok.find('>', i + 1);
      const std::string_view inner =
          tok.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      std::array<char, 16> buf{};
      // The text up to '>' is a full expression whose value goes in as decimal digits: <1+2> adds
      // the byte '3'. The recursion ends because the inner text is shorter than the token. The
      // 16-byte buffer holds the longest result, the 11 characters of -2147483648.
      const std::int32_t v = evaluate_expr(inner);
      const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
      put_all(std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())));
      i = close == std::string_view::npos ? tok.size() : close + 1;
      continue;
    }
    p.put(static_cast<u8>(c));
    ++i;
  }
  return 0;  // unterminated
}

// Second try for a token its radix couldn't read, this time with the last letter as a base suffix:
// "1Fh" becomes "1F" in base 16, which is 31, and "17q" is 15. Each retry drops one character, so
// the mutual recursion ends.
std::int32_t failed_number(std::string_view tok) {
  if (tok.size() >= 2 && is_digit(tok.front())) {
    std::uint32_t radix = 0;
    switch (tok.back()) {
      case 'b': case 'B': radix = 2; break;
      case 'd': case 'D': radix = 10; break;
      case 'h': case 'H': radix = 16; break;
      case 'o': case 'O': case 'q': case 'Q': radix = 8; break;
      default: break;
    }
    if (radix != 0) return operand_value(tok.substr(0, tok.size() - 1), radix);
  }
  return 0;
}

std::int32_t operand_value(std::string_view tok, std::uint32_t radix) {
  if (tok.empty()) return 0;
  const auto first = static_cast<u8>(tok.front());
  // A word that no name replaced is worth 0. In base 16 the test is skipped, since a letter may
  // then be a digit.
  if (first >= 'A' && first <= 127 && radix < 11) {
    if (tok.size() == 2 && first == '^') {
      // A caret and a letter give the letter's place in the alphabet, in either case: "^A" is 1
      // and "^Z" is 26.
      const std::int32_t v = (static_cast<u8>(tok[1]) | 32) - 96;
      return v <= 26 ? v : 0;
    }
    return 0;
  }
  if (tok.size() == 1) {
    return is_digit(tok[0]) && static_cast<std::uint32_t>(tok[0] - '0') < radix ? tok[0] - '0' : 0;
  }
  if (first == '\'') return char_constant(tok);
  if (first == '"') return string_constant(tok);
  std::optional<std::uint32_t> v;
  if (first == '$' || first == '&') {
    v = hex_digits(tok.substr(1));
  } else if (tok.size() > 2 && tok.starts_with("0x")) {
    v = hex_digits(tok.substr(2));
  } else if (is_digit(tok.front())) {
    v = radix_digits(tok, radix);
  }
  if (v) return wrap(*v);
  return failed_number(tok);
}

enum class Pending { None, Mul, Add };

struct Entry {
  Op op;
  std::int8_t prec;
};

// Operators wait on ops_ until one that binds no tighter arrives, and their operands wait on
// values_. Brackets have precedence 1, below all infix operators and above the Bottom entry at -1,
// so reduce() stops at an open bracket and never takes Bottom off. Use an instance for one run, as
// nothing resets the value stack or the bracket count.
class Evaluator {
 public:
  explicit Evaluator(std::string_view s) : s_(s) {}

  // Alternates between two positions: the outer loop reads prefixes, brackets and one operand; the
  // inner loop reads closing brackets until an infix operator sends it back or the text ends. The
  // same sign differs by position: '<' is High before an operand and Lt after one.
  std::int32_t run() {
    ops_[0] = {Op::Bottom, -1};
    nops_ = 1;
    // A text without operators is one token, blanks included, so "12 " is 0 although "12 + 0" is
    // 12.
    if (single_operand()) return operand_value(s_, 10);
    std::size_t i = 0;
    Pending pending = Pending::None;
    while (true) {
      // Operand position.
      while (at(i) == ' ') ++i;
      const u8 c = at(i);
      if (c == '-' || c == '~' || c == '!' || c == '<' || c == '>' || c == '+') {
        if (c == '+') {
          ++i;
          continue;
        }
        Op op = c == '-' ? Op::Neg : c == '~' ? Op::Not : Op::LNot;
        if (c == '<' || c == '>') {
          const bool twice = at(i + 1) == c;
          op = c == '<' ? (twice ? Op::Double : Op::High) : (twice ? Op::Halve : Op::Low);
          if (twice) ++i;
        }
        ++i;
        // Prefixes are pushed without reducing, so they apply from the innermost out: "-~5" takes
        // ~5 = -6 first and gives 6.
        if (!push_op(op, 14)) return 0;
        continue;
      }
      if (c == '(' || c == '[') {
        ++i;
        ++open_;
        if (!push_op(Op::Bracket, 1)) return 0;
        continue;
      }
      const std::size_t start = i;
      if (c == '*') {
        ++i;
      } else if (!(i >= s_.size() || c == 0 || c == ')' || c == ']' || c == ',' || c == ';' ||
                   is_stop_byte(c))) {
        bool quoted = false;
        while (i < s_.size()) {
          const u8 b = at(i);
          // Operator characters pass between single quotes, but a blank ends the token even there.
          if (i > start && (b == 0 || b == ' ' || (!quoted && !is_operand_char(b)))) break;
          if (b == '\'') quoted = !quoted;
          ++i;
        }
      }
      const std::string_view tok = s_.substr(start, i - start);
      if (at(i) == '(') {
        // The '(' stays unread; the next pass pushes it as a bracket above the function, which is
        // applied once the bracket has closed.
        if (const auto f = function(tok)) {
          if (!push_op(*f, 15)) return 0;
          continue;
        }
        pending = Pending::Mul;
      } else if (at(i) == '[') {
        pending = Pending::Add;
      }
      // An empty token is worth 0, so "5+" is 5.
      if (!push_value(operand_value(tok, 10))) return 0;
      while (at(i) == ' ') ++i;

      // Operator position.
      bool to_operand = false;
      while (!to_operand) {
        const u8 o = at(i);
        if (i >= s_.size() || o == 0) return finish();
        if (o == ')' || o == ']') {
          // Either closer ends either opener, so "(1+2]" is 3. A closer with nothing open makes
          // the whole result 0.
          if (open_ == 0) return 0;
          --open_;
          reduce(2);
          if (ops_[nops_ - 1].op == Op::Bracket) --nops_;
          ++i;
          continue;
        }
        Op op;
        std::int8_t prec;
        // A bracket directly after a word implies an operator, and no input is consumed for it:
        // "3(4)" is 12. The implied addition binds tighter than a prefix, so "-5[2]" is -(5 + 2) =
        // -7. After a closing bracket nothing is implied, and "(2)(3)" gives 0.
        if (pending != Pending::None) {
          op = pending == Pending::Mul ? Op::ImplMul : Op::ImplAdd;
          prec = pending == Pending::Mul ? 13 : 15;
          pending = Pending::None;
        } else {
          while (i < s_.size() && ((at(i) >= 1 && at(i) <= 32) || at(i) >= 0x80)) ++i;
          if (i >= s_.size() || at(i) == 0) return 0;
          if (!infix(i, op, prec)) return 0;
        }
        // Finishes what binds at least as tightly before the new operator goes on, which makes
        // equal ones run left to right: "10-3-2" is 5.
        reduce(prec);
        if (!push_op(op, prec)) return 0;
        to_operand = true;
      }
    }
  }

 private:
  u8 at(std::size_t i) const { return i < s_.size() ? static_cast<u8>(s_[i]) : 0; }

  bool single_operand() const {
    if (s_.empty()) return true;
    const u8 c = at(0);
    switch (c) {
      case '!': case '(': case ')': case '*': case '+': case ',': case '-': case ';': case '<':
      case '>': case '[': case ']': case '~':
        return false;
      default:
        break;
    }
    if (is_stop_byte(c)) return false;
    for (std::size_t i = 1; i < s_.size(); ++i) {
      const u8 b = at(i);
      if (b != ' ' && !is_operand_char(b)) return false;
    }
    return true;
  }

  static std::optional<Op> function(std::string_view tok) {
    for (const auto& f : kFunctions) {
      if (f.name == tok) return f.op;
    }
    return std::nullopt;
  }

  bool infix(std::size_t& i, Op& op, std::int8_t& prec) const {
    const u8 a = at(i);
    const u8 b = at(i + 1);
    struct Two {
      char a, b;
      Op op;
      std::int8_t prec;
    };
    // Tried before the single characters, or "<=" would be read as '<'. It also means "5--3" is a
    // logical exclusive or, giving 0, while "5- -3" is 8.
    static constexpr Two kTwo[] = {
        {'%', '%', Op::Rem, 13}, {'/', '/', Op::Rem, 13},  {'<', '<', Op::Shl, 11},
        {'>', '>', Op::Shr, 11}, {'<', '=', Op::Le, 10},   {'>', '=', Op::Ge, 10},
        {'=', '=', Op::Eq, 9},   {'!', '=', Op::Ne, 9},    {'<', '>', Op::Ne, 9},
        {'&', '&', Op::LAnd, 5}, {'*', '*', Op::LAnd, 5},  {'|', '|', Op::LOr, 4},
        {'+', '+', Op::LOr, 4},  {'-', '-', Op::LXor, 4},  {'!', ':', Op::Then, 3},
        {'!', '?', Op::Else, 3},
    };
    for (const auto& t : kTwo) {
      if (a == static_cast<u8>(t.a) && b == static_cast<u8>(t.b)) {
        op = t.op;
        prec = t.prec;
        i += 2;
        return true;
      }
    }
    struct One {
      char a;
      Op op;
      std::int8_t prec;
    };
    static constexpr One kOne[] = {
        {'*', Op::Mul, 13}, {'/', Op::Div, 13}, {'%', Op::Rem, 13}, {'+', Op::Add, 12},
        {'-', Op::Sub, 12}, {'<', Op::Lt, 10},  {'>', Op::Gt, 10},  {'=', Op::Eq, 9},
        {'#', Op::Ne, 9},   {'&', Op::And, 8},  {'^', Op::Xor, 7},  {'~', Op::Xor, 7},
        {'|', Op::Or, 6},   {'!', Op::Or, 6},   {'?', Op::Then, 3}, {':', Op::Else, 3},
        {')', Op::CloseLeft, 2}, {']', Op::CloseLeft, 2},
    };
    for (const auto& t : kOne) {
      if (a == static_cast<u8>(t.a)) {
        op = t.op;
        prec = t.prec;
        i += 1;
        return true;
      }
    }
    return false;
  }

  bool push_op(Op op, std::int8_t prec) {
    if (nops_ == ops_.size()) return false;
    ops_[nops_++] = {op, prec};
    return true;
  }
  bool push_value(std::int32_t v) {
    if (nvalues_ == values_.size()) return false;
    values_[nvalues_++] = v;
    return true;
  }
  // A missing operand reads as 0 instead of running below the stack.
  std::int32_t pop_value() { return nvalues_ == 0 ? 0 : values_[--nvalues_]; }

  void reduce(std::int8_t p) {
    while (nops_ > 0) {
      const Entry top = ops_[nops_ - 1];
      if (!(top.prec > p || (top.prec == p && p != 14))) break;
      --nops_;
      if (is_unary(top.op)) {
        const std::int32_t x = pop_value();
        push_value(apply_unary(top.op, x));
      } else {
        // The right operand was pushed last, so it comes off first; swapping these lines would
        // turn 5-3 into 3-5.
        const std::int32_t b = pop_value();
        const std::int32_t a = pop_value();
        push_value(apply_binary(top.op, a, b));
      }
    }
  }

  std::int32_t finish() {
    // Has to precede the reduction: reduce(0) would take a leftover bracket for a two-operand
    // operator.
    if (open_ != 0) return 0;
    reduce(0);
    return nvalues_ == 0 ? 0 : values_[nvalues_ - 1];
  }

  std::string_view s_;
  // Every pushed entry consumes at least one byte of the at most 511.
  std::array<Entry, 2 * kMaxText + 4> ops_{};
  std::array<std::int32_t, 2 * kMaxText + 4> values_{};
  std::size_t nops_ = 0;
  std::size_t nvalues_ = 0;
  int open_ = 0;
};

// The first `n` characters of a UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < s.size(); ++k) pos += text::next_code_point(s, pos).length;
  return s.substr(0, pos);
}

}  // namespace

// On failure the partly filled output is dropped, so callers get either the full expansion or
// none.
std::optional<std::string> expand_expr_names(std::string_view text, const NameResolver& names) {
  Expander e{names, {}, 0};
  std::string out;
  if (!e.expand(text, out)) return std::nullopt;
  return out;
}

std::int32_t evaluate_expr(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kMaxText));
  // Points become letters, so a dotted name left unreplaced is one word and
  // 1.5 is no number.
  std::array<char, kMaxText> prepared{};
  std::size_t n = 0;
  for (char c : text) {
    if (c == '\0') break;
    prepared[n++] = c == '.' ? 'X' : c;
  }
  // The evaluator keeps only a view, so prepared must outlive it. Copying stopped at the first
  // zero byte, which leaves 0 free to mean the end in at().
  Evaluator ev(std::string_view(prepared.data(), n));
  return ev.run();
}

std::int32_t eval_expr_int(std::string_view text, const NameResolver& names) {
  // Without names and without "##" the expansion is the text itself.
  if (!names.knows_names() && text.find("##") == std::string_view::npos) return evaluate_expr(text);
  const auto expanded = expand_expr_names(text, names);
  // A name cycle or an exceeded limit gives 0, like a rejected expression.
  return expanded ? evaluate_expr(*expanded) : 0;
}

std::string eval_expr_text(std::string_view text, const NameResolver& names) {
  return expand_expr_names(text, names).value_or(std::string());
}

std::optional<std::pair<std::int32_t, std::int32_t>> eval_expr_pair(std::string_view text,
                                                                    const NameResolver& names) {
  // Cut before the search, so a comma beyond the first 511 characters isn't found and yields none.
  text = first_chars(text, kMaxText);
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Splitting precedes expansion, so a comma inside a replacement never separates the pair. For
  // "1,2,3" the second part is "2,3", which the evaluator rejects, giving 1 and 0.
  return std::pair{eval_expr_int(text.substr(0, comma), names),
                   eval_expr_int(text.substr(comma + 1), names)};
}

std::vector<float> collect_expr_floats(std::string_view text) {
  std::vector<float> out;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = text::strip_white_space(text.substr(0, comma));
    // Empty pieces add nothing, so "1,,2" yields two floats and later values move up.
    if (!piece.empty()) {
      // Plain decimals are tried as floats first because the evaluator has no fractions and would
      // make 1.5 a 0. Other pieces, such as "2*3", are evaluated as integers and converted.
      const bool decimal = piece.find_first_not_of("+-.0123456789eE") == std::string_view::npos;
      const auto f = decimal ? text::read_float_word(piece) : std::nullopt;
      out.push_back(f ? *f : static_cast<float>(eval_expr_int(piece)));
    }
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace kvq_formats::expr
