/*
 * Tests extract_zip and safe_entry_components by building real archives and checking what lands on
 * disk. The ZipExtract fixture makes a fresh temporary root with a src folder for input files and
 * a nested destination, and builds archives either with Python's zipfile module or with the zip
 * command-line tool run inside src. Each helper reads the archive into a string and deletes it, so
 * later scans of the root see only extraction output. Success cases compare the destination tree
 * and file contents. Failure cases check the error kind and display text, and check that nothing
 * was written inside or outside the destination.
 */
#include "archive/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "../crypto/tool_fixture.h"

namespace kabuk::archive {
namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::run;
using fixture::shell_quote;
using fixture::TempFolder;
using fixture::write_file;

// The folder layout of every test: extraction goes into root/a/b/out, so a name that climbs
// two levels would still land inside root, where the test can see it.
class ZipExtract : public ::testing::Test {
 protected:
  // Runs before every test, after root_ is constructed; the three-level destination gives climbing
  // names such as "../../evil.txt" a place inside root to land.
  void SetUp() override {
    dest_ = root_.path() / "a" / "b" / "out";
    fs::create_directories(dest_);
    fs::create_directories(root_.path() / "src");
  }

  // Builds a ZIP with python's zipfile; `body` adds entries to `z`.
  std::string python_zip(const std::string& body) {
    const auto script = root_ / "make.py";
    const auto zip = root_ / "py.zip";
    // The script opens argv[1] with ZIP_STORED so entries written through z are uncompressed; the
    // body may also open other archives, as the traversal test does.
    write_file(script, "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n" + body +
                           "z.close()\n");
    auto r = run(fixture::python3() + " " + shell_quote(script.string()) + " " + shell_quote(zip.string()));
    // EXPECT rather than ASSERT because the helper returns a value; on failure the test still goes
    // on with whatever file was read.
    EXPECT_EQ(r.exit_code, 0) << body;
    std::string data = read_file(zip);
    // Deleting the archive keeps it out of everything_outside_dest; the script stays and is listed
    // there as allowed.
    fs::remove(zip);
    return data;
  }

  // Builds a ZIP with the zip tool from the files under root/src.
  std::string tool_zip(const std::string& options, const std::string& names) {
    const auto zip = root_ / "tool.zip";
    // Running inside src makes archive names relative to src; options such as "-0" (store only),
    // "-r" (recurse) and "-P" (password) are passed through unquoted.
    auto r = run("cd " + shell_quote((root_.path() / "src").string()) + " && zip -q " + options + " " +
                 shell_quote(zip.string()) + " " + names);
    EXPECT_EQ(r.exit_code, 0);
    std::string data = read_file(zip);
    fs::remove(zip);
    return data;
  }

  void source_file(const std::string& name, const std::string& content) {
    const auto p = root_.path() / "src" / name;
    fs::create_directories(p.parent_path());
    write_file(p, content);
  }

  // Every path under root except the source files and the folders on the way to dest.
  std::set<std::string> everything_outside_dest() {
    std::set<std::string> found;
    const std::set<fs::path> allowed = {root_.path() / "a", root_.path() / "a" / "b", dest_, root_ / "make.py"};
    for (auto it = fs::recursive_directory_iterator(root_.path()); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path p = it->path();
      const std::string rel = p.lexically_relative(dest_).string();
      // A path relative to dest that begins with ".." is outside dest; anything else is extraction
      // output and is skipped here.
      if (rel.rfind("..", 0) != 0) continue;  // inside dest
      // Paths under src are the test's own input files and are skipped the same way.
      if (p.lexically_relative(root_.path() / "src").string().rfind("..", 0) != 0) continue;
      if (p == root_.path() / "src" || allowed.count(p)) continue;
      found.insert(p.string());
    }
    return found;
  }

  std::set<std::string> dest_tree() {
    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(dest_); it != fs::recursive_directory_iterator(); ++it)
      found.insert(it->path().lexically_relative(dest_).string() + (it->is_directory() ? "/" : ""));
    return found;
  }

  expected<void, ZipError> extract(const std::string& data) {
    // The span views the string's bytes without copying, so data must outlive the call.
    return extract_zip(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), dest_);
  }

  TempFolder root_;
  fs::path dest_;
};

TEST_F(ZipExtract, StoredEntriesFromTheZipTool) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // Varying byte values make a misplaced offset or a swapped block show up as a content mismatch.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  source_file("setup.exe", "MZ installer");
  source_file("docs/readme.txt", "hello\n");
  source_file("docs/deep/er/data.bin", big);
  source_file("empty.txt", "");
  // With -r the docs folder is added as folder entries too, so nested directories are also
  // exercised.
  auto r = extract(tool_zip("-0 -r", "setup.exe docs empty.txt"));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(read_file(dest_ / "setup.exe"), "MZ installer");
  EXPECT_EQ(read_file(dest_ / "docs" / "readme.txt"), "hello\n");
  EXPECT_EQ(read_file(dest_ / "docs" / "deep" / "er" / "data.bin"), big);
  EXPECT_TRUE(fs::is_regular_file(dest_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(dest_ / "empty.txt"), 0u);
  EXPECT_TRUE(everything_outside_dest().empty());
}

TEST_F(ZipExtract, StoredEntriesReadFromStandardInput) {
  // Streamed entries carry their sizes in data descriptors after the data.
  const auto zip = root_ / "stream.zip";
  // zip reads the data from standard input and stores it under the name "-".
  ASSERT_EQ(run("{ printf 'streamed data' | zip -q -0 " + shell_quote(zip.string()) + " -; }").exit_code, 0);
  auto r = extract(read_file(zip));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(read_file(dest_ / "-"), "streamed data");
}

TEST_F(ZipExtract, CompressedArchiveIsUnsupportedAndWritesNothing) {
  source_file("a.txt", "stored");
  source_file("b.txt", std::string(5000, 'x'));  // compresses well
  // With default options zip compresses b.txt; dest staying empty shows the whole archive is
  // refused before any entry, including a.txt, is written.
  auto r = extract(tool_zip("", "a.txt b.txt"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipError::Kind::unsupported);
  EXPECT_EQ(r.error().display(), "unsupported Zip archive: Compression method not supported");
  EXPECT_TRUE(dest_tree().empty());
}

TEST_F(ZipExtract, EncryptedArchiveIsUnsupported) {
  source_file("setup.exe", "MZ secret");
  auto r = extract(tool_zip("-0 -P secret", "setup.exe"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipError::Kind::unsupported);
  EXPECT_EQ(r.error().display(), std::string(kUnsupportedArchivePrefix) + std::string(kPasswordRequired));
  EXPECT_TRUE(dest_tree().empty());
}

TEST_F(ZipExtract, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten) {
  const std::string absolute = (root_.path() / "abs_evil.txt").string();
  const std::vector<std::string> names = {"../evil.txt",     "../../evil.txt", "x/../../evil.txt", "..\\\\evil.txt",
                                          "x\\\\..\\\\..\\\\evil.txt", absolute,  "/evil.txt",        "C:/evil.txt",
                                          "C:evil.txt",      "..",             "x/..",             "./../evil.txt"};
  // One python run makes one archive per name, each with a harmless entry first: a refused
  // archive must not leave that behind either.
  std::string body;
  // Each name goes to its own archive argv[1] + ".i"; zipfile's default compression is stored, so
  // the refusal comes from the name and not from the method.
  for (std::size_t i = 0; i < names.size(); ++i)
    body += "y = zipfile.ZipFile(sys.argv[1] + '." + std::to_string(i) + "', 'w')\ny.writestr('first.txt', 'ok')\n" +
            "y.writestr(zipfile.ZipInfo(" + shell_quote(names[i]) + "), 'evil')\ny.close()\n";
  // The z archive opened by the helper's script gets no entries; the helper reads and deletes it.
  python_zip(body);
  std::vector<std::string> archives;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto file = root_ / ("py.zip." + std::to_string(i));
    archives.push_back(read_file(file));
    fs::remove(file);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& data = archives[i];
    ASSERT_FALSE(data.empty());
    const std::string& name = names[i];
    auto r = extract(data);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().display(), "invalid Zip archive: Invalid file path") << name;
    EXPECT_TRUE(dest_tree().empty()) << name;
    EXPECT_TRUE(everything_outside_dest().empty()) << name;
    // Absolute names are checked directly because a file written there would not be under the root
    // scanned above.
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists("/evil.txt"));
  }
}

TEST_F(ZipExtract, SymbolicLinkEntriesAreRefused) {
  // create_system 3 marks a Unix entry, and the high 16 bits of external_attr hold the mode, whose
  // 0o12 type bits mean a symbolic link; the second entry would go through that link.
  auto data = python_zip(
      "i = zipfile.ZipInfo('link')\ni.create_system = 3\ni.external_attr = 0o120777 << 16\n"
      "z.writestr(i, '/etc')\nz.writestr('link/passwd', 'x')\n");
  auto r = extract(data);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), std::string(kUnsupportedArchivePrefix) + std::string(kSymlinkNotSupported));
  EXPECT_TRUE(dest_tree().empty());
}

TEST_F(ZipExtract, ALinkAlreadyInTheFolderIsNotFollowed) {
  fs::create_directories(root_.path() / "elsewhere");
  // The destination already holds a link to a folder outside it; the entry under sub must fail
  // rather than be written through the link.
  fs::create_directory_symlink(root_.path() / "elsewhere", dest_ / "sub");
  auto r = extract(python_zip("z.writestr('sub/x.txt', 'x')\n"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "i/o error");
  EXPECT_TRUE(fs::is_empty(root_.path() / "elsewhere"));
}

TEST_F(ZipExtract, FolderEntriesAndDotComponents) {
  // "./e//f.txt" is reduced to e/f.txt with e created, while "./" reduces to nothing and adds no
  // entry.
  auto r = extract(python_zip("z.writestr('d/', '')\nz.writestr('./e//f.txt', 'f')\nz.writestr('./', '')\n"));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(dest_tree(), (std::set<std::string>{"d/", "e/", "e/f.txt"}));
}

TEST_F(ZipExtract, EmptyArchiveExtractsNothing) {
  auto data = python_zip("");
  // An archive with no entries consists only of the end-of-central-directory record, whose
  // signature is checked here.
  ASSERT_EQ(data.substr(0, 4), std::string("PK\x05\x06", 4));
  auto r = extract(data);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(dest_tree().empty());
}

TEST_F(ZipExtract, UnreadableArchivesAreInvalid) {
  source_file("setup.exe", std::string(1000, 'M'));
  const std::string good = tool_zip("-0", "setup.exe");
  // Empty input, plain text, two truncations of a valid archive and a bare local-header signature.
  const std::vector<std::string> bad = {"", "not a zip at all", good.substr(0, good.size() / 2),
                                        good.substr(0, good.size() - 10), std::string("PK\x03\x04", 4)};
  for (const auto& data : bad) {
    auto r = extract(data);
    ASSERT_FALSE(r.has_value()) << data.size();
    EXPECT_EQ(r.error().kind, ZipError::Kind::invalid) << r.error().display();
    EXPECT_EQ(r.error().display().rfind("invalid Zip archive: ", 0), 0u) << r.error().display();
    EXPECT_TRUE(dest_tree().empty());
  }
}

TEST_F(ZipExtract, DamagedDataFailsItsCrcAndLeavesNoFile) {
  const std::string content(4000, 'Q');
  source_file("setup.exe", content);
  std::string data = tool_zip("-0", "setup.exe");
  // Stored data appears verbatim in the archive, so the content can be located and one byte
  // changed.
  const std::size_t at = data.find(content);
  ASSERT_NE(at, std::string::npos);
  data[at + 100] = 'R';
  auto r = extract(data);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipError::Kind::invalid);
  EXPECT_EQ(r.error().display().rfind("invalid Zip archive: ", 0), 0u);
  EXPECT_FALSE(fs::exists(dest_ / "setup.exe"));
}

TEST_F(ZipExtract, MultiDiskArchiveIsUnsupported) {
  source_file("setup.exe", "MZ");
  std::string data = tool_zip("-0", "setup.exe");
  const std::size_t eocd = data.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(eocd, std::string::npos);
  // Byte 4 of the end record starts the disk-number field; a nonzero value marks a multi-disk
  // archive.
  data[eocd + 4] = 1;  // number of this disk
  auto r = extract(data);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipError::Kind::unsupported) << r.error().display();
  EXPECT_EQ(r.error().display().rfind("unsupported Zip archive: ", 0), 0u);
}

TEST_F(ZipExtract, DuplicateNamesDoNotOverwrite) {
  // The same name twice: the archive is refused as a whole.
  auto r = extract(python_zip("z.writestr('setup.exe', 'first')\nz.writestr('setup.exe', 'second')\n"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display().rfind("invalid Zip archive: ", 0), 0u);
  EXPECT_TRUE(dest_tree().empty());
  // Two names for one file: the second is not written over the first.
  r = extract(python_zip("z.writestr('setup.exe', 'first')\nz.writestr('./setup.exe', 'second')\n"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "i/o error");
  EXPECT_EQ(read_file(dest_ / "setup.exe"), "first");
}

TEST_F(ZipExtract, MissingDestinationIsAnIoError) {
  source_file("setup.exe", "MZ");
  // bytes_of is used directly because the destination differs from the fixture's dest_;
  // extract_zip must not create a missing destination.
  auto r = extract_zip(fixture::bytes_of(tool_zip("-0", "setup.exe")), root_.path() / "missing");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipError::Kind::io);
  EXPECT_EQ(r.error().display(), "i/o error");
  EXPECT_FALSE(fs::exists(root_.path() / "missing"));
}

TEST(SafeEntryComponents, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    std::optional<V> components;
  };
  const Case cases[] = {
      {"a.exe", V{"a.exe"}},
      {"dir/a.exe", V{"dir", "a.exe"}},
      {"dir/", V{"dir"}},
      {"./a", V{"a"}},
      {"a//b", V{"a", "b"}},
      {"a/./b/", V{"a", "b"}},
      {"..a/b..", V{"..a", "b.."}},
      {"...", V{"..."}},
      {"", std::nullopt},
      {"/a", std::nullopt},
      {"//a", std::nullopt},
      {"..", std::nullopt},
      {"../a", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/..", std::nullopt},
      {"a\\b", std::nullopt},
      {"\\a", std::nullopt},
      {"C:/a", std::nullopt},
      {"c:a", std::nullopt},
      {"a:b", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  // Empty and "." components are dropped and names such as "..a" pass, while an exact "..", a
  // leading slash, a backslash, a colon, a NUL byte or an empty name give nullopt.
  for (const auto& c : cases) EXPECT_EQ(safe_entry_components(c.name), c.components) << c.name;
}

}  // namespace
}  // namespace kabuk::archive
