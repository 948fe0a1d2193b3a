// Extracts arbitrary bytes as a ZIP into a folder three levels below a private root, then
// checks the tree without following links: anything outside the destination, or any link
// or special file inside it, is a finding. Whatever was extracted is removed after every
// input, so each input starts from an empty destination.
//
// The root, the destination and the folders between them are made once per process and
// kept open: most inputs are refused and write nothing, and making, walking and removing
// the whole tree for each of them cost far more than the extraction itself. Re-reading the
// open folders each time sees any entry that lands outside the destination.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_extract.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void finding(const char* what, const fs::path& p) {
  std::fprintf(stderr, "%s: %s\n", what, p.c_str());
  std::abort();
}

// An open folder of the fixed tree: one above the destination must hold only `child`;
// the destination itself (no child) must be empty between inputs.
struct Level {
  fs::path path;
  DIR* dir = nullptr;
  const char* child = nullptr;
  fs::path child_path;
};

struct Tree {
  fs::path root;
  fs::path dest;
  Level levels[4];
};

Tree make_tree() {
  std::string pattern = (fs::temp_directory_path() / "kabuk-fuzz-zip-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  Tree t;
  t.root = pattern;
  const fs::path a = t.root / "a", b = a / "b";
  t.dest = b / "dest";
  if (::mkdir(a.c_str(), 0700) != 0 || ::mkdir(b.c_str(), 0700) != 0 || ::mkdir(t.dest.c_str(), 0700) != 0)
    std::abort();
  t.levels[0] = {t.root, ::opendir(t.root.c_str()), "a", a};
  t.levels[1] = {a, ::opendir(a.c_str()), "b", b};
  t.levels[2] = {b, ::opendir(b.c_str()), "dest", t.dest};
  t.levels[3] = {t.dest, ::opendir(t.dest.c_str()), nullptr, {}};
  for (const Level& l : t.levels)
    if (l.dir == nullptr) std::abort();
  return t;
}

// Never destroyed, so that the clean-up at exit still finds the root's name.
Tree& tree() {
  static Tree* const t = [] {
    Tree* made = new Tree(make_tree());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(tree().root, ec);
    });
    return made;
  }();
  return *t;
}

bool is_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Checks the folders above the destination; gives the names that the destination holds.
std::vector<std::string> check_outside(const Tree& t) {
  std::vector<std::string> extracted;
  for (const Level& l : t.levels) {
    ::rewinddir(l.dir);
    while (const dirent* e = ::readdir(l.dir)) {
      if (is_dot(e->d_name)) continue;
      if (l.child == nullptr) {
        extracted.emplace_back(e->d_name);
      } else if (std::strcmp(e->d_name, l.child) != 0) {
        finding("outside the destination", l.path / e->d_name);
      }
    }
    if (l.child == nullptr) break;
    struct stat st;
    if (::lstat(l.child_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) finding("not a folder any more", l.child_path);
  }
  return extracted;
}

void check_inside(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    finding("not a plain file or folder", p);
  if (!S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) std::abort();
    const fs::path q = it->path();
    if (::lstat(q.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
      finding("not a plain file or folder", q);
  }
  if (ec) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& t = tree();
  auto r = kabuk::archive::extract_zip(std::span(data, size), t.dest);
  if (!r && r.error().display().empty()) std::abort();
  for (const std::string& name : check_outside(t)) {
    const fs::path p = t.dest / name;
    check_inside(p);
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) std::abort();
  }
  return 0;
}
