/*
 * Tests the updater's payload helpers: classifying a downloaded body by its leading bytes, naming
 * and creating a fresh temporary folder from a random source with retries and a single reseed,
 * writing the installer file exclusively and removing it when the write fails, and finding the
 * installer in an unpacked folder by listing order. A scripted random source replaces the default
 * one, so the exact number and order of draws and reseeds can be checked. OS errors are compared
 * against system::os_error_text, so the expected messages follow the platform's own wording.
 */
#include "framework/plugins/updater/payload.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>

#include "../crypto/tool_fixture.h"
#include "framework/system/system.h"

namespace kabuk::fw::updater {
namespace {

namespace fs = std::filesystem;
using fixture::TempFolder;

// Builds a byte vector from int literals. Each value is narrowed by static_cast, so table entries
// must stay within 0 to 255 or they wrap; 300, for example, would become 44.
std::vector<std::uint8_t> hex(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

// Each row pairs leading bytes with the kind payload_kind must report, or with none. Rows that add
// trailing bytes classify like their shorter form, so only the prefix decides the result.
TEST(PayloadKind, Table) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<PayloadKind> kind;
  };
  // The zip rows are accepted with the signature at offset 0 or after a four-byte prefix, with
  // three accepted second halves and one refused. The other two kinds need their whole signature.
  // Every shortened, reordered or altered signature falls into the rejected group.
  const Case cases[] = {
      {hex({0x50, 0x4B, 0x03, 0x04}), PayloadKind::zip},
      {hex({0x50, 0x4B, 0x03, 0x04, 0x00, 0x01}), PayloadKind::zip},
      {hex({0x50, 0x4B, 0x05, 0x06}), PayloadKind::zip},
      {hex({0x50, 0x4B, 0x07, 0x08, 0x50}), PayloadKind::zip},
      {hex({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), PayloadKind::zip},
      {hex({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04, 0xFF}), PayloadKind::zip},
      {hex({0x4D, 0x5A}), PayloadKind::nsis},
      {hex({0x4D, 0x5A, 0x90, 0x00}), PayloadKind::nsis},
      {hex({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), PayloadKind::msi},
      {hex({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}), PayloadKind::msi},
      // Rejected.
      {hex({}), std::nullopt},
      {hex({0x4D}), std::nullopt},
      {hex({0x50}), std::nullopt},
      {hex({0x5A, 0x4D}), std::nullopt},
      {hex({0x50, 0x4B, 0x03}), std::nullopt},
      {hex({0x50, 0x4B, 0x03, 0x05}), std::nullopt},
      {hex({0x50, 0x4B, 0x01, 0x02}), std::nullopt},
      {hex({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x05}), std::nullopt},
      {hex({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), std::nullopt},
      {hex({0x50, 0x4B, 0x30, 0x30}), std::nullopt},
      {hex({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), std::nullopt},
      {hex({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}), std::nullopt},
      {hex({0x7F, 0x45, 0x4C, 0x46}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = payload_kind(c.bytes);
    // The loop has no case names, so the printed bytes identify the failing row.
    EXPECT_EQ(r.has_value(), c.kind.has_value()) << ::testing::PrintToString(c.bytes);
    if (c.kind && r) {
      EXPECT_EQ(*r, *c.kind);
    }
    // Every rejection carries the same message, whichever byte was wrong.
    if (!c.kind && !r) {
      EXPECT_EQ(r.error(), "invalid updater binary format");
    }
  }
}

// The app name and version are used verbatim, spaces and "+b.2" build metadata included. The msi
// kind takes ".msi" and nsis takes ".exe".
TEST(TempFolderNames, PrefixAndFileNames) {
  EXPECT_EQ(temp_folder_prefix("Orrinby Kelvatch", "0.5.0"), "Orrinby Kelvatch-0.5.0-updater-");
  EXPECT_EQ(installer_file_name("Orrinby Kelvatch", "0.5.0", InstallerKind::msi), "Orrinby Kelvatch-0.5.0-installer.msi");
  EXPECT_EQ(installer_file_name("Orrinby Kelvatch", "1.0.0-rc.1+b.2", InstallerKind::nsis),
            "Orrinby Kelvatch-1.0.0-rc.1+b.2-installer.exe");
}

// Fifty folders drawn from the default source must all differ. Each one must sit directly under
// the given parent and be named with the prefix plus six characters of kTempRandomAlphabet.
TEST(TempFolderNames, DefaultRandomDrawsSixCharactersOfTheAlphabet) {
  TempFolder dir;
  TempNameRandom random = default_temp_name_random();
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    auto folder = create_temp_folder(dir.path(), "App-1.0.0-updater-", random);
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(folder->parent_path(), dir.path());
    const std::string name = folder->filename().string();
    // The prefix "App-1.0.0-updater-" is 18 characters, so every name is 24.
    ASSERT_EQ(name.size(), std::string("App-1.0.0-updater-").size() + 6);
    EXPECT_EQ(name.rfind("App-1.0.0-updater-", 0), 0u);
    for (char c : name.substr(name.size() - 6)) EXPECT_NE(kTempRandomAlphabet.find(c), std::string_view::npos) << c;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
}

// A scripted random source: hands out the given names in turn and logs every call.
struct ScriptedRandom {
  explicit ScriptedRandom(std::vector<std::string> d) : draws(std::move(d)) {}
  std::vector<std::string> draws;
  std::vector<std::string> log;
  std::size_t next = 0;
  // The returned functions capture this, so the ScriptedRandom must outlive the TempNameRandom
  // made from it. Every draw asserts a length of six. Once the script runs out, the last name
  // repeats, so a one-name script gives that name on every draw.
  TempNameRandom source() {
    return TempNameRandom{[this](std::size_t length) {
                            EXPECT_EQ(length, 6u);
                            log.push_back("draw");
                            return draws[std::min(next++, draws.size() - 1)];
                          },
                          [this] { log.push_back("reseed"); }};
  }
};

// Names a to d already exist. Draws a, b and c fail, the reseed comes before the fourth attempt, d
// fails again and e is free: six log entries with one reseed.
TEST(TempFolderNames, TakenNamesAreSkippedAndTheSourceIsReseededBeforeTheFourthAttempt) {
  TempFolder dir;
  for (const char* taken : {"aaaaaa", "bbbbbb", "cccccc", "dddddd"}) fs::create_directory(dir / (std::string("P-") + taken));
  ScriptedRandom scripted({"aaaaaa", "bbbbbb", "cccccc", "dddddd", "eeeeee"});
  TempNameRandom random = scripted.source();
  auto folder = create_temp_folder(dir.path(), "P-", random);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, dir / "P-eeeeee");
  EXPECT_EQ(scripted.log, (std::vector<std::string>{"draw", "draw", "draw", "reseed", "draw", "draw"}));
}

// A free first name ends the search after a single draw, with no reseed, because the reseed only
// follows three failed attempts.
TEST(TempFolderNames, NoReseedWhenAnEarlyNameIsFree) {
  TempFolder dir;
  ScriptedRandom scripted({"XyZ012"});
  TempNameRandom random = scripted.source();
  auto folder = create_temp_folder(dir.path(), "P-", random);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(scripted.log, std::vector<std::string>{"draw"});
}

// Every draw repeats the one taken name, so create_temp_folder exhausts its attempts. The log
// shows 65536 draws and still only one reseed, and the error quotes the parent folder rather than
// a candidate name.
TEST(TempFolderNames, GivesUpAfterAllAttempts) {
  TempFolder dir;
  fs::create_directory(dir / "P-same00");
  ScriptedRandom scripted({"same00"});
  TempNameRandom random = scripted.source();
  auto folder = create_temp_folder(dir.path(), "P-", random);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "too many temporary files exist at path \"" + dir.path().string() + "\"");
  EXPECT_EQ(std::count(scripted.log.begin(), scripted.log.end(), "draw"), 65536);
  EXPECT_EQ(std::count(scripted.log.begin(), scripted.log.end(), "reseed"), 1);
}

// The parent does not exist, so the first creation fails with ENOENT. The message quotes the full
// candidate path with each backslash doubled and each double quote preceded by a backslash; the
// TempFolder part is expected unescaped.
TEST(TempFolderNames, OsErrorsQuoteThePathWithBackslashesDoubled) {
  TempFolder dir;
  const fs::path missing = dir / "no\\such \"dir\"";
  ScriptedRandom scripted({"abcdef"});
  TempNameRandom random = scripted.source();
  auto folder = create_temp_folder(missing, "P-", random);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), system::os_error_text(ENOENT) + " at path \"" + dir.path().string() +
                                "/no\\\\such \\\"dir\\\"/P-abcdef\"");
}

// The second write under the same name fails with EEXIST and leaves the first contents intact, so
// the file is created exclusively rather than truncated and rewritten.
TEST(WriteInstaller, CreatesTheFileExclusively) {
  TempFolder dir;
  const std::string payload = "MZ\x90\0installer bytes";
  auto path = write_installer(dir.path(), "App-1.0.0-installer.exe", fixture::bytes_of(payload));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, dir / "App-1.0.0-installer.exe");
  EXPECT_EQ(fixture::read_file(*path), payload);

  auto again = write_installer(dir.path(), "App-1.0.0-installer.exe", fixture::bytes_of("other"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), system::os_error_text(EEXIST) + " at path \"" + path->string() + "\"");
  EXPECT_EQ(fixture::read_file(*path), payload);

  // A link of that name is not followed either.
  const fs::path target = dir / "elsewhere";
  // The link dangles; if write_installer followed it, the target file would come into existence.
  fs::create_symlink(target, dir / "App-1.0.0-installer.msi");
  auto linked = write_installer(dir.path(), "App-1.0.0-installer.msi", fixture::bytes_of("x"));
  ASSERT_FALSE(linked.has_value());
  EXPECT_FALSE(fs::exists(target));
}

TEST(WriteInstaller, AFailedWriteRemovesTheFile) {
  TempFolder dir;
  // The file-size limit makes the write itself fail (EFBIG) once the file is created.
  ::signal(SIGXFSZ, SIG_IGN);
  // Without ignoring SIGXFSZ, writing past the limit sends that signal, whose default action ends
  // the process. The old limit is restored before any assertion, since a failed ASSERT returns at
  // once and would leave the 1024-byte limit on every later test.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto path = write_installer(dir.path(), "App-1.0.0-installer.exe", std::vector<std::uint8_t>(4096, 'M'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  ASSERT_FALSE(path.has_value());
  // This error is the bare OS text with no path, unlike the EEXIST case above.
  EXPECT_EQ(path.error(), system::os_error_text(EFBIG));
  // The partly written file is removed, but the folder that holds it stays.
  EXPECT_FALSE(fs::exists(dir / "App-1.0.0-installer.exe"));
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

// The names of a folder in the order readdir gives them.
std::vector<std::string> readdir_order(const fs::path& folder) {
  // Listing order is the filesystem's own, so the expected pick is derived from it rather than
  // from the order in which files were created.
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

TEST(FindInstaller, TakesTheFirstRegularExeOrMsiInListingOrder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::set<std::string> candidates;  // the names that may be chosen; empty: none
  };
  // Only a lowercase ".exe" or ".msi" ending matches. Upper or mixed case, a trailing space, a
  // later ".txt" and the bare names ".exe" and "exe" are passed over, while "x.tar.exe" counts.
  // Folders with installer-like names are skipped.
  const Case cases[] = {
      {{"readme.txt", "setup.EXE"}, {}, {}},
      {{"setup.Msi", "a.exe.txt", ".exe", "exe", "setup.exe "}, {}, {}},
      {{"b.msi", "a.exe"}, {}, {"b.msi", "a.exe"}},
      {{"notes.txt", "App-installer.msi"}, {}, {"App-installer.msi"}},
      {{"x.tar.exe"}, {}, {"x.tar.exe"}},
      {{"readme.txt"}, {"folder.exe", "sub"}, {}},
      {{"readme.txt", "z.exe"}, {"folder.exe"}, {"z.exe"}},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    for (const auto& f : c.files) fixture::write_file(dir / f, "MZ");
    for (const auto& f : c.folders) fs::create_directory(dir / f);
    // Puts an installer inside the last folder, so the rows with folders also show that
    // find_installer does not descend into subfolders.
    if (!c.folders.empty()) fixture::write_file(dir / c.folders.back() / "inner.exe", "MZ");
    auto found = find_installer(dir.path());
    ASSERT_TRUE(found.has_value()) << found.error();
    // With no candidate the call still succeeds and yields an empty optional, which keeps "nothing
    // found" distinct from an OS error.
    if (c.candidates.empty()) {
      EXPECT_FALSE(found->has_value()) << (*found)->path;
      continue;
    }
    std::string expected;
    // With two candidates, such as "b.msi" and "a.exe", whichever readdir lists first must be the
    // one returned.
    for (const auto& n : readdir_order(dir.path()))
      if (c.candidates.count(n)) {
        expected = n;
        break;
      }
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->path, dir / expected);
    // The kind follows the last three characters: "b.msi" gives msi and "z.exe" gives nsis.
    EXPECT_EQ((*found)->kind, expected.substr(expected.size() - 3) == "msi" ? InstallerKind::msi : InstallerKind::nsis);
  }
}

// Where the listing names no type (XFS without ftype, some network and FUSE mounts), the
// entry itself tells: a regular file is still found, a folder or a link still is not.
TEST(FindInstaller, AnEntryOfNoListedTypeIsAskedItsOwn) {
  TempFolder dir;
  fixture::write_file(dir / "setup.exe", "MZ");
  fs::create_directory(dir / "folder.exe");
  fs::create_symlink(dir / "setup.exe", dir / "link.exe");
  // startable_entry looks each name up relative to this folder descriptor.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    unsigned char listed;
    bool startable;
  };
  // Each name is checked with its true type and again as DT_UNKNOWN, and both answers must agree.
  // A link is refused even though it points at a regular file, and a missing name is simply not
  // startable.
  const Case cases[] = {
      {"setup.exe", DT_REG, true},       {"setup.exe", DT_UNKNOWN, true},
      {"folder.exe", DT_DIR, false},     {"folder.exe", DT_UNKNOWN, false},
      {"link.exe", DT_LNK, false},       {"link.exe", DT_UNKNOWN, false},
      {"missing.exe", DT_UNKNOWN, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startable_entry(fd, c.name, c.listed), c.startable) << c.name << ", listed as " << int(c.listed);
  }
  ::close(fd);
}

// The error carries no path, unlike those from create_temp_folder and write_installer: it is
// os_error_text(ENOENT) alone.
TEST(FindInstaller, AMissingFolderIsAnOsError) {
  TempFolder dir;
  auto found = find_installer(dir / "missing");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), system::os_error_text(ENOENT));
}

}  // namespace
}  // namespace kabuk::fw::updater
