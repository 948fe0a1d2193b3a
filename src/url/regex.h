// A small regular-expression engine with ECMAScript semantics for the patterns that URL
// Pattern generates and for the regexp groups people write in patterns. Patterns are
// parsed with the unicode-sets ('v') flag rules and match code point by code point.
//
// Untrusted patterns are safe to run: matching is a backtracking search with a budget of
// steps, and running out of steps is an error, never a silent "no match". Syntax the
// engine does not implement (lookbehind, backreferences, property escapes, string
// literals in classes, modifiers) is refused at compile time with an error.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::url {

struct RegexOptions {
  bool ignore_case = false;  // the 'i' flag
};

// Steps a single exec may take before it gives up with kRegexStepBudgetExceeded. A build
// may set fewer: the fuzz targets do, so that the inputs that run out of steps, which a
// fuzzer keeps finding and mutating, stay cheap.
#ifndef KABUK_REGEX_STEP_BUDGET
#define KABUK_REGEX_STEP_BUDGET 1'000'000
#endif
inline constexpr std::size_t kRegexDefaultStepBudget = KABUK_REGEX_STEP_BUDGET;

inline constexpr std::string_view kRegexStepBudgetExceeded =
    "regular expression step budget exceeded";
inline constexpr std::string_view kRegexSyntaxErrorPrefix = "invalid regular expression: ";
inline constexpr std::string_view kRegexUnsupportedPrefix =
    "unsupported regular expression syntax: ";

// Index 0 is the whole match; index n the n-th capturing group (nullopt when it took no
// part in the match).
using RegexCaptures = std::vector<std::optional<std::string>>;

struct RegexProgram;

class Regex {
 public:
  // Compiles `pattern` (UTF-8). The error is a text starting with kRegexSyntaxErrorPrefix
  // or kRegexUnsupportedPrefix.
  static expected<Regex, std::string> compile(std::string_view pattern, RegexOptions options = {});

  // Searches `input` (UTF-8; a malformed byte reads as U+FFFD) from its start, like exec
  // of a non-global regular expression. nullopt is "no match"; the error is
  // kRegexStepBudgetExceeded.
  expected<std::optional<RegexCaptures>, std::string> exec(
      std::string_view input, std::size_t step_budget = kRegexDefaultStepBudget) const;

  // Number of capturing groups, not counting the whole match.
  std::size_t capture_count() const;

 private:
  explicit Regex(std::shared_ptr<const RegexProgram> program) : program_(std::move(program)) {}
  std::shared_ptr<const RegexProgram> program_;
};

// Number of capturing groups that a pattern fragment opens, counted without compiling
// it: "(" that is not escaped, not inside a class and not followed by "?", plus named
// groups "(?<name>".
std::size_t count_capturing_groups(std::string_view fragment);

}  // namespace kabuk::url
