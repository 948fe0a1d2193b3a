/*
 * Tests install_payload and hand_off. install_payload takes verified payload bytes, picks the
 * installer kind from their leading bytes, and writes the result into a new app-version-updater-
 * folder under a base folder. It returns an InstallerLaunch holding the installer path, the
 * program to start and its arguments. hand_off is shown to run the pre-exit hook, shell-execute
 * the launch and end the process, in that order. The InstallPayload fixture supplies the base
 * folder, plus a work folder where zip archives are built with the zip tool. A HandOffRecorder
 * replaces execute and exit, except in the death test, which keeps the real exit, and in the last
 * test, which really starts the written file.
 */
#include "framework/plugins/updater/install.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "support/test_server.h"
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "../crypto/tool_fixture.h"
#include "framework/plugins/updater/cmdline.h"
#include "install_fixture.h"

namespace kabuk::fw::updater {
namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::shell_quote;
using fixture::TempFolder;
using fixture::write_file;
using test_support::HandOffRecorder;
using test_support::make_record;
using V = std::vector<std::string>;

using kabuk::test::ScopedEnv;

// Uses readdir and skips the dot entries; a folder that does not exist gives an empty list.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

class InstallPayload : public ::testing::Test {
 protected:
  // Each call gets a fresh default random source for the folder name.
  expected<InstallerLaunch, std::string> install(const UpdateRecord& record, const std::string& payload) {
    TempNameRandom random = default_temp_name_random();
    return install_payload(record, fixture::bytes_of(payload), base_.path(), random);
  }

  // The one folder that install made in the base folder.
  fs::path made_folder() {
    const auto names = listing(base_.path());
    EXPECT_EQ(names.size(), 1u);
    // Returns an empty path when nothing was made, after the expectation has already failed.
    return names.empty() ? fs::path() : base_.path() / names.front();
  }

  // Clears the source folder and the previous archive first, so that zip does not add to an older
  // archive. The default "-0" stores entries; "-9" compresses them.
  std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files, const std::string& options = "-0") {
    const fs::path src = work_ / "src";
    fs::remove_all(src);
    fs::create_directories(src);
    std::string names;
    for (const auto& [name, content] : files) {
      fs::create_directories((src / name).parent_path());
      write_file(src / name, content);
      names += " " + shell_quote(name);
    }
    const fs::path zip = work_ / "payload.zip";
    fs::remove(zip);
    EXPECT_EQ(fixture::run("cd " + shell_quote(src.string()) + " && zip -q " + options + " " + shell_quote(zip.string()) + names).exit_code, 0);
    return read_file(zip);
  }

  TempFolder base_, work_;
};

TEST_F(InstallPayload, NsisInstallerIsWrittenAndStartedWithItsFlags) {
  const std::string payload = std::string("MZ\x90\0\3\0", 6) + std::string(5000, 'n');
  auto launch = install(make_record(), payload);
  ASSERT_TRUE(launch.has_value()) << launch.error();
  const fs::path folder = made_folder();
  const std::string name = folder.filename().string();
  EXPECT_EQ(name.rfind("Orrinby Kelvatch-0.5.0-updater-", 0), 0u);
  // The random suffix is six characters long.
  EXPECT_EQ(name.size(), std::string("Orrinby Kelvatch-0.5.0-updater-").size() + 6);
  const fs::path file = folder / "Orrinby Kelvatch-0.5.0-installer.exe";
  EXPECT_EQ(listing(folder), V{file.filename().string()});
  EXPECT_EQ(read_file(file), payload);
  // The written installer must be executable by the current user.
  EXPECT_EQ(::access(file.c_str(), X_OK), 0);
  EXPECT_EQ(launch->installer, file);
  EXPECT_EQ(launch->program, file.string());
  // For an NSIS installer, the program is the installer file itself.
  EXPECT_EQ(launch->arguments, (V{"/P", "/R", "/UPDATE", "/ARGS"}));
}

TEST_F(InstallPayload, ModesAndPassedOnArgumentsReachTheCommandLine) {
  struct Case {
    InstallMode mode;
    V process_args;
    V installer_args;
    V nsis;
    std::string msi_tail;
  };
  const Case cases[] = {
      {InstallMode::quiet, {"/opt/kabuk"}, {}, V{"/S", "/R", "/UPDATE", "/ARGS"}, "/quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallMode::basic_ui, {"/opt/kabuk", "a b"}, {}, V{"/UPDATE", "/ARGS", "\"a b\""},
       "/qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"\"a b\"\"\""},
      {InstallMode::passive, {}, {"X=1"}, V{"/P", "/R", "/UPDATE", "/ARGS", "X=1"},
       "/passive /promptrestart X=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
  };
  // With SYSTEMROOT set, the MSI program path is built from it.
  ScopedEnv root("SYSTEMROOT", "C:\\Windows");
  for (const auto& c : cases) {
    UpdateRecord r = make_record();
    r.install_mode = c.mode;
    r.process_args = c.process_args;
    r.installer_args = c.installer_args;
    // The two bytes "MZ" alone are enough for NSIS detection.
    auto nsis = install(r, "MZ");
    ASSERT_TRUE(nsis.has_value()) << nsis.error();
    EXPECT_EQ(nsis->arguments, c.nsis);
    auto msi = install(r, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    ASSERT_TRUE(msi.has_value()) << msi.error();
    EXPECT_EQ(msi->program, "C:\\Windows\\System32\\msiexec.exe");
    // The MSI arguments are the quoted installer path followed by each case's tail.
    EXPECT_EQ(join_parameters(msi->arguments), "/i \"" + msi->installer.string() + "\" " + c.msi_tail);
  }
}

TEST_F(InstallPayload, MsiPackageGoesThroughMsiexec) {
  const std::string payload = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
  // nullptr unsets the variable. Both that and the root that is not valid text fall back to the
  // bare program name.
  for (const char* system_root : {"C:\\Windows", static_cast<const char*>(nullptr), "C:\\Bad\xff"}) {
    ScopedEnv root("SYSTEMROOT", system_root);
    auto launch = install(make_record(), payload);
    ASSERT_TRUE(launch.has_value()) << launch.error();
    EXPECT_EQ(launch->installer.filename(), "Orrinby Kelvatch-0.5.0-installer.msi");
    EXPECT_EQ(read_file(launch->installer), payload);
    EXPECT_EQ(launch->program, system_root && std::string(system_root) == "C:\\Windows" ? "C:\\Windows\\System32\\msiexec.exe"
                                                                                       : "msiexec.exe");
    EXPECT_EQ(launch->arguments, (V{"/i", "\"" + launch->installer.string() + "\"", "/passive", "/promptrestart",
                                    "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
  }
}

TEST_F(InstallPayload, UnknownPayloadMakesNoFolder) {
  // A lone M, an empty payload, a PK start that is not the expected header, and a shell script are
  // all refused before any folder is made.
  for (const std::string& payload : {std::string("M"), std::string(""), std::string("PK00PK\x03\x05", 8), std::string("#!/bin/sh\n")}) {
    auto launch = install(make_record(), payload);
    ASSERT_FALSE(launch.has_value());
    EXPECT_EQ(launch.error(), "invalid updater binary format");
    EXPECT_TRUE(listing(base_.path()).empty());
  }
}

TEST_F(InstallPayload, NamesThatWouldLeaveTheTemporaryFolderAreRefused) {
  for (const auto& [app, version] : std::vector<std::pair<std::string, std::string>>{
           {"Orrinby Kelvatch", "0.5.0/../../x"}, {"../Orrinby", "0.5.0"}, {"App", std::string("0.5\0.0", 6)}}) {
    UpdateRecord r = make_record();
    r.app_name = app;
    r.version = version;
    auto launch = install(r, "MZ");
    ASSERT_FALSE(launch.has_value()) << app << " " << version;
    EXPECT_EQ(launch.error().rfind(system::os_error_text(EINVAL) + " at path \"", 0), 0u) << launch.error();
    EXPECT_TRUE(listing(base_.path()).empty());
  }
  // listing returns empty for a missing folder, so this passes only if "../../x" created nothing
  // beside the base folder.
  EXPECT_TRUE(listing(base_.path().parent_path() / "x").empty());
}

TEST_F(InstallPayload, ZipWithExeAndMsiUsesWhicheverTheListingGivesFirst) {
  // Which installer wins depends on the extracted folder's listing order, so the test finds that
  // order first.
  auto launch = install(make_record(), zip_of({{"b.msi", "msi"}, {"a.exe", "exe"}, {"readme.txt", "r"}}));
  ASSERT_TRUE(launch.has_value()) << launch.error();
  const fs::path folder = made_folder();
  std::string first;
  for (const auto& n : listing(folder))
    if (n == "b.msi" || n == "a.exe") {
      first = n;
      break;
    }
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(launch->installer, folder / first);
  // The chosen installer is made executable even when it is the .msi.
  EXPECT_EQ(::access(launch->installer.c_str(), X_OK), 0);
  if (first == "a.exe") {
    EXPECT_EQ(launch->program, (folder / "a.exe").string());
    EXPECT_EQ(launch->arguments, (V{"/P", "/R", "/UPDATE", "/ARGS"}));
  } else {
    EXPECT_EQ(launch->arguments.at(1), "\"" + (folder / "b.msi").string() + "\"");
  }
  EXPECT_EQ(read_file(folder / "readme.txt"), "r");
}

TEST_F(InstallPayload, ZipWithoutALowerCaseInstallerAtTheTopIsRefused) {
  // Rejected cases are an upper-case extension, installers only inside a subfolder, a mixed-case
  // extension, and a bare ".exe" with no name before it.
  const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
      {{"readme.txt", "r"}, {"setup.EXE", "MZ"}},
      {{"sub/setup.exe", "MZ"}, {"sub/setup.msi", "x"}},
      {{"setup.Msi", "x"}, {".exe", "x"}},
  };
  for (const auto& files : archives) {
    // Empties the base folder so that made_folder sees only this round's folder.
    fs::remove_all(base_.path());
    fs::create_directories(base_.path());
    auto launch = install(make_record(), zip_of(files));
    ASSERT_FALSE(launch.has_value());
    EXPECT_EQ(launch.error(), "binary for the current target not found in the archive");
    // A refused archive still leaves its folder and the extracted files behind.
    EXPECT_FALSE(made_folder().empty());  // the folder stays behind
  }
}

TEST_F(InstallPayload, ZipErrorsAreTheArchiveTexts) {
  // Deflated entries are refused; only stored ones are extracted.
  auto compressed = install(make_record(), zip_of({{"setup.exe", std::string(4000, 'M')}}, "-9"));
  ASSERT_FALSE(compressed.has_value());
  EXPECT_EQ(compressed.error(), "unsupported Zip archive: Compression method not supported");
  auto truncated = zip_of({{"setup.exe", "MZ"}});
  // Dropping the last 30 bytes damages the archive's closing records. Only the error's prefix is
  // fixed.
  auto broken = install(make_record(), truncated.substr(0, truncated.size() - 30));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().rfind("invalid Zip archive: ", 0), 0u) << broken.error();
}

TEST(HandOff, HookThenExecuteThenExit) {
  HandOffRecorder recorder;
  // InstallerLaunch fields in order: program, arguments, installer path.
  InstallerLaunch launch{"/tmp/x/App-0.5.0-installer.exe", {"/P", "/R", "/UPDATE", "/ARGS"}, "/tmp/x/App-0.5.0-installer.exe"};
  hand_off(recorder.hook(), launch);
  EXPECT_EQ(recorder.events(), (V{"hook", "execute", "exit 0"}));
  EXPECT_EQ(recorder.verb(), "open");
  EXPECT_EQ(recorder.program(), "/tmp/x/App-0.5.0-installer.exe");
  EXPECT_EQ(recorder.parameters(), "/P /R /UPDATE /ARGS");
  EXPECT_EQ(static_cast<int>(recorder.show()), 5);  // SW_SHOW
}

TEST(HandOff, WithoutAHookAndWithAFailedStartTheProcessStillEnds) {
  HandOffRecorder recorder;  // its shell-execute reports a failure
  // An empty hook is skipped, and the process still ends with code 0 after a failed start.
  hand_off(PreExitHook{}, InstallerLaunch{"msiexec.exe", {"/i", "\"a b.msi\"", "LAUNCHAPPARGS=\"\""}, "a b.msi"});
  EXPECT_EQ(recorder.events(), (V{"execute", "exit 0"}));
  EXPECT_EQ(recorder.program(), "msiexec.exe");
  EXPECT_EQ(recorder.parameters(), "/i \"a b.msi\" LAUNCHAPPARGS=\"\"");
}

// The hand-off with the real process end; tells on stderr what ran.
void real_hand_off() {
  // Only execute is replaced, so the real process end is used.
  HandOffSystem s = default_hand_off_system();
  s.shell_execute = [](std::string_view, const std::string&, std::string_view, system::ShowCommand) {
    std::fputs("executed\n", stderr);
    return expected<void, std::string>{};
  };
  set_hand_off_system_for_testing(std::move(s));
  hand_off([] { std::fputs("hook\n", stderr); }, InstallerLaunch{"/x", {}, "/x"});
  std::fputs("returned\n", stderr);
  // Reached only if hand_off returned. The death test expects code 0 and stderr ending in
  // "hook\nexecuted\n", so neither "returned" nor code 3 may appear.
  std::_Exit(3);
}

TEST(HandOffDeathTest, TheRealExitEndsTheProcessAtOnceWithCodeZero) {
  // The threadsafe style re-runs the test binary for the death test instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(real_hand_off(), ::testing::ExitedWithCode(0), "hook\nexecuted\n$");
}

// A binfmt_misc handler for "MZ" files would start them itself instead of the shell.
bool mz_files_have_a_handler() {
  std::error_code ec;
  // Passing ec makes a missing binfmt_misc folder an empty loop rather than a throw.
  for (const auto& e : fs::directory_iterator("/proc/sys/fs/binfmt_misc", ec))
    if (read_file(e.path()).find("magic 4d5a") != std::string::npos) return true;
  return false;
}

TEST_F(InstallPayload, TheWrittenInstallerReallyStartsWithItsArguments) {
  // "MZ=1" is a valid shell assignment, so the file passes the MZ check yet runs as a script. It
  // writes args.tmp and then renames it, so the polling below never reads a partial file.
  if (mz_files_have_a_handler()) GTEST_SKIP() << "MZ files have a binfmt_misc handler here";
  // Begins with "MZ" like an installer, and runs as a shell script when the system starts
  // it: records its arguments next to itself.
  const std::string payload =
      "MZ=1\n"
      "d=$(dirname \"$0\")\n"
      "printf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
      "mv \"$d/args.tmp\" \"$d/args\"\n";
  UpdateRecord r = make_record();
  r.process_args = {"/opt/kabuk", "two words", "q\"uote"};
  auto launch = install(r, payload);
  ASSERT_TRUE(launch.has_value()) << launch.error();
  // With really_start, the real shell_execute starts the written file.
  HandOffRecorder recorder(/*really_start=*/true);
  hand_off(recorder.hook(), *launch);
  EXPECT_EQ(recorder.events(), (V{"hook", "execute", "exit 0"}));
  const fs::path args = launch->installer.parent_path() / "args";
  // Polls for up to about ten seconds, because the started process runs independently of the test.
  for (int i = 0; i < 1000 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(args));
  // The program path is dropped. "two words" and q"uote arrive intact, so the NSIS escaping is
  // undone exactly when the process starts.
  EXPECT_EQ(read_file(args), "/P\n/R\n/UPDATE\n/ARGS\ntwo words\nq\"uote\n");
}

}  // namespace
}  // namespace kabuk::fw::updater
