// Extracts arbitrary bytes as a ZIP into a fresh folder three levels below a private root,
// then walks the root without following links: anything outside the destination, or any
// link or special file inside it, is a finding. Everything is removed afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// A fresh private root for one input; removed again when the input is done.
fs::path make_root() {
  std::string pattern = (fs::temp_directory_path() / "kabuk-fuzz-zip-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return fs::path(pattern);
}

void check_tree(const fs::path& root, const fs::path& dest) {
  std::error_code ec;
  const fs::path a = root / "a", b = a / "b";
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) std::abort();
    const fs::path p = it->path();
    if (p == a || p == b || p == dest) continue;
    const fs::path rel = p.lexically_relative(dest);
    if (rel.empty() || *rel.begin() == "..") {
      std::fprintf(stderr, "outside the destination: %s\n", p.c_str());
      std::abort();
    }
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      std::fprintf(stderr, "not a plain file or folder: %s\n", p.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path root = make_root();
  const fs::path dest = root / "a" / "b" / "dest";
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) std::abort();
  auto r = kabuk::archive::extract_zip(std::span(data, size), dest);
  if (!r && r.error().display().empty()) std::abort();
  check_tree(root, dest);
  fs::remove_all(root, ec);
  return 0;
}
