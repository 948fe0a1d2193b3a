/*
 * Checks the updater's command-line builders against fixed tables. The tables cover both argument
 * escapers (MSI-property style and Windows-command-line style for NSIS) and the filtering of the
 * process's own arguments. They also cover the full msiexec and NSIS argument lists for each
 * install mode, the msiexec path derived from a system root, and blank joining. A last randomized
 * test joins NSIS-escaped arguments and splits them back with the system's Windows splitter, to
 * show that the escaping loses nothing.
 */
#include "framework/plugins/updater/cmdline.h"

#include <gtest/gtest.h>

#include <random>

#include "framework/system/system.h"

namespace kabuk::fw::updater {
namespace {

using V = std::vector<std::string>;

// One input argument and the exact text the escaper must return for it.
struct EscapeCase {
  std::string arg;
  std::string escaped;
};

// The MSI escaper encloses with two double quotes, because its result sits inside a quoted
// property value: "a b" becomes ""a b"", and the empty string becomes four quotes. Text with no
// blank and no quote passes through unchanged, tabs and backslashes included.
TEST(EscapeMsiArgument, Table) {
  const EscapeCase cases[] = {
      {"", R"("""")"},
      {"plain", "plain"},
      {"-a=b", "-a=b"},
      {"a\tb", "a\tb"},
      {R"(C:\x\y)", R"(C:\x\y)"},
      {"a b", R"(""a b"")"},
      {" ", R"("" "")"},
      // A hyphen, an equals sign and a blank: the name stays bare.
      {"-name=a b", R"(-name=""a b"")"},
      {"--path=C:\\Program Files", R"(--path=""C:\Program Files"")"},
      {"-x= y", R"(-x="" y"")"},
      {"-a=b=c d", R"(-a=""b=c d"")"},
      {"-no value", R"(""-no value"")"},
      {"x=y z", R"(""x=y z"")"},
      // A double quote without a blank: each quote four times, two quotes around.
      {"a\"b", R"(""a""""b"")"},
      {"\"", R"("""""""")"},
      {"-a=\"b\"", R"(-a=""""""b"""""")"},
      {"-a=\"b c\"", R"(-a=""""""b c"""""")"},
      {"say \"hi\"", R"(""say """"hi"""""")"},
  };
  // Streaming c.arg labels a failing row with its input.
  for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.arg), c.escaped) << c.arg;
}

// The NSIS escaper encloses only on a blank, tab, slash or empty input. It doubles backslashes
// only where they come before a quote or the closing quote. For example, in a\"b the backslash
// before the quote becomes two, and one more escapes the quote itself, giving a\\\"b.
TEST(EscapeNsisArgument, Table) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {R"(a\b)", R"(a\b)"},
      {R"(a\)", R"(a\)"},
      {R"(a\\)", R"(a\\)"},
      // A quote without blank, tab or slash: not enclosed, one backslash before it.
      {"a\"b", R"(a\"b)"},
      {"\"", R"(\")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
      // A blank and a trailing backslash: enclosed, that backslash doubled.
      {R"(a b\)", R"("a b\\")"},
      {R"(a b\\)", R"("a b\\\\")"},
      {R"(a\b c)", R"("a\b c")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      // A slash alone makes it enclosed.
      {"a/b", R"("a/b")"},
      {"/S", R"("/S")"},
      {"--out=/tmp/x", R"("--out=/tmp/x")"},
      {"x y\"", R"("x y\"")"},
      {R"(x y\")", R"("x y\\\"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_nsis_argument(c.arg), c.escaped) << c.arg;
}

// The first element is the program path and is dropped. Empty strings and blanks in later elements
// are kept as they are.
TEST(PassedOnArguments, AllButTheProgramPathAsText) {
  EXPECT_EQ(passed_on_arguments({}), V{});
  EXPECT_EQ(passed_on_arguments({"/opt/app/kabuk"}), V{});
  EXPECT_EQ(passed_on_arguments({"/opt/app/kabuk", "a", "", "b c"}), (V{"a", "", "b c"}));
  // Invalid text bytes come out as replacement sequences: the single bad byte gives one, and the
  // three-byte input gives three.
  EXPECT_EQ(passed_on_arguments({"prog", "bad\xff", "\xed\xa0\x80"}), (V{"bad\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

// The expected list is the quoted path, the mode flag, /promptrestart, the record's installer
// arguments, then AUTOLAUNCHAPP and LAUNCHAPPARGS. LAUNCHAPPARGS holds the passed-on arguments,
// each MSI-escaped, blank-joined and wrapped in one pair of plain quotes. For example, "" becomes
// """" and q" becomes ""q"""""".
TEST(MsiArgumentList, EveryModeWithAndWithoutArguments) {
  const std::string path = "/tmp/App-0.5.0-updater-abcdef/App-0.5.0-installer.msi";
  const std::string quoted = "\"" + path + "\"";
  struct Case {
    InstallMode mode;
    V installer_args;
    V passed_on;
    V expected;
  };
  const Case cases[] = {
      {InstallMode::passive, {}, {}, V{"/i", quoted, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
      {InstallMode::quiet, {}, {}, V{"/i", quoted, "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
      {InstallMode::basic_ui, {}, {}, V{"/i", quoted, "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
      {InstallMode::passive,
       {"EXTRA=1", "/norestart"},
       {"a b", "-x=1 2", "", "q\"", "plain"},
       V{"/i", quoted, "/passive", "/promptrestart", "EXTRA=1", "/norestart", "AUTOLAUNCHAPP=True",
         R"(LAUNCHAPPARGS="""a b"" -x=""1 2"" """" ""q"""""" plain")"}},
  };
  for (const auto& c : cases) EXPECT_EQ(msi_argument_list(path, c.mode, c.installer_args, c.passed_on), c.expected);
  EXPECT_EQ(join_parameters(msi_argument_list(path, InstallMode::passive, {}, {})),
            "/i " + quoted + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

// Passive maps to /P /R, quiet to /S /R, and basic_ui adds no flags. Then come /UPDATE /ARGS and
// the escaped passed-on arguments, and the installer arguments come last, the reverse of the MSI
// order.
TEST(NsisArgumentList, EveryModeWithAndWithoutArguments) {
  struct Case {
    InstallMode mode;
    V installer_args;
    V passed_on;
    V expected;
  };
  const Case cases[] = {
      {InstallMode::passive, {}, {}, V{"/P", "/R", "/UPDATE", "/ARGS"}},
      {InstallMode::quiet, {}, {}, V{"/S", "/R", "/UPDATE", "/ARGS"}},
      {InstallMode::basic_ui, {}, {}, V{"/UPDATE", "/ARGS"}},
      {InstallMode::passive, {"/D=C:\\x"}, {"a b", "q\"", "/x", ""}, V{"/P", "/R", "/UPDATE", "/ARGS", "\"a b\"", "q\\\"", "\"/x\"", "\"\"", "/D=C:\\x"}},
      {InstallMode::basic_ui, {}, {"one"}, V{"/UPDATE", "/ARGS", "one"}},
  };
  for (const auto& c : cases) EXPECT_EQ(nsis_argument_list(c.mode, c.installer_args, c.passed_on), c.expected);
  EXPECT_EQ(join_parameters(nsis_argument_list(InstallMode::passive, {}, {})), "/P /R /UPDATE /ARGS");
}

// The system root is joined with \System32\msiexec.exe, so an empty root leaves a leading
// backslash. An absent root, or one that is not valid text, falls back to the bare program name.
TEST(MsiexecProgram, FromSystemRoot) {
  EXPECT_EQ(msiexec_program(std::string("C:\\Windows")), "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msiexec_program(std::string("D:\\WINNT")), "D:\\WINNT\\System32\\msiexec.exe");
  EXPECT_EQ(msiexec_program(std::string("")), "\\System32\\msiexec.exe");
  EXPECT_EQ(msiexec_program(std::nullopt), "msiexec.exe");
  EXPECT_EQ(msiexec_program(std::string("C:\\Win\xff")), "msiexec.exe");
}

TEST(JoinParameters, SingleBlanks) {
  EXPECT_EQ(join_parameters({}), "");
  EXPECT_EQ(join_parameters({"a"}), "a");
  // An empty element still gets a blank on each side, so two blanks appear in a row.
  EXPECT_EQ(join_parameters({"a", "", "b"}), "a  b");
}

// The NSIS escaping read back by the Windows splitting rules gives the arguments again.
TEST(NsisEscaping, RoundTripsThroughTheWindowsSplit) {
  // The pieces include each character the escaper treats specially, plus a two-byte UTF-8
  // character and a newline.
  const std::vector<std::string> pieces = {"a", " ", "\t", "\"", "\\", "/", "\xC3\xA7", "=", "-", "\n"};
  // A fixed seed makes any failing round repeat on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    // Each round makes 0 to 4 arguments of 0 to 8 pieces each.
    V args(rng() % 5);
    for (auto& a : args) {
      const std::size_t len = rng() % 9;
      for (std::size_t i = 0; i < len; ++i) a += pieces[rng() % pieces.size()];
    }
    V escaped;
    for (const auto& a : args) escaped.push_back(escape_nsis_argument(a));
    EXPECT_EQ(system::split_windows_command_line(join_parameters(escaped)), args) << join_parameters(escaped);

    // The full list must split back too, with the fixed flags first and the arguments unchanged
    // after them.
    V full = nsis_argument_list(InstallMode::passive, {}, args);
    V expected = {"/P", "/R", "/UPDATE", "/ARGS"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(system::split_windows_command_line(join_parameters(full)), expected);
    // Stops at the first failing round rather than reporting thousands.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kabuk::fw::updater
