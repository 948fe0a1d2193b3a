/*
 * Tests the json module. parse must keep object members in order with duplicates, keep each
 * integer next to its double, give errors with line and column, and bound nesting. The tests then
 * check conversion to and from nlohmann::json, the texts of describe and the error builders, and
 * the single-value readers. Last come read_struct and read_array, driven by a table of Field
 * entries for a Sample struct. Results are checked either by value or by the exact error string
 * they carry.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_text.h"

namespace kabuk::json {
namespace {

// ---- Parsing --------------------------------------------------------------------------

struct RoundTrip {
  std::string text;
  // The compact text dump must give back for the parsed text.
  std::string compact;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << kabuk::testing::case_text(c.text); }

class ParseRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ParseRoundTrip, KeepsMembersInOrderWithDuplicates) {
  auto v = parse(GetParam().text);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(dump(*v), GetParam().compact);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRoundTrip,
    ::testing::Values(
        RoundTrip{"null", "null"}, RoundTrip{" true ", "true"}, RoundTrip{"false", "false"},
        RoundTrip{"0", "0"}, RoundTrip{"-0", "0"}, RoundTrip{"-12", "-12"}, RoundTrip{"1.5", "1.5"},
        RoundTrip{"\"a\\u00e9\\n\"", "\"a\xC3\xA9\\n\""},
        RoundTrip{"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        RoundTrip{"[ ]", "[]"}, RoundTrip{"{ }", "{}"},
        RoundTrip{"{\"b\":1,\"a\":2}", "{\"b\":1,\"a\":2}"},
        RoundTrip{"{\"a\":1,\"a\":2,\"a\":[3]}", "{\"a\":1,\"a\":2,\"a\":[3]}"},
        RoundTrip{"\n{\"x\": {\"y\": [1, {\"z\": null}]}, \"x\": 2}\r\n",
                  "{\"x\":{\"y\":[1,{\"z\":null}]},\"x\":2}"}));

// find stops at the first member with that name; on a value that is not an object it returns null.
TEST(Parse, DuplicateMembersAreAllKeptAndFindTakesTheFirst) {
  auto v = parse(R"({"k": 1, "other": true, "k": "two"})");
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(v->is_object());
  ASSERT_EQ(v->object.size(), 3u);
  EXPECT_EQ(v->object[0].first, "k");
  EXPECT_EQ(v->object[2].first, "k");
  EXPECT_TRUE(v->object[2].second.is_string());
  const Value* first = v->find("k");
  ASSERT_NE(first, nullptr);
  // The first "k" is the number 1, not the later string.
  EXPECT_EQ(first->number, 1.0);
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(Value::from_bool(true).find("k"), nullptr);
}

// integer and unsigned_integer are compared only when type says that kind is held.
struct NumberCase {
  std::string text;
  NumberType type;
  double number;
  std::int64_t integer;
  std::uint64_t unsigned_integer;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.text); }

class ParseNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumbers, KeepsTheIntegerNextToTheDouble) {
  const auto& c = GetParam();
  auto v = parse(c.text);
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(v->is_number());
  EXPECT_EQ(v->number_type, c.type);
  EXPECT_EQ(v->number, c.number);
  if (c.type == NumberType::integer) {
    EXPECT_EQ(v->integer, c.integer);
  }
  if (c.type == NumberType::unsigned_integer) {
    EXPECT_EQ(v->unsigned_integer, c.unsigned_integer);
  }
}

// A non-negative integer text gives unsigned_integer and a negative one gives integer. One past
// the unsigned maximum gives floating, and so does any fraction or exponent, even "1.0".
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumbers,
    ::testing::Values(
        NumberCase{"5", NumberType::unsigned_integer, 5.0, 0, 5},
        NumberCase{"-5", NumberType::integer, -5.0, -5, 0},
        NumberCase{"18446744073709551615", NumberType::unsigned_integer, 18446744073709551615.0, 0,
                   std::numeric_limits<std::uint64_t>::max()},
        NumberCase{"-9223372036854775808", NumberType::integer, -9223372036854775808.0,
                   std::numeric_limits<std::int64_t>::min(), 0},
        NumberCase{"18446744073709551616", NumberType::floating, 18446744073709551616.0, 0, 0},
        NumberCase{"1.0", NumberType::floating, 1.0, 0, 0},
        NumberCase{"1e2", NumberType::floating, 100.0, 0, 0},
        NumberCase{"-2.5E-1", NumberType::floating, -0.25, 0, 0}));

struct ErrorCase {
  std::string text;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.text); }

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

// Messages keep the library's wording and position but not its bracketed exception identifier. The
// column is where reading stopped, so "tru" gives 4, one past its three letters.
TEST_P(ParseErrors, GiveTheParserMessageWithoutItsIdentifier) {
  auto v = parse(GetParam().text);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseErrors,
    ::testing::Values(
        ErrorCase{"", "parse error at line 1, column 1: syntax error while parsing value - "
                      "unexpected end of input; expected '[', '{', or a literal"},
        ErrorCase{"tru", "parse error at line 1, column 4: syntax error while parsing value - "
                         "invalid literal; last read: 'tru'"},
        ErrorCase{"{\"a\":1,}", "parse error at line 1, column 8: syntax error while parsing "
                                "object key - unexpected '}'; expected string literal"},
        ErrorCase{"[1,2", "parse error at line 1, column 5: syntax error while parsing array - "
                          "unexpected end of input; expected ']'"},
        ErrorCase{"{\"a\" 1}", "parse error at line 1, column 6: syntax error while parsing "
                               "object separator - unexpected number literal; expected ':'"},
        ErrorCase{"01", "parse error at line 1, column 2: syntax error while parsing value - "
                        "unexpected number literal; expected end of input"},
        ErrorCase{"[1e999]", "number overflow parsing '1e999'"}));

// The 13-byte text has its NUL at index 7, column 8, just after the complete object, and the error
// points there.
TEST(Parse, NulByteDoesNotEndTheText) {
  // A raw NUL is never valid JSON; it must not cut the text short either.
  auto trailing = parse(std::string("{\"a\":1}\0{\"b\"", 13));
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error(), "parse error at line 1, column 8: syntax error while parsing value - "
                              "unexpected NUL byte; expected end of input");
  // The NUL is the fourth byte of "[1,\0 2]", so the error is at column 4.
  auto inside = parse(std::string("[1,\0 2]", 7));
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().rfind("parse error at line 1, column 4: ", 0), 0u) << inside.error();
  auto in_string = parse(std::string("\"a\0\"", 4));
  ASSERT_FALSE(in_string);
  EXPECT_NE(in_string.error().find("invalid string"), std::string::npos) << in_string.error();
}

// Trailing text, invalid UTF-8, a trailing NUL, comments, single quotes, trailing commas, NaN and
// a raw tab in a string are all refused, and every message begins with a position.
TEST(Parse, RefusesWhatIsNotOneJsonText) {
  for (std::string text : {std::string("{} x"), std::string("\"\xff\""), std::string("[1]\0", 4),
                           std::string("// c\n1"), std::string("'a'"), std::string("[1,]"),
                           std::string("NaN"), std::string("\"a\tb\"")}) {
    auto v = parse(text);
    EXPECT_FALSE(v) << "accepted: " << text;
    if (!v) {
      EXPECT_EQ(v.error().rfind("parse error at line ", 0), 0u) << v.error();
      EXPECT_EQ(v.error().find("[json.exception"), std::string::npos) << v.error();
    }
  }
}

// ---- Depth limit ------------------------------------------------------------------------

std::string nested(std::size_t depth, char open, char close, const std::string& inner = "") {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  s += inner.empty() ? std::string(open == '{' ? "1" : "") : inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// A refused text is reported where its first bracket past the limit opens, which is column 513 for
// arrays at one character per level.
TEST(Depth, AcceptsTheLimitAndRefusesOneMore) {
  EXPECT_TRUE(parse(nested(default_max_depth, '[', ']')));
  EXPECT_TRUE(parse(nested(default_max_depth, '{', '}')));
  auto arrays = parse(nested(default_max_depth + 1, '[', ']'));
  ASSERT_FALSE(arrays);
  EXPECT_EQ(arrays.error(), "recursion limit exceeded at line 1, column 513");
  auto objects = parse(nested(default_max_depth + 1, '{', '}'));
  ASSERT_FALSE(objects);
  // Each level is `{"k":`, five characters; the 513th brace opens at 512 * 5 + 1.
  EXPECT_EQ(objects.error(), "recursion limit exceeded at line 1, column 2561");
}

TEST(Depth, PositionCountsLinesAndSkipsBracketsInStrings) {
  auto v = parse("[\"[[[[\",\n  [[[1]]]]", 3);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 2, column 5");
  // With depth 2 the escaped quote does not end the string, so its brackets are skipped, and the
  // third real bracket is at column 11.
  auto escaped = parse("[\"\\\"[[\", [[1]]]", 2);
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error(), "recursion limit exceeded at line 1, column 11");
  // The same string with only two real levels passes.
  EXPECT_TRUE(parse("[\"\\\"[[\", [1]]", 2));
}

// The limit is checked as brackets open, so a million of them are refused at the same column
// without recursing that deep.
TEST(Depth, VeryDeepInputIsRefusedWithoutExhaustingTheStack) {
  auto v = parse(std::string(1'000'000, '['));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 1, column 513");
  auto mixed = parse(nested(200'000, '{', '}'));
  EXPECT_FALSE(mixed);
}

// 600 pushes under the outer array make 601 levels, one over the default bound, while 601 passed
// as the bound lets them through. This error carries no position.
TEST(Depth, ConversionFromNlohmannIsBoundedToo) {
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* at = &deep;
  for (int i = 0; i < 600; ++i) {
    at->push_back(nlohmann::json::array());
    at = &(*at)[0];
  }
  auto v = from_nlohmann(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "recursion limit exceeded");
  EXPECT_TRUE(from_nlohmann(deep, 601));
}

// ---- Conversion ---------------------------------------------------------------------------

TEST(Conversion, ToNlohmannKeepsValuesAndTheLastDuplicate) {
  auto v = parse(R"({"a": 1, "b": [true, null, -3, 2.5, "s"], "a": {"c": 18446744073709551615}})");
  ASSERT_TRUE(v) << v.error();
  nlohmann::json j = to_nlohmann(*v);
  EXPECT_EQ(j, nlohmann::json::parse(
                   R"({"b": [true, null, -3, 2.5, "s"], "a": {"c": 18446744073709551615}})"));
  EXPECT_TRUE(j["b"][2].is_number_integer());
  EXPECT_TRUE(j["a"]["c"].is_number_unsigned());
  EXPECT_TRUE(j["b"][3].is_number_float());
}

// nlohmann keeps object keys sorted, so the Value gets "a" before "z", with 1 coming back unsigned
// and -1 signed.
TEST(Conversion, FromNlohmannRoundTripsInKeyOrder) {
  auto j = nlohmann::json::parse(R"({"z": [1, -1, 0.5, "x", false, null], "a": {}})");
  auto v = from_nlohmann(j);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(dump(*v), R"({"a":{},"z":[1,-1,0.5,"x",false,null]})");
  EXPECT_EQ(to_nlohmann(*v), j);
  EXPECT_EQ(v->object[1].second.array[1].number_type, NumberType::integer);
  EXPECT_EQ(v->object[1].second.array[0].number_type, NumberType::unsigned_integer);
}

// ---- Error texts --------------------------------------------------------------------------

struct DescribeCase {
  Value value;
  std::string text;
};

// Named after the description it expects: each value differs in it.
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.text); }

class Describe : public ::testing::TestWithParam<DescribeCase> {};

// Integers print the same from either kind, doubles keep a fraction digit as in 1.0, strings are
// quoted with escapes, arrays read "sequence" and objects "map".
TEST_P(Describe, NamesWhatWasFound) { EXPECT_EQ(describe(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Values, Describe,
    ::testing::Values(
        DescribeCase{Value::null_value(), "null"},
        DescribeCase{Value::from_bool(true), "boolean `true`"},
        DescribeCase{Value::from_bool(false), "boolean `false`"},
        DescribeCase{Value::from_uint(5), "integer `5`"},
        DescribeCase{Value::from_int(-7), "integer `-7`"},
        DescribeCase{Value::from_int(7), "integer `7`"},
        DescribeCase{Value::from_double(1.5), "floating point `1.5`"},
        DescribeCase{Value::from_double(1.0), "floating point `1.0`"},
        DescribeCase{Value::from_double(0.1), "floating point `0.1`"},
        DescribeCase{Value::from_string("x"), "string \"x\""},
        DescribeCase{Value::from_string("a\"b\\c\n"), "string \"a\\\"b\\\\c\\n\""},
        DescribeCase{Value::from_array({}), "sequence"},
        DescribeCase{Value::from_object({}), "map"}));

// Each builder wraps describe's text, or a length, in its fixed phrase.
TEST(ErrorTexts, InvalidTypeValueAndLength) {
  EXPECT_EQ(invalid_type(Value::from_uint(5), "a boolean"),
            "invalid type: integer `5`, expected a boolean");
  EXPECT_EQ(invalid_type(Value::null_value(), "f64"), "invalid type: null, expected f64");
  EXPECT_EQ(invalid_value(Value::from_uint(300), "u8"), "invalid value: integer `300`, expected u8");
  EXPECT_EQ(invalid_length(3, "an array of length 16"),
            "invalid length 3, expected an array of length 16");
}

// The wording depends on how many keys there are: none, one, two joined by "or", or three or more
// as a list.
TEST(ErrorTexts, UnknownFieldListsTheAcceptedKeys) {
  std::vector<std::string_view> none, one{"a"}, two{"a", "b"}, three{"a", "b", "c-d"};
  EXPECT_EQ(unknown_field("K", none), "unknown field `K`, there are no fields");
  EXPECT_EQ(unknown_field("K", one), "unknown field `K`, expected `a`");
  EXPECT_EQ(unknown_field("K", two), "unknown field `K`, expected `a` or `b`");
  EXPECT_EQ(unknown_field("K", three), "unknown field `K`, expected one of `a`, `b`, `c-d`");
}

TEST(ErrorTexts, UnknownVariant) {
  EXPECT_EQ(unknown_variant("V", {}), "unknown variant `V`, there are no variants");
  EXPECT_EQ(unknown_variant("V", {"a"}), "unknown variant `V`, expected `a`");
  EXPECT_EQ(unknown_variant("Default", {"default", "fluentOverlay"}),
            "unknown variant `Default`, expected `default` or `fluentOverlay`");
  EXPECT_EQ(unknown_variant("Passive", {"basicUi", "quiet", "passive"}),
            "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`");
}

TEST(ErrorTexts, DuplicateAndMissingField) {
  EXPECT_EQ(duplicate_field("minWidth"), "duplicate field `minWidth`");
  EXPECT_EQ(missing_field("pubkey"), "missing field `pubkey`");
}

// ---- Value readers ------------------------------------------------------------------------

struct ReaderCase {
  std::string text;
  std::string outcome;  // the value as read, or the error
};

// Reduces a reader's result to text: "unparsable" when the text does not parse, the reader's
// error, or "ok" without checking the value.
template <typename F>
std::string outcome_of(F read, const std::string& text) {
  auto v = parse(text);
  if (!v) return "unparsable";
  auto r = read(*v);
  if (!r) return r.error();
  return "ok";
}

TEST(Readers, BooleanTakesOnlyTrueAndFalse) {
  EXPECT_TRUE(*read_bool(Value::from_bool(true)));
  EXPECT_FALSE(*read_bool(Value::from_bool(false)));
  // No conversion happens, so a number or the string "true" is a type error.
  const std::vector<ReaderCase> refused = {
      {"null", "invalid type: null, expected a boolean"},
      {"1", "invalid type: integer `1`, expected a boolean"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean"},
      {"[]", "invalid type: sequence, expected a boolean"},
  };
  for (const auto& c : refused) EXPECT_EQ(outcome_of(read_bool, c.text), c.outcome) << c.text;
}

// Integers and exponents all come back as doubles, and any non-number is a type error.
TEST(Readers, NumberTakesEveryJsonNumberAsDouble) {
  for (auto [text, expected] : std::vector<std::pair<std::string, double>>{
           {"500", 500.0}, {"-1", -1.0}, {"2.25", 2.25}, {"1e3", 1000.0}}) {
    auto v = parse(text);
    ASSERT_TRUE(v);
    auto r = read_f64(*v);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, expected);
  }
  EXPECT_EQ(outcome_of(read_f64, "null"), "invalid type: null, expected f64");
  EXPECT_EQ(outcome_of(read_f64, "\"1\""), "invalid type: string \"1\", expected f64");
}

// null reads as an empty optional, and any other wrong type gets the same error as the plain
// reader.
TEST(Readers, OptionalsTakeNullAsAbsent) {
  auto b = read_optional_bool(Value::null_value());
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->has_value());
  auto d = read_optional_f64(Value::from_double(2.5));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->value(), 2.5);
  auto s = read_optional_string(Value::null_value());
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->has_value());
  EXPECT_EQ(outcome_of(read_optional_string, "7"), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(outcome_of(read_optional_bool, "0"), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(outcome_of(read_optional_f64, "false"), "invalid type: boolean `false`, expected f64");
}

TEST(Readers, ByteAndStringList) {
  // 0..255 are taken; integers out of range are value errors, while a fraction or a string is a
  // type error.
  const std::vector<ReaderCase> bytes = {
      {"0", "ok"}, {"255", "ok"},
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"1.5", "invalid type: floating point `1.5`, expected u8"},
      {"\"1\"", "invalid type: string \"1\", expected u8"},
  };
  for (const auto& c : bytes) EXPECT_EQ(outcome_of(read_u8, c.text), c.outcome) << c.text;
  EXPECT_EQ(*read_u8(*parse("200")), 200);

  // Empty strings are kept as elements. A bad element reports its own error, and a non-array
  // reports that a sequence was expected.
  auto list = read_string_list(*parse(R"(["a", "", "b"])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(outcome_of(read_string_list, R"(["a", 1])"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(outcome_of(read_string_list, R"("a")"), "invalid type: string \"a\", expected a sequence");
}

enum class Mode { first, second, third };

// The match is case-sensitive and limited to the table given; with two names the error joins them
// with "or".
TEST(Readers, VariantNamesComparedExactlyInTableOrder) {
  static constexpr VariantName<Mode> three[] = {{"first", Mode::first}, {"second", Mode::second},
                                                {"third", Mode::third}};
  static constexpr VariantName<Mode> two[] = {{"first", Mode::first}, {"second", Mode::second}};
  std::span<const VariantName<Mode>> three_names(three), two_names(two);
  EXPECT_EQ(*read_variant(Value::from_string("second"), three_names), Mode::second);
  EXPECT_EQ(*read_variant(Value::from_string("third"), three_names), Mode::third);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"\"First\"", "unknown variant `First`, expected one of `first`, `second`, `third`"},
      {"\"\"", "unknown variant ``, expected one of `first`, `second`, `third`"},
      {"1", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected a string"},
  };
  for (const auto& [text, error] : refused)
    EXPECT_EQ(outcome_of([&](const Value& v) { return read_variant(v, three_names); }, text), error) << text;
  EXPECT_EQ(outcome_of([&](const Value& v) { return read_variant(v, two_names); }, "\"third\""),
            "unknown variant `third`, expected `first` or `second`");
}

// ---- Struct readers -----------------------------------------------------------------------

struct Sample {
  // Defaults show through when a field is not read; reads counts the fields put stored.
  bool flag = false;
  double size = 1.0;
  std::string name;
  int reads = 0;
};

// Reads the value with Read and stores it in Member, adding one to reads. On error the sample is
// left untouched and the error is passed up.
template <auto Member, auto Read>
expected<void, Error> put(const Value& v, Sample& s) {
  auto r = Read(v);
  if (!r) return unexpected(std::move(r).error());
  s.*Member = std::move(*r);
  ++s.reads;
  return {};
}

// Each entry gives a name, its aliases, the reader and, for name alone, true; the cases below show
// that field is the one whose absence is an error.
const std::vector<Field<Sample>> sample_fields = {
    {"flag", {"the_flag", "the-flag"}, put<&Sample::flag, read_bool>},
    {"size", {}, put<&Sample::size, read_f64>},
    {"name", {"Name"}, put<&Sample::name, read_string>, true},
};

// Keys are listed field by field in table order, each field's name and aliases sorted by bytes,
// '-' before '_' and upper case before lower. Lookup by any of them gives that field's index and
// is case-sensitive.
TEST(StructReader, AcceptedKeysPutEachFieldsKeysInByteOrder) {
  auto keys = accepted_keys<Sample>(sample_fields);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"flag", "the-flag", "the_flag", "size", "Name", "name"}));
  EXPECT_EQ(field_index<Sample>(sample_fields, "the_flag"), 0u);
  EXPECT_EQ(field_index<Sample>(sample_fields, "Name"), 2u);
  EXPECT_EQ(field_index<Sample>(sample_fields, "NAME"), std::nullopt);
}

struct StructCase {
  std::string text;
  UnknownFields unknown;
  std::string outcome;  // "flag/size/name/reads" or the error
};

void PrintTo(const StructCase& c, std::ostream* os) {
  *os << (c.unknown == UnknownFields::refuse ? "refuse: " : "ignore: ") << kabuk::testing::case_text(c.text);
}

// Gives the filled Sample as flag/size/name/reads, with size cut to an int, or else the first
// error.
std::string read_sample(const std::string& text, UnknownFields unknown) {
  auto v = parse(text);
  if (!v) return v.error();
  Sample s;
  auto r = read_struct<Sample>(*v, sample_fields, unknown, "struct Sample", s);
  if (!r) return r.error();
  return std::string(s.flag ? "true" : "false") + "/" + std::to_string(static_cast<int>(s.size)) +
         "/" + s.name + "/" + std::to_string(s.reads);
}

class StructReaderCases : public ::testing::TestWithParam<StructCase> {};

TEST_P(StructReaderCases, ReadsOrRefuses) {
  EXPECT_EQ(read_sample(GetParam().text, GetParam().unknown), GetParam().outcome);
}

constexpr auto refuse = UnknownFields::refuse;
constexpr auto ignore = UnknownFields::ignore;

// An alias and its field's name count as the same field, so "the_flag" then "flag" is a duplicate
// reported by the field's name. Duplicates are refused even when unknown keys are ignored, and a
// missing required field or a wrong type, null included, is an error.
INSTANTIATE_TEST_SUITE_P(
    Objects, StructReaderCases,
    ::testing::Values(
        StructCase{R"({"name": "n"})", refuse, "false/1/n/1"},
        StructCase{R"({"the-flag": true, "size": 3, "Name": "m"})", refuse, "true/3/m/3"},
        StructCase{R"({"name": "n", "extra": 1})", refuse,
                   "unknown field `extra`, expected one of `flag`, `the-flag`, `the_flag`, `size`, "
                   "`Name`, `name`"},
        StructCase{R"({"name": "n", "extra": 1})", ignore, "false/1/n/1"},
        StructCase{R"({"FLAG": true, "name": "n"})", refuse,
                   "unknown field `FLAG`, expected one of `flag`, `the-flag`, `the_flag`, `size`, "
                   "`Name`, `name`"},
        StructCase{R"({"the_flag": true, "flag": false, "name": "n"})", refuse,
                   "duplicate field `flag`"},
        StructCase{R"({"name": "a", "name": "b"})", ignore, "duplicate field `name`"},
        StructCase{R"({"size": 2})", refuse, "missing field `name`"},
        StructCase{R"({"size": null, "name": "n"})", refuse, "invalid type: null, expected f64"},
        // The first error ends reading, even before a later duplicate.
        StructCase{R"({"flag": 1, "flag": true})", refuse,
                   "invalid type: integer `1`, expected a boolean"},
        StructCase{R"("text")", refuse, "invalid type: string \"text\", expected struct Sample"},
        StructCase{R"(null)", ignore, "invalid type: null, expected struct Sample"}));

// Arrays fill fields by position in table order. Missing the required field or having an extra
// element gives an invalid length that names the field count, and a bad element gives its own
// error.
INSTANTIATE_TEST_SUITE_P(
    Arrays, StructReaderCases,
    ::testing::Values(
        StructCase{R"([true, 4, "p"])", refuse, "true/4/p/3"},
        StructCase{R"([true, 4])", refuse, "invalid length 2, expected struct Sample with 3 elements"},
        StructCase{R"([])", refuse, "invalid length 0, expected struct Sample with 3 elements"},
        StructCase{R"([true, 4, "p", 0])", refuse,
                   "invalid length 4, expected struct Sample with 3 elements"},
        StructCase{R"(["yes", 4, "p"])", refuse,
                   "invalid type: string \"yes\", expected a boolean"}));

// With the required field first, one element is enough: the others keep their defaults and reads
// is 1. read_array refuses an object outright.
TEST(StructReader, ArrayWithOnlyOptionalFieldsMissingKeepsDefaults) {
  const std::vector<Field<Sample>> optional_tail = {
      {"name", {}, put<&Sample::name, read_string>, true},
      {"flag", {}, put<&Sample::flag, read_bool>},
      {"size", {}, put<&Sample::size, read_f64>},
  };
  Sample s;
  auto r = read_array<Sample>(*parse(R"(["only"])"), optional_tail, "struct Sample", s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(s.name, "only");
  EXPECT_FALSE(s.flag);
  EXPECT_EQ(s.size, 1.0);
  EXPECT_EQ(s.reads, 1);
  auto obj = read_array<Sample>(*parse("{}"), optional_tail, "struct Sample", s);
  ASSERT_FALSE(obj);
  EXPECT_EQ(obj.error(), "invalid type: map, expected struct Sample");
}

}  // namespace
}  // namespace kabuk::json
