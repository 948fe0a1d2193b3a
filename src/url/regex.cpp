// Regular-expression engine: a parser for the ECMAScript pattern grammar under the
// unicode-sets ('v') flag, a compiler to a small instruction list, and a backtracking
// matcher that counts its steps.
// https://tc39.es/ecma262/#sec-regexp-regular-expression-objects
#include "url/regex.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>

#include "url/regex_unicode.h"

namespace kabuk::url {

namespace {

// Limits that keep compiling untrusted text cheap: group nesting (the parser recurses)
// and the size of the instruction list (counted repetitions are expanded).
constexpr int kMaxNesting = 200;
// Caps the instruction list: Compiler::add sets too_large_ once the list grows past this size, and
// compile then reports "pattern too large".
constexpr std::size_t kMaxInstructions = 100'000;
// Largest min, or finite max, that a quantifier may have. emit_repeat emits one copy of the body
// per count, so "a{100001}" is rejected before any copy is emitted. parse_decimal's clamp to
// 1,000,000,000 also ends up rejected here.
constexpr std::size_t kMaxRepeatCount = 100'000;

// --- code-point sets -------------------------------------------------------------------

// Sorted, disjoint, non-adjacent inclusive ranges.
using CharSet = std::vector<std::pair<char32_t, char32_t>>;

// Sorts by start, then merges each range into the previous one when it overlaps or touches it. For
// example {5,9},{0,3},{4,4} sorts to {0,3},{4,4},{5,9} and merges into the single range {0,9},
// since 4 <= 3 + 1 and 5 <= 4 + 1. The other set operations here expect this form.
CharSet normalize(CharSet s) {
  std::sort(s.begin(), s.end());
  CharSet out;
  for (const auto& r : s) {
    if (!out.empty() && r.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Concatenates the ranges and lets normalize sort and merge them, so `b` may overlap `a`.
CharSet set_union(CharSet a, const CharSet& b) {
  a.insert(a.end(), b.begin(), b.end());
  return normalize(std::move(a));
}

// Walks the gaps between the ranges of a normalized set, where `next` is the first code point not
// yet covered. For {'0','9'} the result is {0,'/'} and {':',kMaxCodePoint}. An empty set gives one
// range from 0 to kMaxCodePoint.
CharSet set_complement(const CharSet& a) {
  CharSet out;
  char32_t next = 0;
  for (const auto& r : a) {
    if (r.first > next) out.emplace_back(next, r.first - 1);
    next = r.second + 1;
  }
  // Skipped when the last range already ends at kMaxCodePoint, since `next` then lies past it.
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

// De Morgan's law: the intersection is the complement of the union of the complements. This reuses
// the two operations above and keeps the result normalized.
CharSet set_intersection(const CharSet& a, const CharSet& b) {
  return set_complement(set_union(set_complement(a), set_complement(b)));
}

CharSet set_difference(const CharSet& a, const CharSet& b) {
  return set_intersection(a, set_complement(b));
}

// Binary search over a sorted set: upper_bound finds the first range that starts after `c`, so
// only the range just before it can contain `c`.
bool set_contains(const CharSet& s, char32_t c) {
  auto it = std::upper_bound(s.begin(), s.end(), c,
                             [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  // Every range starts after `c`, so none contains it.
  if (it == s.begin()) return false;
  --it;
  return c <= it->second;
}

// Ranges are listed in code-point order because set_contains binary-searches them. kWordChars is
// the ASCII set used by \w, \W and the word-boundary tests.
const CharSet kDigits = {{U'0', U'9'}};
const CharSet kWordChars = {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
// The code points matched by \s; \S uses the same set with the negated flag.
const CharSet kWhiteSpace = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},
                             {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
                             {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
                             {0xFEFF, 0xFEFF}};

// Op::dot never matches these four code points.
bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }
bool is_word_char(char32_t c) { return set_contains(kWordChars, c); }
bool is_decimal_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_hex_digit(char32_t c) {
  return is_decimal_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
// Callers check is_hex_digit first; anything that is not a decimal digit or a lowercase hex letter
// is taken as an uppercase one.
unsigned hex_value(char32_t c) {
  if (is_decimal_digit(c)) return c - U'0';
  if (c >= U'a' && c <= U'f') return c - U'a' + 10;
  return c - U'A' + 10;
}
// Only these characters and "/" may be escaped with "\" outside a class to stand for themselves.
bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// --- syntax tree -----------------------------------------------------------------------

struct Node {
  // Assertions, empty nodes and lookaheads consume nothing, which nullable relies on.
  enum class Kind {
    empty, literal, set, dot, line_start, line_end, word_boundary, not_word_boundary,
    group, concat, alternation, repeat, lookahead,
  };
  explicit Node(Kind k) : kind(k) {}
  Kind kind;
  // literal: the code point to match.
  char32_t ch = 0;
  // set: an index into the parser's class list, which later becomes RegexProgram::classes.
  std::size_t set_index = 0;
  bool negated = false;  // set: complemented; lookahead: negative
  int capture = -1;      // group: its capturing group number, or -1
  // repeat: the lower and upper counts, with max ignored when unbounded. "x{2,}" gives min 2 and
  // unbounded; "x?" gives min 0 and max 1.
  std::size_t min = 0;
  std::size_t max = 0;
  bool unbounded = false;
  bool greedy = true;
  // group, repeat and lookahead hold one child; concat and alternation hold two or more, in
  // pattern order.
  std::vector<std::unique_ptr<Node>> kids;
};

using NodePtr = std::unique_ptr<Node>;

// A bracket class or class escape. The top-level negation is kept apart from the set and applied
// at match time, after any case-insensitive lookups.
struct ClassEntry {
  CharSet set;
  bool negated = false;
};

// Recursive-descent parser over code points, with `i_` as its only cursor. Each parse method
// consumes what it recognises and returns null or false after recording an error, so callers just
// propagate the failure upward.
class Parser {
 public:
  explicit Parser(std::u32string pattern) : p_(std::move(pattern)) {}

  // A whole pattern is one disjunction that must consume all the input.
  NodePtr parse() {
    NodePtr root = parse_disjunction();
    if (!root) return nullptr;
    if (i_ < p_.size()) {
      // parse_disjunction only stops early at an unmatched ")".
      return fail("unmatched ')'");
    }
    return root;
  }

  const std::string& error() const { return error_; }
  std::vector<ClassEntry>& classes() { return classes_; }
  int capture_count() const { return capture_count_; }

 private:
  // Keeps only the first error, since outer callers may fail again with more generic reasons while
  // unwinding. It returns null so it can be returned directly.
  NodePtr fail(std::string_view reason) {
    if (error_.empty()) error_ = std::string(kRegexSyntaxErrorPrefix) + std::string(reason);
    return nullptr;
  }
  // Works like fail, but with a different prefix, so constructs the engine does not support are
  // told apart from malformed patterns.
  NodePtr unsupported(std::string_view what) {
    if (error_.empty()) error_ = std::string(kRegexUnsupportedPrefix) + std::string(what);
    return nullptr;
  }
  bool at_end() const { return i_ >= p_.size(); }
  // Yields 0 past the end, so a real NUL in the pattern can be told apart only by pairing peek
  // with has or at_end, as the callers do.
  char32_t peek(std::size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : 0; }
  bool has(std::size_t k) const { return i_ + k < p_.size(); }

  // Stores the class in classes_ and makes a node that refers to it by index; the compiled program
  // later takes the whole list.
  NodePtr make_set(CharSet set, bool negated) {
    classes_.push_back({std::move(set), negated});
    auto n = std::make_unique<Node>(Node::Kind::set);
    n->set_index = classes_.size() - 1;
    return n;
  }

  // Splits alternatives on "|" at this nesting level. A single alternative is returned as is,
  // without an alternation node.
  NodePtr parse_disjunction() {
    NodePtr first = parse_alternative();
    if (!first) return nullptr;
    if (peek() != U'|' || at_end()) return first;
    auto alt = std::make_unique<Node>(Node::Kind::alternation);
    alt->kids.push_back(std::move(first));
    while (!at_end() && peek() == U'|') {
      ++i_;
      NodePtr next = parse_alternative();
      if (!next) return nullptr;
      alt->kids.push_back(std::move(next));
    }
    return alt;
  }

  // Gathers terms up to "|", ")" or the end. An empty alternative, as in "a|" or "()", becomes an
  // empty node, and a single term is returned unwrapped.
  NodePtr parse_alternative() {
    auto seq = std::make_unique<Node>(Node::Kind::concat);
    while (!at_end() && peek() != U'|' && peek() != U')') {
      NodePtr term = parse_term();
      if (!term) return nullptr;
      seq->kids.push_back(std::move(term));
    }
    if (seq->kids.empty()) return std::make_unique<Node>(Node::Kind::empty);
    if (seq->kids.size() == 1) return std::move(seq->kids.front());
    return seq;
  }

  // True when the cursor is on the first character of a quantifier; used to reject quantified
  // assertions.
  bool quantifier_follows() const {
    char32_t c = peek();
    return has(0) && (c == U'*' || c == U'+' || c == U'?' || c == U'{');
  }

  // An assertion may not carry a quantifier under the unicode flags.
  NodePtr assertion(Node::Kind kind, std::size_t length) {
    i_ += length;
    if (quantifier_follows()) return fail("nothing to repeat");
    return std::make_unique<Node>(kind);
  }

  // Assertions and lookaheads are tried before atoms because they may not take a quantifier. "^*"
  // fails with "nothing to repeat", while "a*" goes through parse_atom and parse_quantifier.
  NodePtr parse_term() {
    char32_t c = peek();
    if (c == U'^') return assertion(Node::Kind::line_start, 1);
    if (c == U'$') return assertion(Node::Kind::line_end, 1);
    if (c == U'\\' && peek(1) == U'b' && has(1)) return assertion(Node::Kind::word_boundary, 2);
    if (c == U'\\' && peek(1) == U'B' && has(1)) return assertion(Node::Kind::not_word_boundary, 2);
    // "(?=" or "(?!": all three characters are consumed before the body.
    if (c == U'(' && peek(1) == U'?' && (peek(2) == U'=' || peek(2) == U'!') && has(2)) {
      bool negative = peek(2) == U'!';
      i_ += 3;
      NodePtr body = parse_group_body();
      if (!body) return nullptr;
      auto look = std::make_unique<Node>(Node::Kind::lookahead);
      look->negated = negative;
      look->kids.push_back(std::move(body));
      if (quantifier_follows()) return fail("nothing to repeat");
      return look;
    }
    NodePtr atom = parse_atom();
    if (!atom) return nullptr;
    return parse_quantifier(std::move(atom));
  }

  // Parses a disjunction and its closing ")"; the opening part is already consumed.
  NodePtr parse_group_body() {
    // depth_ bounds the recursion for groups and lookaheads. Nested classes in parse_class_operand
    // share the same counter and limit.
    if (depth_ >= kMaxNesting) return fail("groups nested too deeply");
    ++depth_;
    NodePtr body = parse_disjunction();
    --depth_;
    if (!body) return nullptr;
    if (at_end() || peek() != U')') return fail("unterminated group");
    ++i_;
    return body;
  }

  // Reads a run of decimal digits. The value saturates at 1,000,000,000, so a long number such as
  // "{99999999999}" cannot overflow; it fails the kMaxRepeatCount check at compile time instead.
  bool parse_decimal(std::size_t& out) {
    if (!has(0) || !is_decimal_digit(peek())) return false;
    out = 0;
    while (has(0) && is_decimal_digit(peek())) {
      out = std::min<std::size_t>(out * 10 + (peek() - U'0'), 1'000'000'000);
      ++i_;
    }
    return true;
  }

  // Wraps the atom in a repeat node when a quantifier follows. "*" is {0,}, "+" is {1,} and "?" is
  // {0,1}. "{n}", "{n,}" and "{n,m}" are read literally, and a trailing "?" makes any of them
  // lazy. A "{" that does not form a complete quantifier is an error here, not a literal.
  NodePtr parse_quantifier(NodePtr atom) {
    if (at_end()) return atom;
    std::size_t min = 0;
    std::size_t max = 0;
    bool unbounded = false;
    char32_t c = peek();
    if (c == U'*') {
      unbounded = true;
      ++i_;
    } else if (c == U'+') {
      min = 1;
      unbounded = true;
      ++i_;
    } else if (c == U'?') {
      max = 1;
      ++i_;
    } else if (c == U'{') {
      ++i_;
      if (!parse_decimal(min)) return fail("incomplete quantifier");
      max = min;
      if (has(0) && peek() == U',') {
        ++i_;
        // "{n,}" has no upper bound.
        if (!parse_decimal(max)) unbounded = true;
      }
      if (!has(0) || peek() != U'}') return fail("incomplete quantifier");
      ++i_;
      // "{3,2}" is rejected; "{2,2}" is allowed and equals "{2}".
      if (!unbounded && min > max) return fail("numbers out of order in {} quantifier");
    } else {
      return atom;
    }
    bool greedy = true;
    if (has(0) && peek() == U'?') {
      greedy = false;
      ++i_;
    }
    auto rep = std::make_unique<Node>(Node::Kind::repeat);
    rep->min = min;
    rep->max = max;
    rep->unbounded = unbounded;
    rep->greedy = greedy;
    rep->kids.push_back(std::move(atom));
    return rep;
  }

  // Handles single-character atoms, groups, classes and escapes. A quantifier character or brace
  // found here has nothing before it to repeat. ")" and "|" never reach this point, because
  // parse_alternative stops on them.
  NodePtr parse_atom() {
    char32_t c = peek();
    switch (c) {
      case U'.':
        ++i_;
        return std::make_unique<Node>(Node::Kind::dot);
      case U'(':
        return parse_group();
      // A "^" right after "[" negates the whole class. The negation is stored in the class entry
      // rather than applied by complementing the set.
      case U'[': {
        ++i_;
        bool negated = false;
        if (has(0) && peek() == U'^') {
          negated = true;
          ++i_;
        }
        CharSet set;
        if (!parse_class_contents(set)) return nullptr;
        return make_set(std::move(set), negated);
      }
      case U'\\':
        return parse_atom_escape();
      case U'*':
      case U'+':
      case U'?':
        return fail("nothing to repeat");
      case U'{':
        return fail("lone quantifier brackets");
      case U'}':
      case U']':
        return fail("lone bracket");
      // Any other code point matches itself.
      default: {
        ++i_;
        auto n = std::make_unique<Node>(Node::Kind::literal);
        n->ch = c;
        return n;
      }
    }
  }

  // Numbers capturing groups in the order their "(" appears, plain and named alike. The capture
  // numbers inside any node therefore form one contiguous range, which capture_span relies on.
  NodePtr parse_group() {
    ++i_;  // "("
    int capture = -1;
    if (has(0) && peek() == U'?') {
      char32_t k = peek(1);
      if (k == U':') {
        i_ += 2;
      } else if (k == U'<' && (peek(2) == U'=' || peek(2) == U'!')) {
        return unsupported("lookbehind");
      } else if (k == U'<') {
        i_ += 2;
        std::u32string name;
        if (!parse_group_name(name)) return nullptr;
        // Names must be unique across the pattern, so a second "(?<x>" fails.
        if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
          return fail("duplicate capture group name");
        }
        names_.push_back(name);
        capture = ++capture_count_;
      } else if (k == U'i' || k == U'm' || k == U's' || k == U'-') {
        return unsupported("modifiers");
      } else {
        return fail("invalid group");
      }
    } else {
      capture = ++capture_count_;
    }
    NodePtr body = parse_group_body();
    if (!body) return nullptr;
    auto g = std::make_unique<Node>(Node::Kind::group);
    g->capture = capture;
    g->kids.push_back(std::move(body));
    return g;
  }

  // Reads a name up to ">". Its first code point must satisfy is_identifier_start or be "$" or
  // "_"; later ones may satisfy is_identifier_part or be "$", U+200C or U+200D. An empty name, as
  // in "(?<>a)", or a missing ">" fails.
  bool parse_group_name(std::u32string& name) {
    while (has(0) && peek() != U'>') {
      char32_t c = peek();
      bool ok = name.empty() ? (is_identifier_start(c) || c == U'$' || c == U'_')
                             : (is_identifier_part(c) || c == U'$' || c == 0x200C || c == 0x200D);
      if (c == U'\\') {
        unsupported("escapes in group names");
        return false;
      }
      if (!ok) {
        fail("invalid capture group name");
        return false;
      }
      name.push_back(c);
      ++i_;
    }
    if (!has(0) || name.empty()) {
      fail("invalid capture group name");
      return false;
    }
    ++i_;  // ">"
    return true;
  }

  // Character class escapes: \d \D \s \S \w \W.
  static bool class_escape(char32_t c, CharSet& set, bool& negated) {
    switch (c) {
      case U'd': set = kDigits; negated = false; return true;
      case U'D': set = kDigits; negated = true; return true;
      case U's': set = kWhiteSpace; negated = false; return true;
      case U'S': set = kWhiteSpace; negated = true; return true;
      case U'w': set = kWordChars; negated = false; return true;
      case U'W': set = kWordChars; negated = true; return true;
      default: return false;
    }
  }

  // Handles escapes outside classes. A class escape becomes a set node, and the unsupported
  // backreference and property forms are reported. Everything else must be a character escape that
  // yields one literal.
  NodePtr parse_atom_escape() {
    ++i_;  // "\"
    if (at_end()) return fail("\\ at end of pattern");
    char32_t c = peek();
    CharSet set;
    bool negated = false;
    if (class_escape(c, set, negated)) {
      ++i_;
      // "\D", "\S" and "\W" keep the plain set and set the negated flag, just as "[^...]" does.
      return make_set(std::move(set), negated);
    }
    if (c == U'k') return unsupported("named backreferences");
    // Any of "\1" through "\9" starts a backreference, so even "\8" is rejected here instead of
    // being read as a literal.
    if (c >= U'1' && c <= U'9') return unsupported("backreferences");
    if (c == U'p' || c == U'P') return unsupported("property escapes");
    char32_t value;
    if (!parse_character_escape(false, value)) return nullptr;
    auto n = std::make_unique<Node>(Node::Kind::literal);
    n->ch = value;
    return n;
  }

  // Reads exactly `digits` hex digits, so "41" with 2 digits gives 0x41. On failure the cursor has
  // not moved.
  bool parse_hex(std::size_t digits, char32_t& out) {
    out = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      if (!has(k) || !is_hex_digit(peek(k))) return false;
      out = out * 16 + hex_value(peek(k));
    }
    i_ += digits;
    return true;
  }

  // The escape after "\" (positioned on its first character).
  bool parse_character_escape(bool in_class, char32_t& out) {
    // Handles the escapes shared by atoms and classes. `in_class` also allows "\b" as backspace
    // and the escaped class punctuators.
    char32_t c = peek();
    switch (c) {
      case U'f': out = 0x0C; ++i_; return true;
      case U'n': out = 0x0A; ++i_; return true;
      case U'r': out = 0x0D; ++i_; return true;
      case U't': out = 0x09; ++i_; return true;
      case U'v': out = 0x0B; ++i_; return true;
      case U'c': {
        char32_t l = peek(1);
        if (has(1) && ((l >= U'a' && l <= U'z') || (l >= U'A' && l <= U'Z'))) {
          // A control letter maps to its code modulo 32: "\cJ" and "\cj" both give 0x0A, since 'J'
          // is 74 and 'j' is 106.
          out = l % 32;
          i_ += 2;
          return true;
        }
        fail("invalid unicode escape");
        return false;
      }
      // "\0" is NUL only when no digit follows it; "\01" is an error, not an octal escape.
      case U'0':
        if (has(1) && is_decimal_digit(peek(1))) {
          fail("invalid decimal escape");
          return false;
        }
        out = 0;
        ++i_;
        return true;
      case U'x':
        ++i_;
        if (!parse_hex(2, out)) {
          fail("invalid escape");
          return false;
        }
        return true;
      case U'u':
        ++i_;
        return parse_unicode_escape(out);
      default:
        break;
    }
    // Identity escapes are limited to the syntax characters and "/", so "\a" is an error.
    if (is_syntax_character(c) || c == U'/') {
      out = c;
      ++i_;
      return true;
    }
    if (in_class) {
      if (c == U'b') {
        out = 0x08;
        ++i_;
        return true;
      }
      // Inside a class these punctuators may also be escaped, as in "[\-]" for a hyphen or "[\&]".
      if (std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos) {
        out = c;
        ++i_;
        return true;
      }
    }
    fail("invalid escape");
    return false;
  }

  // After "\u": "{hex}" or four hex digits, a surrogate pair written as two escapes
  // being one code point.
  bool parse_unicode_escape(char32_t& out) {
    if (has(0) && peek() == U'{') {
      ++i_;
      out = 0;
      std::size_t n = 0;
      while (has(0) && is_hex_digit(peek())) {
        out = out * 16 + hex_value(peek());
        ++i_;
        ++n;
        if (out > kMaxCodePoint) {
          fail("invalid unicode escape");
          return false;
        }
      }
      if (n == 0 || !has(0) || peek() != U'}') {
        fail("invalid unicode escape");
        return false;
      }
      ++i_;
      return true;
    }
    if (!parse_hex(4, out)) {
      fail("invalid unicode escape");
      return false;
    }
    if (out >= 0xD800 && out <= 0xDBFF && peek() == U'\\' && peek(1) == U'u' && has(5)) {
      std::size_t save = i_;
      i_ += 2;
      char32_t low;
      if (parse_hex(4, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out = 0x10000 + ((out - 0xD800) << 10) + (low - 0xDC00);
      } else {
        i_ = save;
      }
    }
    return true;
  }

  // One class operand. `set` always holds what the operand matches; `single` and `ch` are set only
  // for a single character, the only kind that may be a range endpoint.
  struct Operand {
    CharSet set;
    bool single = false;
    char32_t ch = 0;
  };

  // True on a doubled reserved punctuator such as "!!" or "&&", which cannot start an operand.
  bool is_double_punctuator() const {
    char32_t c = peek();
    return has(1) && peek(1) == c &&
           std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
  }

  bool next_is(char32_t a, char32_t b) const { return has(1) && peek() == a && peek(1) == b; }

  // ClassSetOperand (a nested class, a class escape or one character).
  bool parse_class_operand(Operand& op) {
    if (at_end()) {
      fail("unterminated character class");
      return false;
    }
    char32_t c = peek();
    if (c == U'[') {
      // Nested classes share depth_ with groups and count against the same limit.
      if (depth_ >= kMaxNesting) {
        fail("classes nested too deeply");
        return false;
      }
      ++i_;
      bool negated = false;
      if (has(0) && peek() == U'^') {
        negated = true;
        ++i_;
      }
      ++depth_;
      bool ok = parse_class_contents(op.set);
      --depth_;
      if (!ok) return false;
      // A nested "[^...]" is complemented at once, because its result is combined with its
      // siblings by union, intersection or difference.
      if (negated) op.set = set_complement(op.set);
      return true;
    }
    if (c == U'\\') {
      ++i_;
      if (at_end()) {
        fail("\\ at end of pattern");
        return false;
      }
      char32_t e = peek();
      bool negated = false;
      if (class_escape(e, op.set, negated)) {
        ++i_;
        // Inside a class, "\D", "\S" and "\W" are complemented directly, for the same reason.
        if (negated) op.set = set_complement(op.set);
        return true;
      }
      if (e == U'p' || e == U'P') {
        unsupported("property escapes");
        return false;
      }
      if (e == U'q') {
        unsupported("string literals in classes");
        return false;
      }
      if (!parse_character_escape(true, op.ch)) return false;
      op.single = true;
      op.set = {{op.ch, op.ch}};
      return true;
    }
    // These characters must be escaped inside a class: "[(]" fails while "[\(]" works.
    if (std::u32string_view(U"()[]{}/-|").find(c) != std::u32string_view::npos) {
      fail("invalid character in character class");
      return false;
    }
    if (is_double_punctuator()) {
      fail("invalid set operation in character class");
      return false;
    }
    ++i_;
    op.single = true;
    op.ch = c;
    op.set = {{c, c}};
    return true;
  }

  // Contents after "[" (and "^") up to and including the closing "]".
  bool parse_class_contents(CharSet& out) {
    // A class takes one of two forms. In the operator form, all operands are joined by the same
    // "&&" or "--". In the union form, single characters, ranges, class escapes and nested classes
    // are simply listed. The two forms cannot be mixed at one level.
    out.clear();
    // "[]" matches nothing, and "[^]" matches any code point, since the negation is applied later.
    if (has(0) && peek() == U']') {
      ++i_;
      return true;
    }
    Operand first;
    if (!parse_class_operand(first)) return false;
    // For example, "[\w--\d]" gives the word characters minus the digits, and "[[a-z]&&[aeiou]]"
    // gives the five vowels.
    if (next_is(U'&', U'&') || (next_is(U'-', U'-'))) {
      bool intersect = peek() == U'&';
      out = first.set;
      while (next_is(U'&', U'&') || next_is(U'-', U'-')) {
        // "[a&&b--c]" fails, because an operator class uses one kind of operator throughout.
        if ((peek() == U'&') != intersect) {
          fail("invalid set operation in character class");
          return false;
        }
        i_ += 2;
        // "[a&&&b]" fails, because a third "&" cannot begin an operand after "&&".
        if (intersect && has(0) && peek() == U'&') {
          fail("invalid set operation in character class");
          return false;
        }
        Operand next;
        if (!parse_class_operand(next)) return false;
        out = intersect ? set_intersection(out, next.set) : set_difference(out, next.set);
      }
      if (!has(0) || peek() != U']') {
        fail("invalid set operation in character class");
        return false;
      }
      ++i_;
      return true;
    }
    Operand current = std::move(first);
    for (;;) {
      // A single character followed by "-", but not "--", starts a range. Both ends must be single
      // characters in order, so "[a-z]" works while "[z-a]" and "[a-\d]" fail.
      if (current.single && has(1) && peek() == U'-' && peek(1) != U'-') {
        ++i_;
        Operand high;
        if (!parse_class_operand(high)) return false;
        if (!high.single) {
          fail("invalid character class range");
          return false;
        }
        if (high.ch < current.ch) {
          fail("range out of order in character class");
          return false;
        }
        out.emplace_back(current.ch, high.ch);
      } else {
        // Class escapes and nested classes add their whole set.
        out.insert(out.end(), current.set.begin(), current.set.end());
      }
      if (!has(0)) {
        fail("unterminated character class");
        return false;
      }
      if (peek() == U']') {
        ++i_;
        break;
      }
      // An operator after the first operand of a union, as in "[ab&&c]", fails.
      if (next_is(U'&', U'&') || next_is(U'-', U'-')) {
        fail("invalid set operation in character class");
        return false;
      }
      current = Operand{};
      if (!parse_class_operand(current)) return false;
    }
    // Ranges from the union form may overlap or be out of order until this point.
    out = normalize(std::move(out));
    return true;
  }

  std::u32string p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  // The highest capture number assigned so far; the program's capture_count is taken from it.
  int capture_count_ = 0;
  // The names used so far, searched linearly for duplicates.
  std::vector<std::u32string> names_;
  std::vector<ClassEntry> classes_;
  std::string error_;
};

// --- instructions ----------------------------------------------------------------------

enum class Op : std::uint8_t {
  literal,          // a: code point
  literal_folded,   // a: case-folded code point; compares the folded input
  set,              // a: class index
  dot,
  split,            // try a, then b
  jump,             // a
  save,             // a: capture slot
  line_start,
  line_end,
  word_boundary,
  not_word_boundary,
  mark,             // a: register := position
  check_progress,   // a: fail when the position has not moved since the mark
  clear_captures,   // captures a..b become unset
  look,             // flag: negative; sub-program follows, a: where to go after it
  match,
};

// One instruction. `a` and `b` carry operands whose meaning depends on op, and `flag` is set only
// on look.
struct Inst {
  Op op;
  bool flag = false;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

}  // namespace

// The compiled form shared by the Regex through a shared_ptr. Set instructions index `classes`,
// and capture_count excludes the whole-match group 0.
struct RegexProgram {
  std::vector<Inst> insts;
  std::vector<ClassEntry> classes;
  std::size_t capture_count = 0;
  // One register per emitted mark instruction; exec sizes its register vector from this count.
  std::size_t register_count = 0;
  bool ignore_case = false;
  bool anchored = false;  // begins with "^": only position 0 can match
};

namespace {

// Whether a node can match the empty string. Assertions, empty nodes and lookaheads fall to the
// default and count as nullable. The result decides which optional iterations need a progress
// check.
bool nullable(const Node& n) {
  switch (n.kind) {
    case Node::Kind::literal:
    case Node::Kind::set:
    case Node::Kind::dot:
      return false;
    case Node::Kind::group:
      return nullable(*n.kids[0]);
    case Node::Kind::concat:
      return std::all_of(n.kids.begin(), n.kids.end(), [](const NodePtr& k) { return nullable(*k); });
    case Node::Kind::alternation:
      return std::any_of(n.kids.begin(), n.kids.end(), [](const NodePtr& k) { return nullable(*k); });
    case Node::Kind::repeat:
      return n.min == 0 || nullable(*n.kids[0]);
    default:
      return true;
  }
}

// Smallest and largest capture number inside a node; returns false when it has none.
bool capture_span(const Node& n, int& lo, int& hi) {
  // The capture numbers inside a node are contiguous (see parse_group), so lo..hi names exactly
  // the groups the node contains; for "(a(b))" it is 1..2.
  bool any = false;
  if (n.kind == Node::Kind::group && n.capture > 0) {
    lo = any ? std::min(lo, n.capture) : n.capture;
    hi = any ? std::max(hi, n.capture) : n.capture;
    any = true;
  }
  for (const auto& k : n.kids) {
    int klo;
    int khi;
    if (capture_span(*k, klo, khi)) {
      lo = any ? std::min(lo, klo) : klo;
      hi = any ? std::max(hi, khi) : khi;
      any = true;
    }
  }
  return any;
}

// Walks the tree once, appending instructions. Alternation, repeat and lookahead emit jumps whose
// targets are patched once the code after them has been emitted.
class Compiler {
 public:
  explicit Compiler(RegexProgram& prog) : prog_(prog) {}

  // The program always ends with match. The result is false once the list grew past
  // kMaxInstructions or a count exceeded kMaxRepeatCount.
  bool compile(const Node& root) {
    emit(root);
    add({Op::match});
    return !too_large_;
  }

 private:
  std::uint32_t pc() const { return static_cast<std::uint32_t>(prog_.insts.size()); }
  // Keeps pushing after the limit is passed; emit checks too_large_ on entry, so emission winds
  // down and the later patches are skipped.
  std::uint32_t add(Inst inst) {
    prog_.insts.push_back(inst);
    if (prog_.insts.size() > kMaxInstructions) too_large_ = true;
    return pc() - 1;
  }

  void emit(const Node& n) {
    if (too_large_) return;
    switch (n.kind) {
      case Node::Kind::empty:
        break;
      case Node::Kind::literal:
        // Under ignore_case the literal is stored already folded, and the matcher folds each input
        // code point before comparing.
        if (prog_.ignore_case) {
          add({Op::literal_folded, false, simple_case_fold(n.ch)});
        } else {
          add({Op::literal, false, n.ch});
        }
        break;
      case Node::Kind::set:
        add({Op::set, false, static_cast<std::uint32_t>(n.set_index)});
        break;
      case Node::Kind::dot:
        add({Op::dot});
        break;
      case Node::Kind::line_start:
        add({Op::line_start});
        break;
      case Node::Kind::line_end:
        add({Op::line_end});
        break;
      case Node::Kind::word_boundary:
        add({Op::word_boundary});
        break;
      case Node::Kind::not_word_boundary:
        add({Op::not_word_boundary});
        break;
      case Node::Kind::group:
        // Capture n uses slot 2n for its start and slot 2n+1 for its end. Slots 0 and 1 belong to
        // the whole match and are filled by exec.
        if (n.capture > 0) add({Op::save, false, static_cast<std::uint32_t>(2 * n.capture)});
        emit(*n.kids[0]);
        if (n.capture > 0) add({Op::save, false, static_cast<std::uint32_t>(2 * n.capture + 1)});
        break;
      case Node::Kind::concat:
        for (const auto& k : n.kids) emit(*k);
        break;
      // Each branch but the last is preceded by a split, which tries that branch first and falls
      // to the next split. Each is followed by a jump to the common exit. For "a|b|c": 0
      // split(1,3), 1 a, 2 jump 7, 3 split(4,6), 4 b, 5 jump 7, 6 c, with the exit at 7.
      case Node::Kind::alternation: {
        std::vector<std::uint32_t> exits;
        for (std::size_t i = 0; i < n.kids.size(); ++i) {
          if (i + 1 < n.kids.size()) {
            std::uint32_t split = add({Op::split});
            prog_.insts[split].a = pc();
            emit(*n.kids[i]);
            exits.push_back(add({Op::jump}));
            if (too_large_) return;
            prog_.insts[split].b = pc();
          } else {
            emit(*n.kids[i]);
          }
        }
        if (too_large_) return;
        for (auto e : exits) prog_.insts[e].a = pc();
        break;
      }
      case Node::Kind::lookahead: {
        // The sub-program runs from the instruction after look and stops at its own match. look's
        // `a` points past that match, where the outer program continues.
        std::uint32_t look = add({Op::look, n.negated});
        emit(*n.kids[0]);
        add({Op::match});
        if (too_large_) return;
        prog_.insts[look].a = pc();
        break;
      }
      case Node::Kind::repeat:
        emit_repeat(n);
        break;
    }
  }

  // One pass through a quantified atom: captures inside it start unset each time, and an
  // optional pass that consumes nothing fails, as the repeat matcher of ECMAScript says.
  void emit_iteration(const Node& body, bool optional, bool has_captures, int lo, int hi) {
    // Clears the captures of the body's groups first, so a value from an earlier pass cannot
    // survive a later pass that skips that group.
    if (has_captures) {
      add({Op::clear_captures, false, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)});
    }
    // Only optional passes over a body that can match empty get the check. Mandatory passes may
    // match empty, so "(a*){2}" still matches "".
    bool check = optional && nullable(body);
    std::uint32_t reg = 0;
    if (check) {
      // Each emitted iteration gets its own register, so nested or sibling loops never overwrite
      // each other's marks.
      reg = static_cast<std::uint32_t>(prog_.register_count++);
      add({Op::mark, false, reg});
    }
    emit(body);
    if (check) add({Op::check_progress, false, reg});
  }

  // Emits min mandatory copies of the body, then either a loop or (max - min) optional copies. At
  // each split, greedy forms try the body first and lazy forms the exit.
  void emit_repeat(const Node& n) {
    const Node& body = *n.kids[0];
    int lo = 0;
    int hi = 0;
    bool has_captures = capture_span(body, lo, hi);
    // Checked before any copy is emitted. kMaxInstructions still bounds nested counts such as
    // "(a{1000}){1000}", whose copies multiply.
    if (n.min > kMaxRepeatCount || (!n.unbounded && n.max > kMaxRepeatCount)) {
      too_large_ = true;
      return;
    }
    for (std::size_t i = 0; i < n.min && !too_large_; ++i) {
      emit_iteration(body, false, has_captures, lo, hi);
    }
    if (too_large_) return;
    // "x*" compiles to 0 split(1,3), 1 x, 2 jump 0, with the exit at 3. A lazy "x*?" swaps the
    // split's targets to (3,1).
    if (n.unbounded) {
      std::uint32_t loop = add({Op::split});
      std::uint32_t body_start = pc();
      emit_iteration(body, true, has_captures, lo, hi);
      add({Op::jump, false, loop});
      if (too_large_) return;
      std::uint32_t exit = pc();
      prog_.insts[loop].a = n.greedy ? body_start : exit;
      prog_.insts[loop].b = n.greedy ? exit : body_start;
      return;
    }
    // "x{1,3}" compiles to x, then split, x, split, x. Every optional split exits to the same
    // place, so skipping one pass skips all the later ones.
    std::vector<std::uint32_t> splits;
    for (std::size_t i = n.min; i < n.max && !too_large_; ++i) {
      std::uint32_t split = add({Op::split});
      splits.push_back(split);
      prog_.insts[split].a = pc();  // the body; fixed below for lazy ones
      emit_iteration(body, true, has_captures, lo, hi);
    }
    if (too_large_) return;
    std::uint32_t exit = pc();
    for (auto s : splits) {
      // Each split directly precedes its iteration's first instruction, so s + 1 is where that
      // iteration starts.
      std::uint32_t body_start = s + 1;
      prog_.insts[s].a = n.greedy ? body_start : exit;
      prog_.insts[s].b = n.greedy ? exit : body_start;
    }
  }

  RegexProgram& prog_;
  bool too_large_ = false;
};

// --- matching --------------------------------------------------------------------------

class Matcher {
 public:
  // out_of_steps means the budget ran out; exec reports it as an error, not as a failed match.
  enum class Outcome { match, no_match, out_of_steps };

  Matcher(const RegexProgram& prog, const std::u32string& input, std::size_t budget)
      : prog_(prog), in_(input), budget_(budget) {}

  // Runs the program from pc at pos, keeping a trail of undo entries: choice points pushed by
  // split, and the old values of slots and registers overwritten since. On failure the trail is
  // popped, restoring each value, until a choice resumes at its other target. Lookaheads are the
  // only recursion.
  Outcome run(std::uint32_t pc, std::size_t pos, std::vector<std::ptrdiff_t>& slots,
              std::vector<std::ptrdiff_t>& regs, std::size_t& end) {
    struct Trail {
      enum class Kind : std::uint8_t { choice, slot, reg } kind;
      std::uint32_t index;
      std::ptrdiff_t value;
    };
    std::vector<Trail> trail;
    const std::size_t n = in_.size();
    for (;;) {
      // steps_ counts every instruction across all runs of this Matcher, including lookahead
      // sub-runs and every start position exec tries, so one budget bounds the whole exec call.
      if (++steps_ > budget_) return Outcome::out_of_steps;
      const Inst& ins = prog_.insts[pc];
      bool ok = true;
      switch (ins.op) {
        case Op::literal:
          // pos advances even when the test fails. Backtracking reloads pos from the choice it
          // resumes, so the overshoot is never read.
          ok = pos < n && in_[pos] == ins.a;
          ++pos;
          ++pc;
          break;
        case Op::literal_folded:
          ok = pos < n && simple_case_fold(in_[pos]) == ins.a;
          ++pos;
          ++pc;
          break;
        case Op::set:
          ok = pos < n && class_matches(prog_.classes[ins.a], in_[pos]);
          ++pos;
          ++pc;
          break;
        case Op::dot:
          ok = pos < n && !is_line_terminator(in_[pos]);
          ++pos;
          ++pc;
          break;
        case Op::split:
          // Records the other target and the current position, then takes `a`.
          trail.push_back({Trail::Kind::choice, ins.b, static_cast<std::ptrdiff_t>(pos)});
          pc = ins.a;
          break;
        case Op::jump:
          pc = ins.a;
          break;
        // The old value goes on the trail first, so backtracking past this save restores it.
        case Op::save:
          trail.push_back({Trail::Kind::slot, ins.a, slots[ins.a]});
          slots[ins.a] = static_cast<std::ptrdiff_t>(pos);
          ++pc;
          break;
        // Only position 0 satisfies ^, and only the end of input satisfies $; no multiline form is
        // handled here.
        case Op::line_start:
          ok = pos == 0;
          ++pc;
          break;
        case Op::line_end:
          ok = pos == n;
          ++pc;
          break;
        case Op::word_boundary:
        case Op::not_word_boundary: {
          // Checks for a word character on each side of pos. A boundary is where exactly one side
          // has one, counting the start and end of input, so "a b" has boundaries at 0, 1, 2 and
          // 3.
          bool before = pos > 0 && is_word_char(in_[pos - 1]);
          bool after = pos < n && is_word_char(in_[pos]);
          ok = (before != after) == (ins.op == Op::word_boundary);
          ++pc;
          break;
        }
        case Op::mark:
          trail.push_back({Trail::Kind::reg, ins.a, regs[ins.a]});
          regs[ins.a] = static_cast<std::ptrdiff_t>(pos);
          ++pc;
          break;
        case Op::check_progress:
          // Fails an optional pass that ended at the position its mark recorded. This ends loops
          // like "(a*)*", which would otherwise repeat empty passes forever.
          ok = regs[ins.a] != static_cast<std::ptrdiff_t>(pos);
          ++pc;
          break;
        case Op::clear_captures:
          // Work that grows with the number of groups counts against the budget too.
          steps_ += ins.b - ins.a;
          // Clears captures a through b inclusive; only slots that are set get a trail entry.
          for (std::uint32_t c = ins.a; c <= ins.b; ++c) {
            for (std::uint32_t s : {2 * c, 2 * c + 1}) {
              if (slots[s] != -1) {
                trail.push_back({Trail::Kind::slot, s, slots[s]});
                slots[s] = -1;
              }
            }
          }
          ++pc;
          break;
        case Op::look: {
          // A lookahead is atomic: once it has matched, its choices are gone.
          steps_ += slots.size() + regs.size();
          // The sub-run works on copies; the step charge above covers copying them.
          std::vector<std::ptrdiff_t> sub_slots = slots;
          std::vector<std::ptrdiff_t> sub_regs = regs;
          std::size_t sub_end = 0;
          // The nested run keeps its own trail, so its choices vanish when it returns. This is
          // what makes the lookahead atomic.
          Outcome o = run(pc + 1, pos, sub_slots, sub_regs, sub_end);
          if (o == Outcome::out_of_steps) return o;
          bool matched = o == Outcome::match;
          // A negative lookahead's captures are always discarded.
          if (ins.flag) {
            ok = !matched;
          } else {
            ok = matched;
            if (matched) {
              // A positive lookahead's captures become visible. Each change is logged on the outer
              // trail, so backtracking past the lookahead undoes it.
              for (std::uint32_t s = 0; s < slots.size(); ++s) {
                if (sub_slots[s] != slots[s]) {
                  trail.push_back({Trail::Kind::slot, s, slots[s]});
                  slots[s] = sub_slots[s];
                }
              }
            }
          }
          // A lookahead consumes nothing: pos is unchanged, and the program continues after the
          // sub-program's match.
          pc = ins.a;
          break;
        }
        case Op::match:
          end = pos;
          return Outcome::match;
      }
      if (ok) continue;
      // Pops slot and register entries, restoring them in reverse order, until a choice is found.
      // An empty trail means no way remains from this start.
      for (;;) {
        if (trail.empty()) return Outcome::no_match;
        Trail t = trail.back();
        trail.pop_back();
        if (t.kind == Trail::Kind::slot) {
          slots[t.index] = t.value;
        } else if (t.kind == Trail::Kind::reg) {
          regs[t.index] = t.value;
        } else {
          pc = t.index;
          pos = static_cast<std::size_t>(t.value);
          break;
        }
      }
    }
  }

 
  // Counts `steps` of work done outside the instruction loop; false once over budget.
  bool charge(std::size_t steps) {
    // exec uses this to charge for resetting the slot and register vectors at each start.
    steps_ += steps;
    return steps_ <= budget_;
  }

 private:
  // Tests the code point and, under ignore_case, up to eight of its variants from case_variants.
  // The negation applies only after that, so a negated class rejects a character that has a
  // variant in the set.
  bool class_matches(const ClassEntry& e, char32_t c) const {
    bool in = set_contains(e.set, c);
    if (!in && prog_.ignore_case) {
      char32_t variants[8];
      std::size_t count = case_variants(c, variants, 8);
      for (std::size_t i = 0; i < count && !in; ++i) in = set_contains(e.set, variants[i]);
    }
    return in != e.negated;
  }

  const RegexProgram& prog_;
  const std::u32string& in_;
  std::size_t budget_;
  std::size_t steps_ = 0;
};

}  // namespace

// Decodes the pattern into code points, parses it, compiles it into a fresh program and marks it
// anchored. Any error comes back as a message carrying the syntax or unsupported prefix.
expected<Regex, std::string> Regex::compile(std::string_view pattern, RegexOptions options) {
  std::u32string code_points;
  std::size_t i = 0;
  while (i < pattern.size()) {
    std::size_t len;
    char32_t c = decode_utf8_at(pattern, i, len);
    // A replacement character decoded from a single byte is treated as malformed UTF-8. A literal
    // U+FFFD takes three bytes, so it is kept.
    if (c == kReplacementCharacter && len == 1) {
      return unexpected(std::string(kRegexSyntaxErrorPrefix) + "malformed UTF-8");
    }
    code_points.push_back(c);
    i += len;
  }
  Parser parser(std::move(code_points));
  NodePtr root = parser.parse();
  if (!root) return unexpected(parser.error());
  auto prog = std::make_shared<RegexProgram>();
  // The nodes' set_index values refer to this list.
  prog->classes = std::move(parser.classes());
  prog->capture_count = static_cast<std::size_t>(parser.capture_count());
  prog->ignore_case = options.ignore_case;
  Compiler compiler(*prog);
  if (!compiler.compile(*root)) {
    return unexpected(std::string(kRegexSyntaxErrorPrefix) + "pattern too large");
  }
  // A pattern that starts with ^ can match only at position 0, so exec stops after the first
  // start. "^a|b" starts with a split and stays unanchored.
  prog->anchored = !prog->insts.empty() && prog->insts.front().op == Op::line_start;
  return Regex(std::move(prog));
}

std::size_t Regex::capture_count() const { return program_->capture_count; }

// Tries each start position from 0 to the end inclusive, so an empty match at the end is found. It
// returns the captures of the first start that matches, turned back into byte substrings of input.
// Running past step_budget returns an error instead.
expected<std::optional<RegexCaptures>, std::string> Regex::exec(std::string_view input,
                                                                std::size_t step_budget) const {
  std::u32string code_points;
  std::vector<std::size_t> offsets;  // byte offset of each code point, and of the end
  code_points.reserve(input.size());
  offsets.reserve(input.size() + 1);
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t len;
    // offsets maps a code-point index to its byte offset. The extra final entry lets an end slot
    // equal to the code-point count map to input.size().
    offsets.push_back(i);
    code_points.push_back(decode_utf8_at(input, i, len));
    i += len;
  }
  offsets.push_back(input.size());

  const RegexProgram& prog = *program_;
  Matcher matcher(prog, code_points, step_budget);
  // Two slots per capture plus group 0; -1 means unset.
  std::vector<std::ptrdiff_t> slots(2 * (prog.capture_count + 1), -1);
  std::vector<std::ptrdiff_t> regs(prog.register_count, -1);
  for (std::size_t start = 0; start <= code_points.size(); ++start) {
    // Charges one step per slot and register reset at this start.
    if (!matcher.charge(slots.size() + regs.size())) {
      return unexpected(std::string(kRegexStepBudgetExceeded));
    }
    std::fill(slots.begin(), slots.end(), -1);
    std::fill(regs.begin(), regs.end(), -1);
    std::size_t end = 0;
    auto outcome = matcher.run(0, start, slots, regs, end);
    if (outcome == Matcher::Outcome::out_of_steps) {
      return unexpected(std::string(kRegexStepBudgetExceeded));
    }
    if (outcome == Matcher::Outcome::match) {
      // Group 0 is filled from start and end here, not by save instructions.
      slots[0] = static_cast<std::ptrdiff_t>(start);
      slots[1] = static_cast<std::ptrdiff_t>(end);
      RegexCaptures captures(prog.capture_count + 1);
      for (std::size_t c = 0; c <= prog.capture_count; ++c) {
        std::ptrdiff_t s = slots[2 * c];
        std::ptrdiff_t e = slots[2 * c + 1];
        // Unset captures, and any whose end precedes their start, are left as constructed in
        // captures.
        if (s < 0 || e < 0 || e < s) continue;
        std::size_t from = offsets[static_cast<std::size_t>(s)];
        std::size_t to = offsets[static_cast<std::size_t>(e)];
        captures[c] = std::string(input.substr(from, to - from));
      }
      return std::optional<RegexCaptures>(std::move(captures));
    }
    if (prog.anchored) break;
  }
  return std::optional<RegexCaptures>();
}

// Counts capturing groups by scanning the fragment's bytes. A "(" counts when it is not followed
// by "?" or when it opens a named group "(?<name". For example, "(a)(?:b)(?<n>c)[(]" gives 2.
std::size_t count_capturing_groups(std::string_view fragment) {
  std::size_t count = 0;
  int class_depth = 0;
  for (std::size_t i = 0; i < fragment.size(); ++i) {
    char c = fragment[i];
    // The byte after a backslash is skipped, so "\(" and "\[" count as nothing.
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // Nested brackets are tracked by depth, so each "]" closes one level and a "(" inside any
      // class is ignored.
      ++class_depth;
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
    } else if (c == '(' && class_depth == 0) {
      if (i + 1 >= fragment.size() || fragment[i + 1] != '?') {
        ++count;
      } else if (i + 3 < fragment.size() && fragment[i + 2] == '<' && fragment[i + 3] != '=' &&
                 fragment[i + 3] != '!') {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace kabuk::url
