/*
 * Tests the platform helpers in fw::system: TMPDIR resolution, environment reads, OS error text,
 * lossy UTF-8 conversion, Windows-style command-line splitting, and shell_execute. The
 * ShellExecute fixture writes a shell script that records its arguments and facts about its own
 * process from /proc into an out file beside itself. Tests poll for that file with wait_for_file,
 * split it with lines_of, and pick it apart with args_of and fact. The split table also serves as
 * the reference for the launch test, which expects the started program to receive exactly what
 * split_windows_command_line returns for the same text.
 */
#include "framework/system/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/test_server.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "../crypto/tool_fixture.h"

namespace kabuk::fw::system {
namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::TempFolder;
using fixture::write_file;

using kabuk::test::ScopedEnv;

TEST(TempDir, FollowsTmpdirAndMakesItAbsolute) {
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* tmpdir;
    fs::path expected;
  };
  // Unset and empty TMPDIR both fall back to /tmp. A relative value is joined to the working
  // directory without normalising, so "./x" stays cwd/"./x" rather than cwd/"x".
  const Case cases[] = {{nullptr, "/tmp"},          {"", "/tmp"},
                        {"/var/tmp", "/var/tmp"},   {"rel/tmp", cwd / "rel/tmp"},
                        {"./x", cwd / "./x"},       {"/a b/c", "/a b/c"}};
  for (const auto& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(temp_dir(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    EXPECT_TRUE(temp_dir().is_absolute());
  }
}

TEST(GetEnv, SetEmptyAndUnset) {
  {
    ScopedEnv env("KABUK_TEST_VALUE", "x y\\z");
    EXPECT_EQ(get_env("KABUK_TEST_VALUE"), std::optional<std::string>("x y\\z"));
  }
  {
    ScopedEnv env("KABUK_TEST_VALUE", "");
    EXPECT_EQ(get_env("KABUK_TEST_VALUE"), std::optional<std::string>(""));
  }
  ScopedEnv env("KABUK_TEST_VALUE", nullptr);
  EXPECT_EQ(get_env("KABUK_TEST_VALUE"), std::nullopt);
}

TEST(OsErrorText, MessageAndCode) {
  for (int code : {ENOENT, EACCES, EEXIST, ENOSPC, EINVAL}) {
    EXPECT_EQ(os_error_text(code), std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  }
  // ENOENT is 2, so the text must end in the 13 characters " (os error 2)", whatever the strerror
  // part says.
  EXPECT_EQ(os_error_text(ENOENT).substr(os_error_text(ENOENT).size() - 13), " (os error 2)");
}

TEST(Utf8, LossyReplacesEachIllFormedPart) {
  struct Case {
    std::string in;
    std::string out;
    bool valid;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A truncated but otherwise well-formed prefix such as E2 82 becomes a single r. Bytes that can
  // begin no valid sequence become one r each, as in the overlong, surrogate and too-high cases.
  // The last check in the loop makes sure every output is valid UTF-8.
  const Case cases[] = {
      {"", "", true},
      {"plain", "plain", true},
      {"\xC3\xA7\xC4\x9F", "\xC3\xA7\xC4\x9F", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"a\xFF" "b", "a" + r + "b", false},
      {"\xC0\xAF", r + r, false},                  // overlong
      {"\xED\xA0\x80", r + r + r, false},          // a UTF-16 surrogate half
      {"\xE2\x82", r, false},                      // truncated: one maximal part
      {"\xE2\x82" "A", r + "A", false},
      {"\xF4\x90\x80\x80", r + r + r + r, false},  // above U+10FFFF
      {"\x80\x80", r + r, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_utf8(c.in), c.valid) << c.in;
    EXPECT_TRUE(is_utf8(to_utf8_lossy(c.in)));
  }
}

TEST(SplitWindowsCommandLine, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V args;
  };
  // The rules shown: 2n backslashes before a quote give n backslashes and the quote toggles
  // quoting; 2n+1 give n backslashes and a literal quote; backslashes elsewhere stay literal. A
  // doubled quote inside quotes yields one quote, an unclosed quote runs to the end, and only
  // space and tab separate, so "a\nb" is one argument.
  const Case cases[] = {
      {"", V{}},
      {"   \t ", V{}},
      {"a b\tc", V{"a", "b", "c"}},
      {"  a   b  ", V{"a", "b"}},
      {R"("a b c" d e)", V{"a b c", "d", "e"}},
      {R"("ab\"c" "\\" d)", V{"ab\"c", "\\", "d"}},
      {R"(a\\\b d"e f"g h)", V{R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", V{R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", V{R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", V{"ab\" c d"}},
      {R"("")", V{""}},
      {R"("" "")", V{"", ""}},
      {R"(a "" b)", V{"a", "", "b"}},
      {R"("a"")", V{"a\""}},
      {R"("a"" b")", V{"a\" b"}},
      {R"(\")", V{"\""}},
      {R"(\\")", V{"\\"}},
      {R"("abc)", V{"abc"}},
      {R"("a\")", V{"a\""}},
      {R"(a\)", V{"a\\"}},
      {R"(C:\Program Files\x)", V{"C:\\Program", "Files\\x"}},
      {R"("C:\Program Files\x\\")", V{"C:\\Program Files\\x\\"}},
      {"/P /R /UPDATE /ARGS", V{"/P", "/R", "/UPDATE", "/ARGS"}},
      {"a\nb", V{"a\nb"}},
      {R"(a"b c"d)", V{"ab cd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_windows_command_line(c.text), c.args) << c.text;
}

// Waits (bounded) until `path` exists; the started program runs on its own.
bool wait_for_file(const fs::path& path) {
  // 1000 polls of 10 ms each bound the wait at about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the final newline without adding an empty last entry, so a recorded file yields
  // exactly one entry per printed line.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The script's name contains a space, so every launch also checks that a program path with a space
// reaches exec whole.
class ShellExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_ / "out";
    // Writes its arguments, one per line, then facts about its own process; renames the
    // file into place when complete so the test never reads half of it.
    script_ = dir_ / "record args.sh";
    // The fd links are read before the block's redirect; inside it stdout would be out.tmp rather
    // than what the program inherited. Field 6 of /proc/PID/stat is the session id and field 4 the
    // parent pid.
    write_file(script_,
               "#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/out\"\n"
               "std0=$(readlink /proc/$$/fd/0); std1=$(readlink /proc/$$/fd/1); std2=$(readlink /proc/$$/fd/2)\n"
               "{ for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
               "  printf 'sid:%s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
               "  printf 'ppid:%s\\n' \"$(cut -d' ' -f4 /proc/$$/stat)\"\n"
               "  printf 'stdin:%s\\n' \"$std0\"\n"
               "  printf 'stdout:%s\\n' \"$std1\"\n"
               "  printf 'stderr:%s\\n' \"$std2\"\n"
               "  for fd in $KABUK_WATCH_FD; do [ -e /proc/$$/fd/$fd ] && printf 'leaked:%s\\n' $fd; done\n"
               "} > \"$out.tmp\" 2>/dev/null\n"
               "mv \"$out.tmp\" \"$out\"\n");
    // Without the execute bit shell_execute would fail with EACCES, as the data.txt case below
    // shows.
    fs::permissions(script_, fs::perms::owner_all);
  }

  std::vector<std::string> recorded() {
    EXPECT_TRUE(wait_for_file(out_));
    return lines_of(read_file(out_));
  }

  static std::vector<std::string> args_of(const std::vector<std::string>& lines) {
    std::vector<std::string> args;
    for (const auto& l : lines)
      if (l.rfind("arg:", 0) == 0) args.push_back(l.substr(4));
    return args;
  }
  // Returns "(none)" when no line has the key, so an absent fact, such as no leaked descriptor,
  // can be compared like any other value.
  static std::string fact(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& l : lines)
      if (l.rfind(key + ":", 0) == 0) return l.substr(key.size() + 1);
    return "(none)";
  }

  TempFolder dir_;
  fs::path out_, script_;
};

TEST_F(ShellExecute, StartsTheProgramWithWindowsSplitArguments) {
  const std::string params = R"(/P /R "two words" "quote\"inside" back\\slash "tail\\" "" x)";
  auto r = shell_execute("open", script_.string(), params, ShowCommand::show);
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto lines = recorded();
  EXPECT_EQ(args_of(lines), split_windows_command_line(params));
  EXPECT_EQ(args_of(lines), (std::vector<std::string>{"/P", "/R", "two words", "quote\"inside", "back\\\\slash", "tail\\", "", "x"}));
}

// The script lists leaked descriptors only for the numbers in KABUK_WATCH_FD, so the test passes
// the number of the descriptor it opened without close-on-exec.
TEST_F(ShellExecute, DetachesAndLeavesNothingBehind) {
  // A descriptor of ours without close-on-exec must not reach the program.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  ScopedEnv watch("KABUK_WATCH_FD", std::to_string(leaky).c_str());
  auto r = shell_execute("open", script_.string(), "", ShowCommand::show);
  ::close(leaky);
  ASSERT_TRUE(r.has_value()) << r.error();
  // No zombie: the only child we made has been reaped already.
  errno = 0;
  // waitpid on any child failing with ECHILD means no child of this process exists, reaped or
  // still running.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  const auto lines = recorded();
  EXPECT_TRUE(args_of(lines).empty());
  EXPECT_EQ(fact(lines, "stdin"), "/dev/null");
  EXPECT_EQ(fact(lines, "stdout"), "/dev/null");
  EXPECT_EQ(fact(lines, "stderr"), "/dev/null");
  EXPECT_EQ(fact(lines, "leaked"), "(none)");
  // A different session and parent than the test's show the program was detached from this
  // process.
  EXPECT_NE(fact(lines, "sid"), std::to_string(::getsid(0)));
  EXPECT_NE(fact(lines, "ppid"), std::to_string(::getpid()));
}

// The script writes out beside its own path, so a copy found through PATH writes bin/out rather
// than out_.
TEST_F(ShellExecute, FindsAProgramOnPath) {
  const auto bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(script_, bin / "kabuk-recorder");
  ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  write_file(bin / "out-here", "");
  auto r = shell_execute("open", "kabuk-recorder", "a b", ShowCommand::show);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(wait_for_file(bin / "out"));
  EXPECT_EQ(args_of(lines_of(read_file(bin / "out"))), (std::vector<std::string>{"a", "b"}));
}

// The file has no interpreter line, so only a fallback to the shell can run it; the quoted "y z"
// must still arrive as one argument.
TEST_F(ShellExecute, RunsAFileWithoutInterpreterLineThroughTheShell) {
  // An executable the kernel cannot load is run as a shell script, as execvp does.
  const auto plain = dir_ / "plain";
  write_file(plain, "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/plain.out.tmp\"; mv \"$(dirname \"$0\")/plain.out.tmp\" \"$(dirname \"$0\")/plain.out\"\n");
  fs::permissions(plain, fs::perms::owner_all);
  auto r = shell_execute("open", plain.string(), "x \"y z\"", ShowCommand::show);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(wait_for_file(dir_ / "plain.out"));
  EXPECT_EQ(lines_of(read_file(dir_ / "plain.out")), (std::vector<std::string>{"x", "y z"}));
}

TEST_F(ShellExecute, ReportsWhatCouldNotBeStarted) {
  const auto not_executable = dir_ / "data.txt";
  write_file(not_executable, "x");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string verb, program;
    int code;
  };
  // A directory is reported as EACCES like a non-executable file, an unsupported verb as EINVAL,
  // and an empty program name as ENOENT.
  const Case cases[] = {{"open", (dir_ / "missing").string(), ENOENT},
                        {"open", not_executable.string(), EACCES},
                        {"open", dir_.path().string(), EACCES},
                        {"open", "kabuk-no-such-program-anywhere", ENOENT},
                        {"edit", script_.string(), EINVAL},
                        {"open", "", ENOENT}};
  for (const auto& c : cases) {
    auto r = shell_execute(c.verb, c.program, "", ShowCommand::show);
    ASSERT_FALSE(r.has_value()) << c.program;
    EXPECT_EQ(r.error(), os_error_text(c.code)) << c.program;
  }
  // No out file and no child show that none of the failed cases started anything.
  EXPECT_FALSE(fs::exists(out_));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kabuk::fw::system
