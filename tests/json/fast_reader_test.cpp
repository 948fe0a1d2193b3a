#include "json/fast_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_text.h"
#include "support/same_json.h"

namespace kabuk::json {
namespace {

nlohmann::json full_parse(std::string_view text) {
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// Texts the fast reader must take, each to exactly the library's value.
class FastReaderTakes : public ::testing::TestWithParam<std::string> {};

TEST_P(FastReaderTakes, ToTheLibrarysValue) {
  const std::string& text = GetParam();
  auto fast = read_fast(text);
  ASSERT_TRUE(fast) << text;
  auto full = full_parse(text);
  ASSERT_FALSE(full.is_discarded()) << text;
  EXPECT_TRUE(kabuk::testing::same_json(*fast, full)) << text << "\nfast: " << fast->dump() << "\nfull: " << full.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FastReaderTakes,
    ::testing::Values(
        // What the page script sends.
        R"({"invokeKey":"3f9a","cmd":"plugin:app|version","payload":null})",
        R"({"invokeKey":"3f9a","cmd":"plugin:window|set_title","payload":{"title":"Gelen kutusu – ğüşiöç 😀"}})",
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } , \"c\" : [ ] } \n",
        "null", "true", "false", "\"\"", "0", "-0", "[]", "{}",
        // Escapes, the surrogate pair among them, and a NUL that is escaped.
        R"("\" \\ \/ \b \f \n \r \t \u0041\u00e7\u20AC\ud83d\ude00\u0000")",
        // Every length of UTF-8 sequence, at the edges of what is well-formed.
        "\"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \x7F\"",
        // Each kind of number as the library keeps it.
        "[0,1,-1,18446744073709551615,-9223372036854775808,9223372036854775808]",
        "[0.5,-0.0,1e3,1E+3,1e-3,2.5E-2,4.9e-324,1.7976931348623157e308,0.1,123456789012345678901234567890.5]",
        // A key given twice keeps its last value.
        R"({"a":1,"b":2,"a":{"c":[3]}})",
        // Nested as deep as the fast reader goes.
        std::string(kFastReadDepth, '[') + std::string(kFastReadDepth, ']')));

// Texts it leaves to the library: malformed ones, which the library refuses too, and the
// well-formed ones it does not read itself.
struct Declined {
  std::string text;
  bool library_takes;
};

void PrintTo(const Declined& c, std::ostream* os) { *os << kabuk::testing::case_text(c.text); }

class FastReaderDeclines : public ::testing::TestWithParam<Declined> {};

TEST_P(FastReaderDeclines, AndTheLibraryDecides) {
  const auto& c = GetParam();
  EXPECT_FALSE(read_fast(c.text)) << c.text;
  EXPECT_EQ(!full_parse(c.text).is_discarded(), c.library_takes) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FastReaderDeclines,
    ::testing::Values(
        Declined{"", false}, Declined{" ", false}, Declined{"{", false}, Declined{"{\"a\":1,}", false},
        Declined{"[1,]", false}, Declined{"[1 2]", false}, Declined{"{\"a\" 1}", false}, Declined{"{1:2}", false},
        Declined{"tru", false}, Declined{"nul", false}, Declined{"truex", false}, Declined{"1 2", false},
        Declined{"01", false}, Declined{"-", false}, Declined{"1.", false}, Declined{".5", false}, Declined{"1e", false},
        Declined{"1e+", false}, Declined{"+1", false}, Declined{"1e400", false}, Declined{"\"abc", false},
        Declined{"\"a\nb\"", false}, Declined{"\"\\x\"", false}, Declined{"\"\\u12G4\"", false},
        Declined{"\"\\ud83d\"", false}, Declined{"\"\\ud83d\\u0041\"", false}, Declined{"\"\\ude00\"", false},
        Declined{"\"\xC0\xAF\"", false}, Declined{"\"\xED\xA0\x80\"", false}, Declined{"\"\xF4\x90\x80\x80\"", false},
        Declined{"\"\xE2\x82\"", false}, Declined{"\"\x80\"", false}, Declined{"\"\xFF\"", false},
        // Well-formed, but read by the library alone: a byte-order mark, an integer beyond
        // 64 bits (a double there), deeper nesting, and the text the library ends at a NUL.
        Declined{"\xEF\xBB\xBF{}", true}, Declined{"-9223372036854775809", true}, Declined{"18446744073709551616", true},
        Declined{std::string(kFastReadDepth + 1, '[') + std::string(kFastReadDepth + 1, ']'), true},
        Declined{std::string("{}\0garbage", 10), true}));

TEST(FastReader, ReadsALongTextWhole) {
  std::string pad(1 << 20, 'x');
  pad[12345] = '\\';
  pad.insert(12346, "n");
  std::string text = R"({"invokeKey":"3f9a","cmd":"plugin:app|version","payload":{"pad":")" + pad + "\"}}";
  auto fast = read_fast(text);
  ASSERT_TRUE(fast);
  const auto& got = (*fast)["payload"]["pad"].get_ref<const std::string&>();
  EXPECT_EQ(got.size(), 1u << 20);  // the escape is two bytes that read as one
  EXPECT_EQ(got[12345], '\n');
  EXPECT_TRUE(kabuk::testing::same_json(*fast, full_parse(text)));
}

}  // namespace
}  // namespace kabuk::json
