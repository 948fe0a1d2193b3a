// URL Pattern conformance: the web-platform-tests cases in tests/data/wpt, run the way
// the suite's own harness runs them. String inputs are handed over in heap buffers of
// exactly their size, so a sanitizer build sees any read past their end.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"
#include "url/urlpattern.h"

namespace kabuk::url {
namespace {

using nlohmann::json;

// The eight component names, in the order the compiled-pattern and exec() checks walk them.
// init_field, pattern_field, result_field and url_getter all map any name they don't list to hash.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// The suite's file holds lone UTF-16 surrogates in a few strings. The pattern API takes
// USVStrings, which turn each of them into U+FFFD; doing that to the text lets a strict
// JSON reader take the file.
std::string replace_lone_surrogates(const std::string& text) {
  // Reads the four hex digits starting at `at` into `value`, so "d83d" gives 0xD83D. It returns
  // false if fewer than four characters remain or if any of them is not a hex digit.
  auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[at + k];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Ordinary characters, and a backslash that is the text's last character, are copied
    // unchanged.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] != 'u') {
      out += text[i];
      out += text[i + 1];
      ++i;
      continue;
    }
    unsigned unit;
    // An escape that is not a surrogate, or that has no four hex digits, is copied verbatim for
    // the JSON reader to judge. The added 5 plus the loop's ++i steps past all six characters.
    if (!hex4(i + 2, unit) || unit < 0xD800 || unit > 0xDFFF) {
      out += text.substr(i, 6);
      i += 5;
      continue;
    }
    unsigned low;
    if (unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        hex4(i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
      out += text.substr(i, 12);
      i += 11;
      continue;
    }
    // Anything else here is lone: a low surrogate, or a high one with no low after it. Only its
    // own six characters are replaced, so an escape that follows is examined on its own in the
    // next iteration.
    out += "\\uFFFD";
    i += 5;
  }
  return out;
}

// Parsed once, on first call, into a function-local static that the instantiation and every case
// share. If the file cannot be opened, the buffer is empty and json::parse throws.
const json& cases() {
  static const json data = [] {
    std::ifstream in(std::string(KABUK_SOURCE_DIR) + "/tests/data/wpt/urlpatterntestdata.json");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return json::parse(replace_lone_surrogates(buffer.str()));
  }();
  return data;
}

// A copy of `text` in a heap block of exactly its size, without a terminator.
class ExactBuffer {
 public:
  // An empty text still gets a one-byte block, but view() reports size 0, so that byte is never
  // part of the input. No terminator is copied, so any read past size_ runs off the allocation.
  explicit ExactBuffer(const std::string& text)
      : size_(text.size()), data_(new char[text.size() == 0 ? 1 : text.size()]) {
    std::copy(text.begin(), text.end(), data_.get());
  }
  // The view is valid only while this buffer lives, so callers keep the buffer in scope across the
  // create, exec or test call that reads it.
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// Only keys present in the object are set; the rest stay nullopt, so an absent key and an empty
// string reach the pattern API differently. The JSON key "baseURL" lands in base_url.
// get<std::string>() throws if a value is not a string.
UrlPatternInit init_from_json(const json& object) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& field) {
    if (object.contains(key)) field = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// Selects the Init member for a component name; any unlisted name yields hash.
const std::optional<std::string>& init_field(const UrlPatternInit& init, std::string_view component) {
  if (component == "protocol") return init.protocol;
  if (component == "username") return init.username;
  if (component == "password") return init.password;
  if (component == "hostname") return init.hostname;
  if (component == "port") return init.port;
  if (component == "pathname") return init.pathname;
  if (component == "search") return init.search;
  return init.hash;
}

// Selects the compiled pattern's string for a component; any unlisted name yields hash.
const std::string& pattern_field(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  return pattern.hash();
}

// Selects exec()'s per-component result; any unlisted name yields hash.
const UrlPatternComponentResult& result_field(const UrlPatternResult& result, std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

// A group that captured nothing (an empty optional) becomes JSON null, so it compares equal to
// null in the expected data. No groups gives an empty object.
json groups_to_json(const UrlPatternGroups& groups) {
  json out = json::object();
  for (const auto& [name, value] : groups) out[name] = value ? json(*value) : json(nullptr);
  return out;
}

// The URL getters' forms of a base URL's components, as the harness reads them.
std::string url_getter(const Url& url, std::string_view component) {
  // Username and password are never requested here; callers exclude them. The raw getter forms
  // keep their punctuation, which the caller strips.
  if (component == "protocol") return url.protocol();
  if (component == "hostname") return url.hostname();
  if (component == "port") return url.port_text();
  if (component == "pathname") return url.pathname();
  if (component == "search") return url.search();
  return url.hash();
}

// True only when the entry has the key and one of its strings equals the component. A missing key
// means the component is not listed.
bool in_list(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const auto& c : entry[key]) {
    if (c.get<std::string>() == component) return true;
  }
  return false;
}

// The parameter is an index into cases().
class UrlPatternWpt : public ::testing::TestWithParam<std::size_t> {};

// The pattern's constructor arguments: (input, baseURL?, options?) or (input, options).
struct Constructed {
  // Starts out holding an error, so a Constructed counts as unbuilt until create()'s result is
  // assigned.
  expected<UrlPattern, std::string> pattern = unexpected(std::string("not built"));
};

// A string second argument is the base URL, and options then come from the third argument, as in
// (string, string, {ignoreCase: true}). An object second argument is the options. ignore_case is
// set only when its key is present.
Constructed construct(const json& args) {
  UrlPatternOptions options;
  std::optional<std::string> base_url;
  if (args.size() > 1) {
    if (args[1].is_string()) {
      base_url = args[1].get<std::string>();
      if (args.size() > 2 && args[2].contains("ignoreCase")) options.ignore_case = args[2]["ignoreCase"].get<bool>();
    } else if (args[1].contains("ignoreCase")) {
      options.ignore_case = args[1]["ignoreCase"].get<bool>();
    }
  }
  Constructed out;
  // The base buffer is declared at function scope so the view taken from it stays valid through
  // both create() calls below.
  std::optional<ExactBuffer> base_buffer;
  if (base_url) base_buffer.emplace(*base_url);
  std::optional<std::string_view> base_view;
  if (base_buffer) base_view = base_buffer->view();
  // A string input goes through the string overload in an exact-size buffer. An object uses the
  // Init overload, and no arguments at all give a default Init.
  if (!args.empty() && args[0].is_string()) {
    ExactBuffer input(args[0].get<std::string>());
    out.pattern = UrlPattern::create(input.view(), base_view, options);
  } else {
    UrlPatternInit init = args.empty() ? UrlPatternInit{} : init_from_json(args[0]);
    out.pattern = UrlPattern::create(init, base_view, options);
  }
  return out;
}

// Same argument layout as the harness's exec(): an optional second input is the base URL. The
// result is an error when exec() fails and nullopt when nothing matches.
expected<std::optional<UrlPatternResult>, std::string> run_exec(const UrlPattern& pattern,
                                                                const json& inputs) {
  std::optional<ExactBuffer> base_buffer;
  std::optional<std::string_view> base_view;
  if (inputs.size() > 1) {
    base_buffer.emplace(inputs[1].get<std::string>());
    base_view = base_buffer->view();
  }
  if (!inputs.empty() && inputs[0].is_string()) {
    ExactBuffer input(inputs[0].get<std::string>());
    return pattern.exec(input.view(), base_view);
  }
  UrlPatternInit init = inputs.empty() ? UrlPatternInit{} : init_from_json(inputs[0]);
  return pattern.exec(init, base_view);
}

// Mirrors run_exec for test(), with the same buffer lifetime rule for the base URL.
expected<bool, std::string> run_test(const UrlPattern& pattern, const json& inputs) {
  std::optional<ExactBuffer> base_buffer;
  std::optional<std::string_view> base_view;
  if (inputs.size() > 1) {
    base_buffer.emplace(inputs[1].get<std::string>());
    base_view = base_buffer->view();
  }
  if (!inputs.empty() && inputs[0].is_string()) {
    ExactBuffer input(inputs[0].get<std::string>());
    return pattern.test(input.view(), base_view);
  }
  UrlPatternInit init = inputs.empty() ? UrlPatternInit{} : init_from_json(inputs[0]);
  return pattern.test(init, base_view);
}

TEST_P(UrlPatternWpt, Case) {
  const json& entry = cases().at(GetParam());
  // The dumped pattern and inputs label every failure reported in this case.
  const std::string pattern_text = entry["pattern"].dump();
  SCOPED_TRACE("pattern " + pattern_text + (entry.contains("inputs") ? " inputs " + entry["inputs"].dump() : ""));
  const json& args = entry["pattern"];
  Constructed built = construct(args);
  // When construction is expected to fail, that failure is the only check; nothing else about the
  // case applies.
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    EXPECT_FALSE(built.pattern.has_value()) << "constructing should fail";
    return;
  }
  ASSERT_TRUE(built.pattern.has_value()) << built.pattern.error();
  const UrlPattern& pattern = *built.pattern;

  // A missing expected_obj means every component's compiled value is derived by the rules below.
  const json expected_obj = entry.value("expected_obj", json::object());
  // The base URL comes from the Init's baseURL key, or else from a string second argument. It
  // supplies inherited component values.
  std::optional<Url> base_url;
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
    base_url = parse(args[0]["baseURL"].get<std::string>());
  } else if (args.size() > 1 && args[1].is_string()) {
    base_url = parse(args[1].get<std::string>());
  }
  // For each component, the Init fields that, if given, make an omitted component "*" instead of
  // inheriting from the base URL. Username and password list none, so this rule never applies to
  // them.
  static const std::map<std::string, std::vector<std::string>> earlier_components = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  // The expected compiled value is chosen in precedence order. An explicit expected_obj value
  // wins, then membership in exactly_empty_components, then a non-empty given value, then "*" if
  // an earlier component was given, then the base URL's value, and otherwise "*".
  for (const char* component : kComponents) {
    std::string expected;
    const bool first_is_object = !args.empty() && args[0].is_object();
    if (expected_obj.contains(component)) {
      expected = expected_obj[component].get<std::string>();
    } else if (in_list(entry, "exactly_empty_components", component)) {
      expected = "";
    } else if (first_is_object && args[0].contains(component) &&
               !args[0][component].get<std::string>().empty()) {
      expected = args[0][component].get<std::string>();
    } else if (first_is_object &&
               std::any_of(earlier_components.at(component).begin(), earlier_components.at(component).end(),
                           [&](const std::string& c) { return args[0].contains(c); })) {
      expected = "*";
    } else if (base_url && std::string_view(component) != "username" &&
               std::string_view(component) != "password") {
      expected = url_getter(*base_url, component);
      if (std::string_view(component) == "protocol") {
        // The protocol getter ends in ':', so "https:" becomes "https". Below, a non-empty search
        // or hash loses its leading '?' or '#' ("?q=1" becomes "q=1"), while an empty one stays
        // empty.
        expected.pop_back();
      } else if ((std::string_view(component) == "search" || std::string_view(component) == "hash") &&
                 !expected.empty()) {
        expected.erase(0, 1);
      }
    } else {
      expected = "*";
    }
    EXPECT_EQ(pattern_field(pattern, component), expected) << "compiled pattern property " << component;
  }

  // Missing inputs mean test() and exec() are called with a default Init.
  const json inputs = entry.value("inputs", json::array());
  // A missing expected_match is treated as null, meaning no match is expected.
  const json& expected_match = entry.contains("expected_match") ? entry["expected_match"] : json(nullptr);
  // Both calls run on the same inputs, so they must agree: test() is true exactly when a non-null
  // match is expected.
  auto tested = run_test(pattern, inputs);
  auto executed = run_exec(pattern, inputs);
  if (expected_match == "error") {
    EXPECT_FALSE(tested.has_value()) << "test() should fail";
    EXPECT_FALSE(executed.has_value()) << "exec() should fail";
    return;
  }
  ASSERT_TRUE(tested.has_value()) << tested.error();
  ASSERT_TRUE(executed.has_value()) << executed.error();
  EXPECT_EQ(*tested, !expected_match.is_null()) << "test() result";
  if (expected_match.is_null()) {
    EXPECT_FALSE(executed->has_value()) << "exec() should not match";
    return;
  }
  ASSERT_TRUE(executed->has_value()) << "exec() should match";
  const UrlPatternResult& result = **executed;

  // exec() echoes its inputs. Each one is checked against expected_match's own inputs if present,
  // else against the raw inputs. A string is compared as text. An Init is compared over the eight
  // components only, where a key absent from the JSON must be nullopt.
  const json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  ASSERT_EQ(result.inputs.size(), expected_inputs.size());
  for (std::size_t i = 0; i < result.inputs.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&result.inputs[i])) {
      EXPECT_EQ(*text, expected_inputs[i].get<std::string>());
      continue;
    }
    const auto& init = std::get<UrlPatternInit>(result.inputs[i]);
    for (const char* component : kComponents) {
      const auto& field = init_field(init, component);
      if (expected_inputs[i].contains(component)) {
        EXPECT_EQ(field, expected_inputs[i][component].get<std::string>());
      } else {
        EXPECT_FALSE(field.has_value());
      }
    }
  }
  for (const char* component : kComponents) {
    json expected;
    if (expected_match.contains(component)) {
      expected = expected_match[component];
    } else {
      // The default for an unmentioned component is an empty input with group "0" equal to "", the
      // empty capture of a "*" component. A component listed in exactly_empty_components has no
      // groups instead.
      expected = {{"input", ""}, {"groups", json::object()}};
      if (!in_list(entry, "exactly_empty_components", component)) expected["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& got = result_field(result, component);
    json actual = {{"input", got.input}, {"groups", groups_to_json(got.groups)}};
    EXPECT_EQ(actual, expected) << "exec() result for " << component;
  }
}

// One instance per case. cases() is called here to size the range, so the data file is parsed
// before any case runs.
INSTANTIATE_TEST_SUITE_P(Data, UrlPatternWpt, ::testing::Range<std::size_t>(0, cases().size()));

}  // namespace
}  // namespace kabuk::url
