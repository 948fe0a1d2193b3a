// The generator's command line: failures are reported by exit status and leave no output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Named after the test and the process id, and emptied first, so nothing left by an earlier or
// parallel run can make an exists check pass.
fs::path scratch(const std::string& name) {
  const fs::path p = fs::path(KABUK_BINARY_DIR) / "tests" / "assets" / "cli" / (name + "-" + std::to_string(getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

int run(const std::string& args) {
  // The generator's path is single-quoted and its standard error discarded; the arguments are
  // pasted in as given, so callers quote their own paths.
  const std::string cmd = std::string("'") + KABUK_GEN_ASSETS + "' " + args + " 2>/dev/null";
  const int status = std::system(cmd.c_str());
  // A shell ended by a signal gives -1, which every "not zero" check counts as failure too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GenAssetsCli, MissingFolderFailsWithoutOutput) {
  const fs::path dir = scratch("missing");
  const fs::path out = dir / "out.cpp";
  EXPECT_NE(run("'" + (dir / "nothing-here").string() + "' '" + out.string() + "'"), 0);
  // A failing run must not leave even a partial output file.
  EXPECT_FALSE(fs::exists(out));
}

TEST(GenAssetsCli, WrongArgumentCountFails) {
  EXPECT_NE(run(""), 0);
  EXPECT_NE(run("only-one"), 0);
  // Two arguments, or three with a name, are accepted; zero, one and four must fail.
  EXPECT_NE(run("a b c d"), 0);
}

TEST(GenAssetsCli, EmptyFolderGivesAnEmptyMapWithTheFirstKey) {
  const fs::path dir = scratch("empty");
  fs::create_directories(dir / "in");
  const fs::path out = dir / "out.cpp";
  // The third argument names a namespace and a function: "demo::empty_table" gives namespace demo
  // and the function empty_table.
  ASSERT_EQ(run("'" + (dir / "in").string() + "' '" + out.string() + "' demo::empty_table"), 0);
  const std::string src = read(out);
  EXPECT_NE(src.find("namespace demo {"), std::string::npos);
  EXPECT_NE(src.find("const kabuk::fw::BuiltInAssets& empty_table()"), std::string::npos);
  // An empty folder gets no entry or pair arrays at all, only an empty map built with the key.
  EXPECT_EQ(src.find("kEntries"), std::string::npos);
  EXPECT_EQ(src.find("kDisplacements"), std::string::npos);
  EXPECT_NE(src.find("PerfectHashMap<kabuk::fw::AssetEntry>{{}, {}, 0xE207DE9EB6020399ULL}"), std::string::npos);
}

TEST(GenAssetsCli, OneFileKeepsTheFirstKeyAndThePairZeroZero) {
  const fs::path dir = scratch("one");
  fs::create_directories(dir / "in" / "alt");
  std::ofstream(dir / "in" / "alt" / "sayfa.html") << "<p>merhaba</p>\n";
  const fs::path out = dir / "out.cpp";
  ASSERT_EQ(run("'" + (dir / "in").string() + "' '" + out.string() + "'"), 0);
  const std::string src = read(out);
  // The stored path is relative to the folder with a leading slash, with its length, 15 bytes,
  // written out.
  EXPECT_NE(src.find("std::string_view(\"/alt/sayfa.html\", 15)"), std::string::npos);
  EXPECT_NE(src.find("kDisplacements[1] = {\n    {0u, 0u},\n};"), std::string::npos);
  EXPECT_NE(src.find("0xE207DE9EB6020399ULL"), std::string::npos);
  // Without a third argument the function goes into namespace kabuk::context.
  EXPECT_NE(src.find("namespace kabuk::context {"), std::string::npos);
}

}  // namespace
